// The audio output lost in the middle of a transmission, for real: a private
// PulseAudio server whose second null sink feeds "the radio" and a real
// rigctld whose log tells when PTT went off. The sink is unloaded (PulseAudio
// then moves the stream to the other sink), or the whole server is killed:
// the bubble and the traffic log say the message was halted. A configured
// output that does not exist must key nothing.

#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "app/transmit/transmit_audio.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

using test_services::PulseServer;
using test_services::RigDaemon;
using test_services::StationFixture;
using namespace window_test;

namespace {

// 80 characters: the longest message, about 30 s on the air.
const QString kLongLine = QStringLiteral(
    "CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL UR RST 599 599 HR NAME IS TEST");
const QByteArray kRadioSink = "radio_sink";

// Into the message, so that it is on the air and far from its end.
constexpr int kLossAfterMs = 3000;
// From the loss to PTT off in the daemon's log. The output is looked at every
// 100 ms, and a dead server shows only as a stall of 2 s (Qt's output reports
// neither an error nor a change of devices); the rest is room for a loaded
// machine. Left alone, the transmitter stays keyed for the rest of the
// message, over 20 s.
constexpr qint64 kUnkeyedWithinMs = 5000;

bool outputListed(const QByteArray &id) {
  const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
  return std::any_of(outputs.begin(), outputs.end(),
                     [&](const QAudioDevice &d) { return d.id() == id; });
}

// What the newest message in the chat says beside it when it did not go out whole.
QString newestNotSentReason(MainWindow &window) {
  const auto shown = shownMessages(window);
  return shown.isEmpty() ? QString() : shown.last().notSentReason;
}

// The time the daemon logged its first PTT-off request from `from` on.
QDateTime firstUnkeying(const RigDaemon &daemon, qsizetype from) {
  const QList<RigDaemon::PttRequest> requests = daemon.pttRequests().mid(from);
  for (const RigDaemon::PttRequest &request : requests)
    if (!request.on) return request.time;
  return {};
}

}  // namespace

class TransmitOutputLossTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void missingConfiguredOutputKeysNothing();
  void sinkUnloadedMidSendUnkeysAtOnce();
  // Last: the sound server does not come back for this process.
  void serverKilledMidSendUnkeysAtOnce();

 private:
  // Sends the long message on `kRadioSink`, waits until it has played for
  // kLossAfterMs, runs `loseOutput`, and checks that the transmitter was
  // unkeyed at once with the operator told why. `reason` is the bubble's.
  void loseOutputMidSend(const std::function<void()> &loseOutput, const QString &reason);

  StationFixture services;
  RigDaemon &daemon = services.daemon;
  QTemporaryDir logDir;
  QString logPath;         // this test function's traffic log
  bool ownServer = false;  // the fixture started the sound server, which may be killed
  QString radioModule;     // the module index of kRadioSink
};

void TransmitOutputLossTest::initTestCase() {
  ownServer = !qEnvironmentVariableIsSet("PULSE_SERVER");
  services.start(StationFixture::kAudio | StationFixture::kRig);
}

void TransmitOutputLossTest::init() {
  services.freshSendingStore();
  logPath = logDir.filePath(QStringLiteral("%1.log").arg(QTest::currentTestFunction()));
  if (!services.pulseUp || outputListed(kRadioSink)) return;
  QByteArray module;
  QVERIFY(PulseServer::pactl(
      {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
       QStringLiteral("sink_name=") + QString::fromLatin1(kRadioSink), QStringLiteral("rate=48000"),
       QStringLiteral("sink_properties=device.description=RadioSink")},
      &module));
  radioModule = QString::fromUtf8(module.trimmed());
  QTRY_VERIFY(outputListed(kRadioSink));
}

void TransmitOutputLossTest::missingConfiguredOutputKeysNothing() {
  REQUIRE_AUDIO(services);
  REQUIRE_RIG(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  storeTransceiverValue(settings_keys::kAudioOutputDeviceId, QByteArray("nonexistent"));
  const qsizetype before = daemon.pttRequests().size();
  MainWindow window(WindowServices::standard());
  int playbacks = 0;
  QObject::connect(window.findChild<TransmitAudio *>(), &TransmitAudio::playbackStarted, &window,
                   [&playbacks] { ++playbacks; });
  ModalWatcher watcher;
  typeAndSend(window, QStringLiteral("CQ TEST"));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen.front().text,
           QStringLiteral("Nothing was sent: the audio output chosen in Settings (\"nonexistent\") "
                          "is not available. Choose the audio output that feeds the radio in "
                          "Settings."));
  QCOMPARE(watcher.seen.front().parent, &window);
  QVERIFY(sendingAllowed(window));
  // Longer than a one-frame message would have taken with its lead and tail.
  QTest::qWait(3000);
  QCOMPARE(playbacks, 0);
  QCOMPARE(daemon.pttRequests().size(), before);
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

void TransmitOutputLossTest::loseOutputMidSend(const std::function<void()> &loseOutput,
                                               const QString &reason) {
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  storeTransceiverValue(settings_keys::kAudioOutputDeviceId, kRadioSink);
  const qsizetype before = daemon.pttRequests().size();
  MainWindow window(WindowServices::standard(logPath));
  QElapsedTimer sincePlayback;
  QObject::connect(
      window.findChild<TransmitAudio *>(), &TransmitAudio::playbackStarted, &window,
      [&sincePlayback] { sincePlayback.start(); }, Qt::QueuedConnection);
  typeAndSend(window, kLongLine);
  QTRY_VERIFY_WITH_TIMEOUT(sincePlayback.isValid(), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(sincePlayback.elapsed() >= kLossAfterMs, 10000);
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
  QVERIFY(!sendingAllowed(window));

  const QDateTime lost = QDateTime::currentDateTimeUtc();
  loseOutput();
  QTRY_VERIFY_WITH_TIMEOUT(firstUnkeying(daemon, before).isValid(), 30000);
  const qint64 unkeyedAfterMs = lost.msecsTo(firstUnkeying(daemon, before));
  qInfo("PTT off %lld ms after the output was lost", unkeyedAfterMs);
  QVERIFY2(unkeyedAfterMs < kUnkeyedWithinMs, qPrintable(QString::number(unkeyedAfterMs)));
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));

  QCOMPARE(newestNotSentReason(window), reason);
  QStringList notices;
  QTRY_VERIFY((notices += takeNotices(window), !notices.isEmpty()));
  QCOMPARE(notices.front(), QStringLiteral("The transmission was stopped: %1, so no more audio "
                                           "went to the radio. Tallivo is unkeying the "
                                           "transmitter; check the audio output in Settings.")
                                .arg(reason.mid(QStringLiteral("Halted: ").size())));
  QVERIFY(sendingAllowed(window));
  QCOMPARE(daemon.pttRequests().size(), before + 2);  // keyed once, unkeyed once

  // Logged as it started, then how it ended.
  QFile log(logPath);
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
  QCOMPARE(lines.size(), 2);
  QList<QByteArray> fields = lines[0].split('\t');
  QCOMPARE(fields.size(), 7);
  QCOMPARE(fields[1], QByteArray("TX"));
  QCOMPARE(fields[5], QByteArray("-"));
  QVERIFY(kLongLine.startsWith(QString::fromLatin1(fields[6])));
  // The second line: how many of its frames went out, and why it stopped.
  QList<QByteArray> outcome = lines[1].split('\t');
  QCOMPARE(outcome.size(), 8);
  QVERIFY2(QRegularExpression(QStringLiteral("^halted [1-9][0-9]*/[0-9]+$"))
               .match(QString::fromLatin1(outcome[5]))
               .hasMatch(),
           outcome[5].constData());
  outcome[5] = "-";
  QCOMPARE(outcome.mid(0, 7), fields);
  QCOMPARE(QString::fromUtf8(outcome[7]), reason);
}

void TransmitOutputLossTest::sinkUnloadedMidSendUnkeysAtOnce() {
  REQUIRE_AUDIO(services);
  REQUIRE_RIG(services);
  loseOutputMidSend(
      [this] {
        QVERIFY(PulseServer::pactl({QStringLiteral("unload-module"), radioModule}));
        radioModule.clear();
      },
      QStringLiteral("Halted: the audio output \"RadioSink\" went away"));
  if (QTest::currentTestFailed()) return;
  // The next send does not play on the device the stream was moved to, and
  // the history shows the message halted.
  ModalWatcher watcher;
  const qsizetype before = daemon.pttRequests().size();
  MainWindow window(WindowServices::standard(logPath));
  QVERIFY2(newestNotSentReason(window).startsWith(
               QStringLiteral("Halted: the audio output \"RadioSink\" went away (")),
           qPrintable(newestNotSentReason(window)));
  typeAndSend(window, QStringLiteral("CQ TEST"));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY(watcher.seen.front().text.contains(QStringLiteral("(\"radio_sink\") is not available")));
  QCOMPARE(daemon.pttRequests().size(), before);
}

void TransmitOutputLossTest::serverKilledMidSendUnkeysAtOnce() {
  REQUIRE_AUDIO(services);
  REQUIRE_RIG(services);
  REQUIRE_SERVICE(ownServer,
                  "the sound server to kill must be this test's own (PULSE_SERVER unset)");
  // The private server's pid file sits beside its socket.
  QString socket = qEnvironmentVariable("PULSE_SERVER");
  QVERIFY(socket.startsWith(QStringLiteral("unix:")));
  QFile pidFile(socket.mid(5).replace(QStringLiteral("/native"), QStringLiteral("/pid")));
  QVERIFY2(pidFile.open(QIODevice::ReadOnly), qPrintable(pidFile.fileName()));
  const pid_t server = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
  QVERIFY(server > 0);
  loseOutputMidSend([server] { QCOMPARE(::kill(server, SIGKILL), 0); },
                    QStringLiteral("Halted: the audio output stopped playing for 2 s"));
}

QTEST_MAIN(TransmitOutputLossTest)
#include "tst_transmit_output_loss.moc"
