#pragma once

// SIGINT, SIGTERM and SIGHUP end the program the way File > Quit does: the
// event loop ends, the window goes and takes the transmitter off the air
// first. A second signal, for a program that seems stuck, exits at once.

class QCoreApplication;

// Installs the handlers; call once, after the application object exists.
void quitOnSignals(QCoreApplication &app);
