#include "app/window/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace {

constexpr std::array kQuitSignals{SIGINT, SIGTERM, SIGHUP};

// The handler may only do async-signal-safe work: it writes one byte to a
// pipe, and the event loop reads it.
struct SignalPipe {
  int fds[2] = {-1, -1};
  volatile std::sig_atomic_t received = 0;
};
SignalPipe signalPipe;

void onQuitSignal(int signal) {
  if (signalPipe.received) _exit(128 + signal);
  signalPipe.received = signal;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe.fds[1], &byte, 1);
}

}  // namespace

void quitOnSignals(QCoreApplication &app, std::function<void()> quit) {
  if (::pipe2(signalPipe.fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(signalPipe.fds[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [quit = std::move(quit)] {
    char byte = 0;
    while (::read(signalPipe.fds[0], &byte, 1) > 0) {
    }
    quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kQuitSignals) {
    // A program started with nohup keeps running when its terminal goes.
    struct sigaction previous {};
    if (signal == SIGHUP && sigaction(signal, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
}
