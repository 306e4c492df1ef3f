#include "station/rig_worker.h"

#include <QMetaObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

// State shared by the worker object (GUI thread) and its thread. The thread
// holds its own reference, so it can finish an operation after the worker
// object is gone.
struct RigWorker::Queue {
  std::mutex mutex;
  std::condition_variable wake;  // a request arrived, or the worker is stopping
  std::condition_variable idle;  // the last request has run
  std::deque<std::function<void()>> jobs;
  bool running = false;  // a request is being carried out
  bool stopping = false;
  QObject *receiver = nullptr;  // the worker object while it exists

  // Queues `call` to the GUI thread, unless the worker object is gone. The
  // lock keeps the worker object from being destroyed during the post.
  void deliver(std::function<void()> call) {
    const std::lock_guard lock(mutex);
    if (receiver) QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      running = true;
      lock.unlock();
      job();
      job = nullptr;  // release its captures before the worker may be reported idle
      lock.lock();
      running = false;
      if (jobs.empty()) idle.notify_all();
    }
  }
};

namespace {

RigResult<> unkeyWithRetries(const RigConfig &rig) {
  RigResult<> result;
  for (int attempt = 0; attempt < RigWorker::kUnkeyAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(RigWorker::kUnkeyRetryPause);
    result = setRigPtt(rig, false);
    if (result.ok()) break;
  }
  return result;
}

}  // namespace

RigWorker::RigWorker(QObject *parent) : QObject(parent), queue(std::make_shared<Queue>()) {
  queue->receiver = this;
  thread = std::thread([shared = queue] { shared->run(); });
}

RigWorker::~RigWorker() {
  bool busy = false;
  {
    const std::lock_guard lock(queue->mutex);
    queue->receiver = nullptr;
    queue->jobs.clear();
    queue->stopping = true;
    busy = queue->running;
  }
  queue->wake.notify_all();
  // A hamlib call cannot be interrupted; an absent rig can hold it for many
  // seconds. The thread then ends by itself when the call returns.
  if (busy)
    thread.detach();
  else
    thread.join();
}

void RigWorker::enqueue(std::function<void()> job) {
  {
    const std::lock_guard lock(queue->mutex);
    queue->jobs.push_back(std::move(job));
  }
  queue->wake.notify_one();
}

template <typename Result>
void RigWorker::submit(std::function<Result()> operation, QObject *context,
                       std::function<void(const Result &)> done) {
  const bool wantsResult = context != nullptr && done != nullptr;
  enqueue([shared = queue.get(), operation = std::move(operation),
           target = QPointer<QObject>(context), done = std::move(done), wantsResult] {
    Result result = operation();
    if (!wantsResult) return;
    shared->deliver([target, done, result = std::move(result)] {
      if (target) done(result);
    });
  });
}

void RigWorker::query(const RigConfig &rig, QObject *context,
                      std::function<void(const RigResult<RigReading> &)> done) {
  submit<RigResult<RigReading>>([rig] { return queryRig(rig); }, context, std::move(done));
}

void RigWorker::tune(const RigConfig &rig, double frequencyHz, QObject *context,
                     std::function<void(const RigResult<> &)> done) {
  submit<RigResult<>>(
      [rig, frequencyHz] {
        return setRigFrequency(rig.model, rig.port, rig.baudRate, frequencyHz);
      },
      context, std::move(done));
}

void RigWorker::tuneForVarq(const RigConfig &rig, double frequencyHz, QObject *context,
                            std::function<void(const RigResult<> &)> done) {
  submit<RigResult<>>([rig, frequencyHz] { return tuneRig(rig, frequencyHz); }, context,
                      std::move(done));
}

void RigWorker::key(const RigConfig &rig, QObject *context,
                    std::function<void(const RigResult<> &)> done) {
  submit<RigResult<>>([rig] { return setRigPtt(rig, true); }, context, std::move(done));
}

void RigWorker::unkey(const RigConfig &rig, QObject *context,
                      std::function<void(const RigResult<> &)> done) {
  submit<RigResult<>>([rig] { return unkeyWithRetries(rig); }, context, std::move(done));
}

std::optional<RigResult<>> RigWorker::unkeyAndWait(const RigConfig &rig,
                                                   std::chrono::milliseconds limit) {
  auto result = std::make_shared<std::promise<RigResult<>>>();
  std::future<RigResult<>> answer = result->get_future();
  enqueue([rig, result] { result->set_value(unkeyWithRetries(rig)); });
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

bool RigWorker::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(queue->mutex);
  return queue->idle.wait_for(lock, limit,
                              [this] { return queue->jobs.empty() && !queue->running; });
}
