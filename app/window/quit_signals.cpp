#include "app/window/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace {

constexpr std::array kQuitSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The handler may only do async-signal-safe work: it counts, writes one byte
// to a pipe, and the event loop reads it.
struct SignalPipe {
  int fds[2] = {-1, -1};
  volatile std::sig_atomic_t count = 0;
  volatile std::sig_atomic_t last = 0;  // the latest signal's number
};
SignalPipe signalPipe;

void onQuitSignal(int signal) {
  signalPipe.last = signal;
  signalPipe.count = signalPipe.count + 1;
  if (signalPipe.count > 2) _exit(128 + signal);
  // Bounds the last attempt, and a window whose event loop does not get to it.
  if (signalPipe.count == 2) alarm(static_cast<unsigned>(kLastTryLimit.count()));
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe.fds[1], &byte, 1);
}

void onLastTryOverrun(int) { _exit(128 + signalPipe.last); }

}  // namespace

void quitOnSignals(QCoreApplication &app, std::function<void()> quit,
                   std::function<void()> lastTry) {
  if (::pipe2(signalPipe.fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(signalPipe.fds[0], QSocketNotifier::Read, &app);
  QObject::connect(
      notifier, &QSocketNotifier::activated, &app,
      [quit = std::move(quit), lastTry = std::move(lastTry), quitting = false]() mutable {
        char byte = 0;
        while (::read(signalPipe.fds[0], &byte, 1) > 0) {
        }
        if (signalPipe.count >= 2) {
          if (lastTry) lastTry();
          _exit(128 + signalPipe.last);
        }
        if (quitting) return;
        quitting = true;
        quit();
      });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  // One handler at a time: the count must not be torn by a signal within it.
  sigemptyset(&action.sa_mask);
  for (const int signal : kQuitSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : kQuitSignals) {
    // A program started with nohup keeps running when its terminal goes.
    struct sigaction previous {};
    if (signal == SIGHUP && sigaction(signal, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction overrun {};
  overrun.sa_handler = onLastTryOverrun;
  sigemptyset(&overrun.sa_mask);
  sigaction(SIGALRM, &overrun, nullptr);
}
