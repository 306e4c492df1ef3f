#pragma once

// Real services for tests: hamlib's rig-control daemon with the dummy rig, and
// a private PulseAudio server with a null sink. Each test program starts its
// own, so it runs on its own as well as under tests/with-test-services.sh.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstring>
#include <memory>

#include "loopback_peer.h"

#ifndef TALLIVO_TEST_SUPPORT_DIR
#error "TALLIVO_TEST_SUPPORT_DIR must name tests/support (tests/CMakeLists.txt sets it)"
#endif

// A missing service skips the test on a developer machine and fails it in CI,
// so that a service that did not come up cannot pass unnoticed.
#define REQUIRE_SERVICE(available, why)                             \
  do {                                                              \
    if (!(available)) {                                             \
      if (qgetenv("CI") == "true") QFAIL(qPrintable(QString(why))); \
      QSKIP(qPrintable(QString(why)));                              \
    }                                                               \
  } while (false)

namespace test_services {

inline bool runTool(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                    int timeoutMs = 10000) {
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, args);
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  if (output) *output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline void stopProcess(QProcess &process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

// rigctld with hamlib's dummy rig on a free loopback port, reached by the
// program as network rig model 2. Its log has one timestamped line per PTT
// request ("rigctl_set_ptt: ptt=1").
class RigDaemon {
 public:
  static constexpr int kNetworkModel = 2;

  ~RigDaemon() { stop(); }

  // With pttThroughRig false the dummy rig has no PTT, so every PTT request fails.
  bool start(QString *why, bool pttThroughRig = true) {
    if (QStandardPaths::findExecutable(QStringLiteral("rigctld")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("rigctl")).isEmpty()) {
      *why = QStringLiteral("rigctld or rigctl is not installed");
      return false;
    }
    if (!logDir.isValid()) {
      *why = QStringLiteral("no temporary directory for the rigctld log");
      return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!keepPort) portNumber = freeLoopbackPort();
      QStringList args{QStringLiteral("-m"),   QStringLiteral("1"),
                       QStringLiteral("-T"),   QStringLiteral("127.0.0.1"),
                       QStringLiteral("-t"),   QString::number(portNumber),
                       QStringLiteral("-vvv"), QStringLiteral("-Z")};
      if (pttThroughRig) args << QStringLiteral("-P") << QStringLiteral("RIG");
      process.setStandardInputFile(QProcess::nullDevice());
      process.setStandardOutputFile(logPath());
      process.setStandardErrorFile(logPath());
      process.start(QStringLiteral("rigctld"), args);
      if (!process.waitForStarted(5000)) continue;
      for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
        if (rigctl({QStringLiteral("f")}, nullptr)) return true;
        QThread::msleep(50);
      }
      stopProcess(process);
    }
    *why = QStringLiteral("rigctld did not come up");
    return false;
  }

  void stop() { stopProcess(process); }

  // Stops the daemon and starts a new one on the same port, as a rig daemon
  // that died and was started again.
  bool restartOnSamePort(QString *why, bool pttThroughRig = true) {
    stop();
    keepPort = true;
    const bool up = start(why, pttThroughRig);
    keepPort = false;
    return up;
  }

  int port() const { return portNumber; }
  qint64 pid() const { return process.processId(); }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(portNumber); }
  QString logPath() const { return logDir.filePath(QStringLiteral("rigctld.log")); }

  // Runs rigctl against the daemon; its output, trimmed.
  QString query(const QStringList &command) {
    QByteArray out;
    rigctl(command, &out);
    return QString::fromUtf8(out).trimmed();
  }

  bool rigctl(const QStringList &command, QByteArray *out) {
    return runTool(QStringLiteral("rigctl"),
                   QStringList{QStringLiteral("-m"), QString::number(kNetworkModel),
                               QStringLiteral("-r"), address()} +
                       command,
                   out);
  }

  struct PttRequest {
    QDateTime time;  // UTC, as the daemon logged it
    bool on = false;
  };

  // Every PTT request the daemon has received, in order.
  QList<PttRequest> pttRequests() const {
    QFile log(logPath());
    QList<PttRequest> requests;
    if (!log.open(QIODevice::ReadOnly)) return requests;
    const QRegularExpression line(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)\S*: rigctl_set_ptt: ptt=(\d))"));
    for (const QByteArray &raw : log.readAll().split('\n')) {
      const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
      if (!match.hasMatch()) continue;
      QString stamp = match.captured(1);
      stamp.truncate(stamp.indexOf(QLatin1Char('.')) + 4);  // milliseconds
      QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
      time.setTimeSpec(Qt::UTC);
      requests.append({time, match.captured(2) == QLatin1String("1")});
    }
    return requests;
  }

 private:
  QTemporaryDir logDir;
  QProcess process;
  int portNumber = 0;
  bool keepPort = false;
};

// A private PulseAudio server with one null sink ("test_sink", "TestSink") and
// a capture source on its monitor ("test_mic"), unless PULSE_SERVER already
// names a server. tests/support/pulse_server.sh starts it, the same script that
// starts the server of tests/with-test-services.sh and of the test scripts.
// Start it before anything in the process asks Qt for audio devices: Qt never
// connects to a server that came up later.
class PulseServer {
 public:
  ~PulseServer() { stopProcess(script); }

  bool start(QString *why) {
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) return waitReady(why);
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
      *why = QStringLiteral("pulseaudio is not installed");
      return false;
    }
    // The socket path must stay under 108 bytes: keep the directory short.
    runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tpa-XXXXXX"));
    QFile::setPermissions(runtime->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    script.setStandardInputFile(QProcess::nullDevice());
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(TALLIVO_TEST_SUPPORT_DIR "/pulse_server.sh"), runtime->path()});
    QByteArray said;
    while (!said.contains("ready\n") && script.waitForReadyRead(15000))
      said += script.readAllStandardOutput();
    if (!said.contains("ready\n")) {
      *why = QStringLiteral("PulseAudio did not come up");
      stopProcess(script);
      return false;
    }
    qputenv("PULSE_SERVER",
            "unix:" + runtime->filePath(QStringLiteral("pulse/native")).toLocal8Bit());
    return waitReady(why);
  }

  // Stops a server this object started (not one the environment names).
  void stop() { stopProcess(script); }

  static bool pactl(const QStringList &args, QByteArray *out = nullptr) {
    return runTool(QStringLiteral("pactl"), args, out);
  }

  // The monitor source of the server's default sink.
  static QString defaultSinkMonitor() {
    QByteArray sink;
    pactl({QStringLiteral("get-default-sink")}, &sink);
    return QString::fromUtf8(sink).trimmed() + QStringLiteral(".monitor");
  }

 private:
  bool waitReady(QString *why) {
    for (int i = 0; i < 100; ++i) {
      if (pactl({QStringLiteral("info")})) return true;
      QThread::msleep(50);
    }
    *why = QStringLiteral("no PulseAudio server answers");
    return false;
  }

  std::unique_ptr<QTemporaryDir> runtime;
  QProcess script;  // bash pulse_server.sh: the server lives until the script is stopped
};

// Records a PulseAudio source at 12 kHz, mono, 16 bit, from start() to stop().
class Recorder {
 public:
  ~Recorder() { stopProcess(process); }

  // Returns once the first bytes have arrived, so nothing played afterwards is missed.
  bool start(const QString &source) {
    process.setStandardInputFile(QProcess::nullDevice());
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { bytes += process.readAllStandardOutput(); });
    process.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), source, QStringLiteral("--raw"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=12000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    if (!process.waitForStarted(5000)) return false;
    QElapsedTimer waited;
    waited.start();
    while (bytes.isEmpty() && waited.elapsed() < 5000) QTest::qWait(10);
    return !bytes.isEmpty();
  }

  // Samples recorded so far, at 12 kHz.
  qsizetype samplesSoFar() {
    bytes += process.readAllStandardOutput();
    return bytes.size() / 2;
  }

  QList<qint16> stop() {
    QTest::qWait(50);  // what the server has recorded but not yet handed over
    bytes += process.readAllStandardOutput();
    stopProcess(process);
    QList<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), static_cast<size_t>(samples.size()) * 2);
    return samples;
  }

 private:
  QProcess process;
  QByteArray bytes;
};

}  // namespace test_services
