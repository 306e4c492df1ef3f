#pragma once

// SIGINT, SIGTERM and SIGHUP end the program the way File > Quit does: the
// window takes the transmitter off the air first, then the event loop ends.
// A second signal, for a program that seems stuck, exits at once.

#include <functional>

class QCoreApplication;

// Installs the handlers; `quit` runs on the event loop's thread at the first
// signal. Call once, after the application object exists.
void quitOnSignals(QCoreApplication &app, std::function<void()> quit);
