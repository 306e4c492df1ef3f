#pragma once

// The rig worker runs every rig operation of the program, one at a time and in
// the order they were requested, on a single thread of its own. Two operations
// never hold the rig's port at the same time (a serial port refuses a second
// open), and an unkeying request can never overtake the keying request made
// before it.
//
// Results come back to the GUI thread as queued calls. Each request names a
// context object; if that object is gone when the result arrives, the result
// is dropped.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "station/rig_control.h"

class RigWorker : public QObject {
  Q_OBJECT

 public:
  // A failed unkeying is tried this many times in all, kUnkeyRetryPause apart,
  // before the error is reported: a transmitter left keyed is the one rig
  // failure the operator must hear about.
  static constexpr int kUnkeyAttempts = 4;
  static constexpr std::chrono::milliseconds kUnkeyRetryPause{250};

  explicit RigWorker(QObject *parent = nullptr);
  // Drops requests that have not started. An operation already running is
  // left to finish on its own thread, which then ends; its result is dropped.
  ~RigWorker() override;

  // Every operation's `done` gets its RigResult on the GUI thread.
  void query(const RigConfig &rig, QObject *context,
             std::function<void(const RigResult<RigReading> &)> done);
  void tune(const RigConfig &rig, double frequencyHz, QObject *context,
            std::function<void(const RigResult<> &)> done);
  // Tunes the dial and sets the rig's data sideband mode (tuneRig).
  void tuneForVarq(const RigConfig &rig, double frequencyHz, QObject *context,
                   std::function<void(const RigResult<> &)> done);
  // Keys the transmitter.
  void key(const RigConfig &rig, QObject *context = nullptr,
           std::function<void(const RigResult<> &)> done = {});
  // Unkeys the transmitter, retrying a failure; `done` gets the last attempt's
  // result. `context` may be null when nobody waits for the result.
  void unkey(const RigConfig &rig, QObject *context, std::function<void(const RigResult<> &)> done);
  // Unkeys as unkey() does and waits for the result up to `limit`; nothing
  // when the worker did not get to it in time (a request before it is stalled).
  std::optional<RigResult<>> unkeyAndWait(const RigConfig &rig, std::chrono::milliseconds limit);

  // Blocks until every request made so far has run, or until `limit` has
  // passed. Returns true when the worker is idle.
  bool waitUntilIdle(std::chrono::milliseconds limit);

 private:
  struct Queue;
  // Runs `operation` on the worker thread and hands its result to `done` on
  // the GUI thread, if `context` still exists then.
  template <typename Result>
  void submit(std::function<Result()> operation, QObject *context,
              std::function<void(const Result &)> done);
  void enqueue(std::function<void()> job);

  std::shared_ptr<Queue> queue;
  std::thread thread;
};
