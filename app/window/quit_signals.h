#pragma once

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program the way File > Quit
// does: the window takes the transmitter off the air first, then the event
// loop ends. A second signal, for a program that seems stuck, makes one last
// attempt to unkey and exits; a third, or a last attempt that overruns
// kLastTryLimit, exits at once.

#include <chrono>
#include <functional>

class QCoreApplication;

// Longer than the last attempt's own wait (TransmitSequencer::kLastUnkeyAttempt).
inline constexpr std::chrono::seconds kLastTryLimit{5};

// Installs the handlers; `quit` runs on the event loop's thread at the first
// signal and `lastTry` at the second, after which the program exits with the
// second signal's status. Call once, after the application object exists.
void quitOnSignals(QCoreApplication &app, std::function<void()> quit,
                   std::function<void()> lastTry);
