#include "app/receive/varq_decoder.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <utility>

#include "app/stations/coded_stations.h"

namespace {

// The window's thread wakes the decoder after every chunk. As an ordinary
// thread the decoder would, once woken, often preempt the window's thread on
// its core before the handler returns; as a batch thread a little below normal
// priority it takes the time the window leaves, which is nearly all of it.
constexpr int kDecoderNice = 5;

void yieldToTheWindow() {
  const sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDecoderNice);
}

}  // namespace

VarqDecoder::VarqDecoder(QObject *parent) : QObject(parent), thread([this] { run(); }) {
  qRegisterMetaType<ReceivedMessage>();
}

VarqDecoder::~VarqDecoder() {
  {
    const std::lock_guard lock(mutex);
    stopping = true;
  }
  receiver.request_stop();  // a poll in progress returns at its next window
  wake.notify_all();
  thread.join();
}

void VarqDecoder::addSamples(QList<int16_t> samples) {
  if (samples.isEmpty()) return;
  // Stamped here, not when the decoder thread gets to the chunk, which may
  // be seconds later on a busy machine.
  const auto arrival = std::chrono::system_clock::now();
  received.fetch_add(samples.size(), std::memory_order_relaxed);
  const std::lock_guard lock(mutex);
  pending.push_back({std::move(samples), arrival});
}

void VarqDecoder::poll() {
  {
    const std::lock_guard lock(mutex);
    pollRequested = true;
  }
  wake.notify_one();
}

void VarqDecoder::waitUntilIdle() {
  std::unique_lock lock(mutex);
  idle.wait(lock, [this] { return stopping || (!pollRequested && !busy); });
}

void VarqDecoder::run() {
  yieldToTheWindow();
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stopping || pollRequested; });
    if (stopping) break;
    std::vector<Chunk> chunks;
    chunks.swap(pending);
    pollRequested = false;
    busy = true;
    lock.unlock();

    // Polls where a poll after every chunk would change what is decoded:
    // before a chunk that clears the buffer (the old buffer's last
    // windows are decoded, so only the last two frames or so are carried
    // over; a schedule far behind would carry over nothing) and after a
    // chunk that starts a buffer (the schedule restarts at that chunk's
    // count, so the next poll decodes from sample 1). A clear that
    // carried samples over moved the schedule with them: the poll after
    // it only decodes what the chunk completed, as a later one would.
    bool unpolled = false;
    for (const Chunk &chunk : chunks) {
      const auto size = static_cast<std::size_t>(chunk.samples.size());
      const bool clears = receiver.wouldClear(size);
      if (clears && unpolled) decodeAndDeliver();
      const bool starts = clears || receiver.bufferSize() == 0;
      receiver.addSamples(std::span<const int16_t>(chunk.samples.constData(), size));
      clock.noteChunk(chunk.arrival,
                      receiver.clearedSamples() + static_cast<std::int64_t>(receiver.bufferSize()));
      unpolled = !starts;
      if (starts) decodeAndDeliver();
    }
    if (unpolled) decodeAndDeliver();

    lock.lock();
    busy = false;
    idle.notify_all();
  }
  idle.notify_all();
}

// Runs on the decoder thread. Each message goes to this object's thread as a
// queued call bound to this object, so none arrives once it is destroyed.
void VarqDecoder::decodeAndDeliver() {
  for (varq::ReceivedMessage &found : receiver.poll()) {
    ReceivedMessage message;
    message.text = std::move(found.text);
    message.frequencyHz = found.frequencyHz;
    message.timeSeconds = found.timeSeconds;
    message.snrDb = found.snrDb;
    message.incomplete = found.framesMissing;
    message.startLost = found.startLost;
    message.utcStart = clock.timeOf(found.timeSeconds);
    CodedStations stations = codedStations(message.text);
    message.callsigns = std::move(stations.callsigns);
    message.locator = std::move(stations.locator);
    QMetaObject::invokeMethod(
        this, [this, message = std::move(message)] { emit messageDecoded(message); },
        Qt::QueuedConnection);
  }
}
