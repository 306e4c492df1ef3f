#pragma once

// Waiting for the rig worker's results without a fixed wait.

#include <QObject>
#include <QTest>

#include "station/rig_worker.h"

namespace test_services {

// Returns once every request made on `worker` so far has run and its result
// has been handled, or false after `timeoutMs`. The worker runs requests in
// the order they were made and hands their results back in that order, so
// the answer to a request made now comes after all of theirs: a result that
// was to be dropped has been dropped by then, and whatever an earlier result
// shows is already there.
inline bool earlierRigResultsHandled(RigWorker &worker, int timeoutMs = 20000) {
  QObject context;
  bool answered = false;
  // A rig without a model fails at once, without reaching hamlib.
  worker.query(RigConfig{}, &context,
               [&answered](const RigResult<RigReading> &) { answered = true; });
  return QTest::qWaitFor([&answered] { return answered; }, timeoutMs);
}

}  // namespace test_services
