// The window's rig side against a real rigctld (dummy rig, network model 2)
// and a private PulseAudio server: keying and unkeying around a transmission,
// Halt, the watchdog, keying by VOX, the Frequency menu, closing the window
// mid-transmission, failures. PTT is read back through the daemon.

#include <QComboBox>
#include <QLabel>
#include <QMediaDevices>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <ranges>

#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_message.h"
#include "app/transmit/transmit_schedule.h"
#include "app/window/main_window.h"
#include "app/window/station_controls.h"
#include "app/window_test_support.h"
#include "station/settings_dialog.h"
#include "support/station_fixture.h"

using test_services::PulseServer;
using test_services::Recorder;
using test_services::RigDaemon;
using test_services::StationFixture;
using namespace window_test;
using namespace std::chrono_literals;

namespace {

// ms: how early rigctld's log stamps may read against this process's clock.
constexpr int kDaemonStampSlackMs = 1000;

const QString kLine = QStringLiteral("CQ TEST");
// 80 characters: the longest message, about 30 s on the air.
const QString kLongLine = QStringLiteral(
    "CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL UR RST 599 599 HR NAME IS TEST");

// The newest sent message as the chat shows it.
window_test::ShownMessage newestSent(MainWindow &window) {
  for (const auto &message : window_test::shownMessages(window) | std::views::reverse)
    if (message.sent) return message;
  return {};
}

QString pttState(RigDaemon &daemon) { return daemon.query({QStringLiteral("t")}); }

// Counts the playbacks the window starts.
struct PlaybackCounter {
  explicit PlaybackCounter(MainWindow &window) {
    QObject::connect(
        window.findChild<TransmitAudio *>(), &TransmitAudio::playbackStarted, &window,
        [this] { ++count; }, Qt::DirectConnection);
  }
  std::atomic<int> count = 0;
};

bool silent(const QList<qint16> &samples) {
  return std::all_of(samples.begin(), samples.end(), [](qint16 s) { return s == 0; });
}

QList<bool> states(const QList<RigDaemon::PttRequest> &requests) {
  QList<bool> result;
  for (const RigDaemon::PttRequest &request : requests) result << request.on;
  return result;
}

int endOfTransmissionMs(const QString &line) {
  return transmitSchedule(buildTransmitMessage(line, varq::kBaseFrequencyHz).samples.size(), true)
      .endMs;
}

}  // namespace

class TransmitRigTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void frequencyMenuTunesTheRig();
  void frequencyMenuReportsFailures_data();
  void frequencyMenuReportsFailures();
  void transmissionKeysAndUnkeysInOrder();
  void twoTransmissionsInARowLeavePttOff();
  void closingMidTransmissionUnkeys_data();
  void closingMidTransmissionUnkeys();
  void failedKeyingStopsBeforeAnyAudio();
  void haltEndsUnkeyedAtEachStep_data();
  void haltEndsUnkeyedAtEachStep();
  void watchdogUnkeysALongTransmission();
  void voxSendsWithoutKeying();
  void noRigControlDisablesTheFrequencyMenu();
  void unknownStoredModelSendsUnkeyed_data();
  void unknownStoredModelSendsUnkeyed();
  void silentRigDoesNotHoldUpTheWindow();
  void settingsEntryOpensTheDialog();

 private:
  StationFixture services;
  RigDaemon &daemon = services.daemon;
};

void TransmitRigTest::initTestCase() {
  services.start(StationFixture::kAudio | StationFixture::kRig);
}

void TransmitRigTest::init() { services.freshSendingStore(); }

void TransmitRigTest::frequencyMenuTunesTheRig() {
  REQUIRE_RIG(services);
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("3575000")}, nullptr));
  {
    // One window at a time: the decoder's state belongs to one receiver.
    MainWindow window(WindowServices::standard());
    QStringList entries;
    for (QAction *menu : window.menuBar()->actions())
      if (menu->text() == QStringLiteral("Fre&quency"))
        for (QAction *action : menu->menu()->actions()) entries << action->text();
    QCOMPARE(entries,
             (QStringList{"1.838 MHz", "3.575 MHz", "7.090 MHz", "10.140 MHz", "14.090 MHz",
                          "18.100 MHz", "21.090 MHz", "24.920 MHz", "28.090 MHz"}));
    QAction *entry = menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("7.090 MHz"));

    ModalWatcher watcher;
    entry->trigger();  // no rig stored
    storeRig(RigDaemon::kNetworkModel, QStringLiteral("   "));
    entry->trigger();  // a model but no port
    QTRY_COMPARE(watcher.seen.size(), 2);
    for (const ModalWatcher::Seen &box : watcher.seen) {
      QCOMPARE(box.title, QStringLiteral("Frequency"));
      QCOMPARE(box.text, QStringLiteral("Configure a rig model and port in Settings first."));
      QCOMPARE(box.parent, &window);
    }
    QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("3575000"));

    storeRig(RigDaemon::kNetworkModel, daemon.address());
    QVERIFY(daemon.rigctl({QStringLiteral("M"), QStringLiteral("FM"), QStringLiteral("15000")},
                          nullptr));
    entry->trigger();
    QTRY_COMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("7090000"));
    // The dummy rig has no data mode: plain USB, the sideband Varq goes out in.
    QTRY_COMPARE(daemon.query({QStringLiteral("m")}).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("USB"));
    // The status bar shows what the rig took, read back after the tuning.
    auto *rigStatus = window.findChild<QLabel *>(QStringLiteral("rigStatus"));
    QVERIFY(rigStatus);
    QTRY_VERIFY2(rigStatus->text().startsWith(QStringLiteral("7.090000 MHz")),
                 qPrintable(rigStatus->text()));
    // The tuning's result has been handled (the read-back follows it), and
    // success shows nothing.
    QVERIFY(rigResultsHandled(window));
    QCOMPARE(watcher.seen.size(), 2);
  }

  // A window started with a rig configured reads it at once.
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("14090000")}, nullptr));
  MainWindow second(WindowServices::standard());
  auto *secondStatus = second.findChild<QLabel *>(QStringLiteral("rigStatus"));
  QTRY_VERIFY2(secondStatus->text().startsWith(QStringLiteral("14.090000 MHz")),
               qPrintable(secondStatus->text()));
}

void TransmitRigTest::frequencyMenuReportsFailures_data() {
  QTest::addColumn<int>("model");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("error");
  QTest::newRow("unknown model") << 99999 << "127.0.0.1:4532"
                                 << "Configure a rig model and port in Settings first.";
  const QString closed = QStringLiteral("127.0.0.1:%1").arg(test_services::freeLoopbackPort());
  QTest::newRow("nothing listens")
      << RigDaemon::kNetworkModel << closed
      << QStringLiteral("Connection failed: nothing answers at %1 (connection refused)")
             .arg(closed);
}

void TransmitRigTest::frequencyMenuReportsFailures() {
  QFETCH(int, model);
  QFETCH(QString, port);
  QFETCH(QString, error);
  storeRig(model, port);
  MainWindow window(WindowServices::standard());
  ModalWatcher watcher;
  menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("14.090 MHz"))->trigger();
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Frequency"));
  QCOMPARE(watcher.seen.front().text, error);
  QCOMPARE(watcher.seen.front().parent, &window);
}

void TransmitRigTest::transmissionKeysAndUnkeysInOrder() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("7090000")}, nullptr));
  MainWindow window(WindowServices::standard());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  const qsizetype before = daemon.pttRequests().size();
  PlaybackCounter playbacks(window);
  SendingAllowedTimes edit(window);
  const QDateTime sent = QDateTime::currentDateTimeUtc();
  edit.start();
  typeAndSend(window, kLine);
  QVERIFY(!sendingAllowed(window));
  // Typing goes on while on the air; a line entered now is queued.
  QVERIFY(messageEdit(window)->isEnabled());
  QVERIFY(sendButton(window)->isEnabled());
  QVERIFY(window.transmitIndicator()->markText().startsWith(QStringLiteral("ON AIR")));

  QTRY_COMPARE(pttState(daemon), QStringLiteral("1"));
  QVERIFY(!sendingAllowed(window));
  // On the air with the time left: one frame, 1.9 s, and the tail.
  QTRY_COMPARE(playbacks.count.load(), 1);
  QTRY_VERIFY(window.transmitIndicator()->markText().contains(QStringLiteral("0:02")) ||
              window.transmitIndicator()->markText().contains(QStringLiteral("0:01")));
  // Tuning while keyed waits its turn instead of taking the rig's port.
  menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("14.090 MHz"))->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  QCOMPARE(QApplication::focusWidget(), messageEdit(window));
  QTRY_COMPARE(pttState(daemon), QStringLiteral("0"));
  QTRY_COMPARE(window.transmitIndicator()->markText(), QString());
  QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("14090000"));

  const QList<RigDaemon::PttRequest> requests = daemon.pttRequests().mid(before);
  QCOMPARE(states(requests), (QList<bool>{true, false}));
  // No step early; timers may run late on a loaded machine.
  const int endMs = endOfTransmissionMs(kLine);
  QCOMPARE(edit.changes.size(), 2);
  QVERIFY(edit.changes[1].first);
  QVERIFY2(edit.changes[1].second >= endMs, qPrintable(QString::number(edit.changes[1].second)));
  // The daemon's own stamps have read up to a second early on a loaded
  // two-core machine under the sanitizers (its clock is not ours); the exact
  // timing is the sequencer's table test's, and the window's side is above.
  QVERIFY2(requests[1].time >= sent.addMSecs(endMs - kDaemonStampSlackMs),
           qPrintable(QString::number(sent.msecsTo(requests[1].time))));
  QCOMPARE(playbacks.count.load(), 1);
  QCOMPARE(newestSent(window).notSentReason, QString());  // sent as shown
}

void TransmitRigTest::twoTransmissionsInARowLeavePttOff() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  const qsizetype before = daemon.pttRequests().size();
  for (const QString &line : {QStringLiteral("CQ TEST"), QStringLiteral("TEST 73")}) {
    typeAndSend(window, line);
    QVERIFY(!sendingAllowed(window));
    QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  }
  QTRY_COMPARE(daemon.pttRequests().size(), before + 4);
  QCOMPARE(states(daemon.pttRequests().mid(before)), (QList<bool>{true, false, true, false}));
  QCOMPARE(pttState(daemon), QStringLiteral("0"));
}

void TransmitRigTest::closingMidTransmissionUnkeys_data() {
  QTest::addColumn<bool>("waitUntilKeyed");
  QTest::newRow("transmitter keyed") << true;
  QTest::newRow("keying request still under way") << false;
}

void TransmitRigTest::closingMidTransmissionUnkeys() {
  QFETCH(bool, waitUntilKeyed);
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  const qsizetype before = daemon.pttRequests().size();
  auto window = std::make_unique<MainWindow>(WindowServices::standard());
  typeAndSend(*window, kLine);
  if (waitUntilKeyed) QTRY_COMPARE(pttState(daemon), QStringLiteral("1"));
  QVERIFY(!sendingAllowed(*window));
  window.reset();
  // Read at once: the window does not go before the transmitter is unkeyed.
  QCOMPARE(pttState(daemon), QStringLiteral("0"));
  QCOMPARE(states(daemon.pttRequests().mid(before)), (QList<bool>{true, false}));
}

void TransmitRigTest::failedKeyingStopsBeforeAnyAudio() {
  REQUIRE_AUDIO(services);
  // Without PTT through the rig, the dummy refuses every PTT request.
  RigDaemon noPtt;
  QString problem;
  REQUIRE_SERVICE(noPtt.start(&problem, false), problem);
  storeRig(RigDaemon::kNetworkModel, noPtt.address());
  Recorder recorder;
  QVERIFY(recorder.start(PulseServer::defaultSinkMonitor()));
  MainWindow window(WindowServices::standard());
  PlaybackCounter playbacks(window);
  ModalWatcher watcher;
  typeAndSend(window, kLine);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  const auto bubble = newestSent(window);
  QCOMPARE(bubble.notSentReason, QStringLiteral("Not sent: PTT on failed: Invalid parameter"));
  QVERIFY(!bubble.geometry.reason.isNull());  // shown beside the bubble
  QCOMPARE(window.transmitIndicator()->markText(), QString());
  // Longer than the message would have played: the playback is a step on the
  // window's own timers, not a rig result, so only its time can show it never came.
  QTest::qWait(endOfTransmissionMs(kLine));
  QCOMPARE(playbacks.count.load(), 0);
  const QList<qint16> recorded = recorder.stop();
  QVERIFY(recorded.size() > 12000);
  QVERIFY(silent(recorded));
  // The rig refused the keying, so there was nothing to take back.
  QCOMPARE(states(noPtt.pttRequests()), (QList<bool>{true}));
  QVERIFY(watcher.seen.isEmpty());
}

void TransmitRigTest::haltEndsUnkeyedAtEachStep_data() {
  QTest::addColumn<int>("step");  // 0 keying, 1 playback
  QTest::addColumn<bool>("byEsc");
  QTest::addColumn<QString>("reason");
  // Halt in the tail, and every stage by either means, are rules of the
  // sequencer (test_transmit_sequencer); these show the button and the key
  // reach it in a real window.
  QTest::newRow("keying, Halt button") << 0 << false << "Not sent: halted before the audio started";
  QTest::newRow("playback, Esc") << 1 << true << "Halted: only part of the message went out";
}

void TransmitRigTest::haltEndsUnkeyedAtEachStep() {
  QFETCH(int, step);
  QFETCH(bool, byEsc);
  QFETCH(QString, reason);
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QElapsedTimer sincePlayback;
  QObject::connect(
      window.findChild<TransmitAudio *>(), &TransmitAudio::playbackStarted, &window,
      [&sincePlayback] { sincePlayback.start(); }, Qt::QueuedConnection);
  auto *halt = window.findChild<QPushButton *>(QStringLiteral("haltButton"));
  QVERIFY(halt);
  QVERIFY(halt->isHidden());
  typeAndSend(window, kLine);
  QVERIFY(!halt->isHidden());
  if (step == 1) {
    QTRY_VERIFY(sincePlayback.isValid());
    QCOMPARE(pttState(daemon), QStringLiteral("1"));
  }
  if (byEsc)
    QTest::keyClick(&window, Qt::Key_Escape);
  else
    QTest::mouseClick(halt, Qt::LeftButton);

  QVERIFY(sendingAllowed(window));
  QCOMPARE(newestSent(window).notSentReason, reason);
  QTRY_COMPARE(pttState(daemon), QStringLiteral("0"));
  QTRY_COMPARE(window.transmitIndicator()->markText(), QString());
  // Nothing of the stopped transmission runs later: its steps are the
  // window's timers, so the wait spans the time they would have taken.
  QTest::qWait(endOfTransmissionMs(kLine));
  QCOMPARE(pttState(daemon), QStringLiteral("0"));
  QVERIFY(sendingAllowed(window));
}

void TransmitRigTest::watchdogUnkeysALongTransmission() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  window.setTransmitWatchdogLimit(3s);
  QVERIFY(buildTransmitMessage(kLongLine, 1500.0f).ok);
  typeAndSend(window, kLongLine);
  QTRY_COMPARE(pttState(daemon), QStringLiteral("1"));
  QElapsedTimer keyed;
  keyed.start();
  QStringList notices;
  QTRY_VERIFY_WITH_TIMEOUT((notices += takeNotices(window), !notices.isEmpty()), 10000);
  QCOMPARE(notices.front(),
           QStringLiteral("The transmitter was still keyed 3 s after keying: Tallivo unkeyed it."));
  QTRY_COMPARE(pttState(daemon), QStringLiteral("0"));
  QVERIFY2(keyed.elapsed() < 10000, qPrintable(QString::number(keyed.elapsed())));
  QCOMPARE(newestSent(window).notSentReason,
           QStringLiteral("Stopped by the transmit watchdog after 3 s"));
  QVERIFY(sendingAllowed(window));
}

void TransmitRigTest::voxSendsWithoutKeying() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  storeTransceiverValue(settings_keys::kPttMethod, QStringLiteral("None"));
  const qsizetype before = daemon.pttRequests().size();
  Recorder recorder;
  QVERIFY(recorder.start(PulseServer::defaultSinkMonitor()));
  MainWindow window(WindowServices::standard());
  PlaybackCounter playbacks(window);
  typeAndSend(window, kLine);
  QTRY_COMPARE(playbacks.count.load(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  QVERIFY(!silent(recorder.stop()));
  QCOMPARE(newestSent(window).notSentReason, QString());
  QCOMPARE(daemon.pttRequests().size(), before);
}

void TransmitRigTest::noRigControlDisablesTheFrequencyMenu() {
  storeRig(kNoRigModel, QString());
  MainWindow window(WindowServices::standard());
  QAction *entry = menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("7.090 MHz"));
  QVERIFY(!entry->isEnabled());
  QVERIFY(entry->toolTip().contains(QStringLiteral("Rig model None")));
  ModalWatcher watcher;
  window.station()->tuneRigToFrequency(7.090);
  QVERIFY(rigResultsHandled(window));
  QVERIFY(watcher.seen.isEmpty());
}

void TransmitRigTest::unknownStoredModelSendsUnkeyed_data() {
  QTest::addColumn<QString>("stored");
  // One number hamlib does not have: how each damaged value reads is
  // tst_rig_control's table, and a rig that is not keyed the sequencer's.
  QTest::newRow("999999999") << QStringLiteral("999999999");
}

// An edited or damaged settings file: the window sends without keying (and
// without dying inside hamlib), says why once, warns of no failed unkeying,
// and the settings dialog shows no model chosen.
void TransmitRigTest::unknownStoredModelSendsUnkeyed() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  QFETCH(QString, stored);
  {
    QSettings settings;
    settings.beginGroup(settings_keys::kTransceiverGroup);
    settings.setValue(settings_keys::kRigModel, stored);
    settings.setValue(settings_keys::kRigPort, daemon.address());
  }
  const qsizetype requestsBefore = daemon.pttRequests().size();
  MainWindow window(WindowServices::standard());
  auto watcher = std::make_unique<ModalWatcher>();
  for (int send = 0; send < 2; ++send) {
    typeAndSend(window, kLine);
    QVERIFY(!sendingAllowed(window));
    QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 10000);
  }
  // No unkeying was requested, so none failed: no notice says so.
  QVERIFY(rigResultsHandled(window));
  QCOMPARE(takeNotices(window), QStringList());
  QCOMPARE(watcher->seen.size(), 1);
  QCOMPARE(watcher->seen.front().title, QStringLiteral("Rig"));
  QCOMPARE(watcher->seen.front().text,
           QStringLiteral("The rig model in the settings (\"%1\") is not a model Tallivo knows, "
                          "so the transmitter is not keyed. Choose your rig model in "
                          "File > Settings.")
               .arg(stored));
  QCOMPARE(watcher->seen.front().parent, &window);
  QCOMPARE(daemon.pttRequests().size(), requestsBefore);
  watcher.reset();

  int shownModelIndex = -2;
  QTimer::singleShot(0, &window, [&] {
    auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    shownModelIndex =
        dialog->findChild<QComboBox *>(QStringLiteral("rigModelCombo"))->currentIndex();
    dialog->reject();
  });
  menuAction(window, QStringLiteral("&File"), QStringLiteral("&Settings..."))->trigger();
  QCOMPARE(shownModelIndex, -1);
}

void TransmitRigTest::silentRigDoesNotHoldUpTheWindow() {
  REQUIRE_AUDIO(services);
  // A peer that connects and never answers holds each hamlib call until
  // hamlib gives up.
  test_services::SilentPeer silent;
  storeRig(RigDaemon::kNetworkModel, silent.address());
  auto window = std::make_unique<MainWindow>(WindowServices::standard());
  ModalWatcher watcher;
  int ticksWhileWaiting = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] {
    if (watcher.seen.isEmpty()) ++ticksWhileWaiting;
  });
  QElapsedTimer clock;
  clock.start();
  ticker.start(10);
  typeAndSend(*window, kLine);
  menuAction(*window, QStringLiteral("Fre&quency"), QStringLiteral("7.090 MHz"))->trigger();

  const QString noAnswer =
      QStringLiteral("Connection failed: no answer from %1").arg(silent.address());
  // The keying gives up and the message is shown as not sent...
  QTRY_VERIFY_WITH_TIMEOUT(!newestSent(*window).notSentReason.isEmpty(), 15000);
  const qint64 keyingMs = clock.elapsed();
  QCOMPARE(newestSent(*window).notSentReason, QStringLiteral("Not sent: ") + noAnswer);
  QVERIFY(sendingAllowed(*window));
  // ...and the tuning request behind it gives up as well.
  QTRY_VERIFY_WITH_TIMEOUT(!watcher.seen.isEmpty(), 15000);
  const qint64 tunedMs = clock.elapsed();
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Frequency"));
  QCOMPARE(watcher.seen.front().text, noAnswer);
  QVERIFY(ticksWhileWaiting > 0);  // the event loop ran on meanwhile

  clock.restart();
  window.reset();
  qInfo("keying gave up after %lld ms, tuning after %lld ms; closing took %lld ms", keyingMs,
        tunedMs, clock.elapsed());
}

void TransmitRigTest::settingsEntryOpensTheDialog() {
  const QStringList stored = QSettings().allKeys();
  MainWindow window(WindowServices::standard());
  ModalWatcher watcher;
  menuAction(window, QStringLiteral("&File"), QStringLiteral("&Settings..."))->trigger();
  QCOMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen.front().className, QStringLiteral("SettingsDialog"));
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Settings"));
  QCOMPARE(watcher.seen.front().parent, &window);
  QCOMPARE(QSettings().allKeys(), stored);  // rejected: nothing written
}

QTEST_MAIN(TransmitRigTest)
#include "tst_transmit_rig.moc"
