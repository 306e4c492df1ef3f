// How long hamlib takes to give up on a rig that is not there. Every such
// wait holds the rig worker (and every rig request queued behind it), so
// these figures bound how late a keying, unkeying or tuning request can be.
//
//   bench_rig_give_up           all cases (about a minute: a silent peer costs 20 s)
//   bench_rig_give_up --smoke   the quick cases only

#include <arpa/inet.h>
#include <hamlib/rig.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

namespace {

constexpr int kNetworkModel = 2;
constexpr int kIcom7300 = 3073;

// A loopback socket that listens and never accepts: the system completes
// each connection, and nothing is ever answered.
class SilentPeer {
 public:
  SilentPeer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentPeer() { ::close(fd); }
  SilentPeer(const SilentPeer &) = delete;
  SilentPeer &operator=(const SilentPeer &) = delete;
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

 private:
  int fd = -1;
  int port = 0;
};

int closedPort() {
  const SilentPeer probe;  // freed at once: nothing listens there afterwards
  return probe.address().section(QLatin1Char(':'), 1).toInt();
}

void measure(const char *what, const std::function<RigStatus()> &operation) {
  QElapsedTimer clock;
  clock.start();
  const RigStatus status = operation();
  std::printf("%-58s %8.1f ms  %s\n", what, static_cast<double>(clock.nsecsElapsed()) / 1e6,
              qPrintable(status.text));
}

// A successful network-rig session through a local rigctld, or false.
bool networkSession(QProcess &daemon, QTemporaryDir &dir) {
  if (QStandardPaths::findExecutable(QStringLiteral("rigctld")).isEmpty()) return false;
  const int port = closedPort();
  daemon.setStandardInputFile(QProcess::nullDevice());
  daemon.setStandardOutputFile(dir.filePath(QStringLiteral("rigctld.log")));
  daemon.setStandardErrorFile(dir.filePath(QStringLiteral("rigctld.log")));
  daemon.start(QStringLiteral("rigctld"),
               {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"),
                QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(port)});
  for (int i = 0; i < 100; ++i) {
    if (queryRig(kNetworkModel, QStringLiteral("127.0.0.1:%1").arg(port), QString()).ok)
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
    return queryRig(kNetworkModel, QStringLiteral("127.0.0.1:%1").arg(closedPort()), QString());
  });
  measure("serial model (IC-7300), serial device missing",
          [&] { return queryRig(kIcom7300, missingSerial, QString()); });
  if (smoke) return 0;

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
