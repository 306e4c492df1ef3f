// How long hamlib takes to give up on a rig that is not there. Every such
// wait holds the rig worker (and every rig request queued behind it), so
// these figures bound how late a keying, unkeying or tuning request can be.
//
//   bench_rig_give_up           all cases (about 10 s)
//   bench_rig_give_up --smoke   the quick cases only

#include <fcntl.h>
#include <hamlib/rig.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>

#include "station/rig_control.h"
#include "tests/support/loopback_peer.h"

namespace {

using test_services::SilentPeer;

constexpr int kNetworkModel = 2;
constexpr int kIcom7300 = 3073;

void measure(const char *what, const std::function<RigResult<RigReading>()> &operation) {
  QElapsedTimer clock;
  clock.start();
  const RigResult<RigReading> result = operation();
  std::printf("%-58s %8.1f ms  %s\n", what, static_cast<double>(clock.nsecsElapsed()) / 1e6,
              qPrintable(result.ok() ? result.value.text : result.error));
}

// A successful network-rig session through a local rigctld, or false.
bool networkSession(QProcess &daemon, QTemporaryDir &dir) {
  if (QStandardPaths::findExecutable(QStringLiteral("rigctld")).isEmpty()) return false;
  const int port = test_services::freeLoopbackPort();
  daemon.setStandardInputFile(QProcess::nullDevice());
  daemon.setStandardOutputFile(dir.filePath(QStringLiteral("rigctld.log")));
  daemon.setStandardErrorFile(dir.filePath(QStringLiteral("rigctld.log")));
  daemon.start(QStringLiteral("rigctld"),
               {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"),
                QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(port)});
  for (int i = 0; i < 100; ++i) {
    if (queryRig(kNetworkModel, QStringLiteral("127.0.0.1:%1").arg(port), QString()).ok())
      return true;
    QThread::msleep(50);
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
  rig_set_debug(RIG_DEBUG_NONE);
  QTemporaryDir dir;
  const QString missingSerial = dir.filePath(QStringLiteral("ttyUSB0"));

  std::printf("hamlib %s; command: %s\n", hamlib_version2,
              qPrintable(app.arguments().join(QLatin1Char(' '))));
  measure("unknown model number", [] { return queryRig(99999, QString(), QString()); });
  measure("network model, nothing listens on the port", [] {
    return queryRig(kNetworkModel,
                    QStringLiteral("127.0.0.1:%1").arg(test_services::freeLoopbackPort()),
                    QString());
  });
  measure("serial model (IC-7300), serial device missing",
          [&] { return queryRig(kIcom7300, missingSerial, QString()); });
  if (smoke) return 0;

  // A serial device that is there but nothing answers on it: a rig that is
  // switched off, or a cable in the wrong socket.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) {
    const QString path = QString::fromLocal8Bit(::ptsname(terminal));
    measure("serial model (IC-7300), device present, rig silent",
            [&] { return queryRig(kIcom7300, path, QString()); });
    ::close(terminal);
  }
  const SilentPeer silent;
  measure("network model, peer never answers (fresh process)",
          [&] { return queryRig(kNetworkModel, silent.address(), QString()); });
  QProcess daemon;
  if (networkSession(daemon, dir)) {
    measure("network model, peer never answers (after a session)",
            [&] { return queryRig(kNetworkModel, silent.address(), QString()); });
    daemon.terminate();
    daemon.waitForFinished();
  }
  return 0;
}
