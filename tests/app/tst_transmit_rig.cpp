// The window's rig side against a real rigctld (dummy rig, network model 2):
// keying and unkeying around a transmission, the Frequency menu, closing the
// window mid-transmission, failures. Runs with no playback device at all, so
// the sequence is also shown to key, unkey and re-enable the input without one.

#include <hamlib/rig.h>

#include <QComboBox>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/main_window.h"
#include "app/transmit_audio.h"
#include "app/transmit_message.h"
#include "app/transmit_schedule.h"
#include "station/settings_dialog.h"
#include "support/test_services.h"
#include "window_test_support.h"

using test_services::RigDaemon;
using namespace window_test;

namespace {

// The line most tests here send; endOfTransmissionMs is given the same text, so the expected end
// time belongs to the line really sent.
const QString kLine = QStringLiteral("CQ TEST");

// Drops the request times, leaving the order of on and off to compare as a list: {true, false} is
// one keying followed by one unkeying.
QList<bool> states(const QList<RigDaemon::PttRequest> &requests) {
  QList<bool> result;
  for (const RigDaemon::PttRequest &request : requests) result << request.on;
  return result;
}

// Gets the end time from the program's own message builder and schedule, so the lower bound used
// in the timing checks follows the length of the line instead of being a fixed number.
int endOfTransmissionMs(const QString &line) {
  return transmitSchedule(buildTransmitMessage(line, 1500.0f).samples.size(), true).endMs;
}

}  // namespace

// The tests share one daemon, whose PTT log and frequency carry over from test to test. A test
// that reads the shared log therefore notes its size first and looks only at what came after.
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
  void failedUnkeyShowsAWarning();
  void unknownStoredModelSendsUnkeyed_data();
  void unknownStoredModelSendsUnkeyed();
  void silentRigDoesNotHoldUpTheWindow();
  void settingsEntryOpensTheDialog();

 private:
  RigDaemon daemon;
  // Kept instead of being asserted in initTestCase, where a failure would stop every test. Tests
  // that need the daemon check it with REQUIRE_SERVICE, and the others run without it.
  bool daemonUp = false;
  QString daemonProblem;
  // The settings folder of the current test. Replacing it deletes the previous folder with
  // whatever was stored there.
  std::unique_ptr<QTemporaryDir> store;
};

void TransmitRigTest::initTestCase() {
  // Silences hamlib's own debug output in this process.
  rig_set_debug(RIG_DEBUG_NONE);
  // A default-constructed QSettings finds its file by these two names, so they are set before any
  // test opens one.
  QCoreApplication::setOrganizationName(QStringLiteral("Tallivo"));
  QCoreApplication::setApplicationName(QStringLiteral("Tallivo"));
  // The test's environment names a sound server that does not exist.
  QVERIFY(QMediaDevices::audioOutputs().isEmpty());
  QVERIFY(QMediaDevices::defaultAudioOutput().isNull());
  daemonUp = daemon.start(&daemonProblem);
}

void TransmitRigTest::init() {
  store = std::make_unique<QTemporaryDir>();
  // Affects only QSettings objects created later, so it has to run before a test stores a rig or
  // opens a window.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
}

void TransmitRigTest::frequencyMenuTunesTheRig() {
  REQUIRE_SERVICE(daemonUp, daemonProblem);
  // A known start that differs from the menu entry's 7090000, so a tuning that should not have
  // happened would show.
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("3575000")}, nullptr));
  MainWindow window;
  QStringList entries;
  for (QAction *menu : window.menuBar()->actions())
    if (menu->text() == QStringLiteral("Fre&quency"))
      for (QAction *action : menu->menu()->actions()) entries << action->text();
  QCOMPARE(entries, (QStringList{"1.838 MHz", "3.575 MHz", "7.090 MHz", "10.140 MHz", "14.090 MHz",
                                 "18.100 MHz", "21.090 MHz", "24.920 MHz", "28.090 MHz"}));
  QAction *entry = menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("7.090 MHz"));

  ModalWatcher watcher;
  // The same action is triggered three times with one window open while the stored rig changes in
  // between, so the window has to pick up the current settings and not those it started with.
  entry->trigger();  // no rig stored
  storeRig(RigDaemon::kNetworkModel, QStringLiteral("   "));
  entry->trigger();  // a model but no port
  QTRY_COMPARE(watcher.seen.size(), 2);
  for (const ModalWatcher::Seen &box : watcher.seen) {
    QCOMPARE(box.title, QStringLiteral("Frequency"));
    QCOMPARE(box.text, QStringLiteral("Configure a rig model and port in Settings first."));
    QCOMPARE(box.parent, &window);
  }
  // Neither refused attempt moved the rig.
  QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("3575000"));

  storeRig(RigDaemon::kNetworkModel, daemon.address());
  entry->trigger();
  QTRY_COMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("7090000"));
  // Gives a late message box time to appear before the count is compared.
  QTest::qWait(200);
  QCOMPARE(watcher.seen.size(), 2);  // success shows nothing
}

void TransmitRigTest::frequencyMenuReportsFailures_data() {
  QTest::addColumn<int>("model");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("error");
  // Gives the same text as having no rig stored, although a port is set.
  QTest::newRow("unknown model") << 99999 << "127.0.0.1:4532"
                                 << "Configure a rig model and port in Settings first.";
  // A known model gets as far as connecting, so the text carries the connection error instead of
  // the advice to open Settings.
  QTest::newRow("nothing listens")
      << RigDaemon::kNetworkModel
      << QStringLiteral("127.0.0.1:%1").arg(test_services::freeLoopbackPort())
      << "Connection failed: IO error";
}

void TransmitRigTest::frequencyMenuReportsFailures() {
  QFETCH(int, model);
  QFETCH(QString, port);
  QFETCH(QString, error);
  storeRig(model, port);
  MainWindow window;
  ModalWatcher watcher;
  menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("14.090 MHz"))->trigger();
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Frequency"));
  QCOMPARE(watcher.seen.front().text, error);
  QCOMPARE(watcher.seen.front().parent, &window);
}

void TransmitRigTest::transmissionKeysAndUnkeysInOrder() {
  REQUIRE_SERVICE(daemonUp, daemonProblem);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  // Starts away from 14090000, so reading that value at the end proves that the tuning asked for
  // while keyed was carried out.
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("7090000")}, nullptr));
  MainWindow window;
  window.show();
  window.activateWindow();
  // QApplication::focusWidget() is null while no window of the program is active, so the focus
  // check further down depends on this.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  const qsizetype before = daemon.pttRequests().size();
  std::atomic<int> playbacks = 0;
  // With a direct connection the lambda runs in whichever thread emits the signal, without waiting
  // for the test's event loop. The counter is atomic for that reason.
  QObject::connect(
      window.findChild<TransmitAudio *>(), &TransmitAudio::playbackStarted, &window,
      [&playbacks] { ++playbacks; }, Qt::DirectConnection);
  EnabledTimes edit(messageEdit(window));
  // Both time references are taken before the line is sent, so the spans measured from them cover
  // the whole transmission.
  const QDateTime sent = QDateTime::currentDateTimeUtc();
  edit.start();
  typeAndSend(window, kLine);
  // The input is locked as soon as the line is sent, before PTT on is polled for below.
  QVERIFY(!messageEdit(window)->isEnabled());
  QVERIFY(!sendButton(window)->isEnabled());

  QTRY_COMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
  QVERIFY(!messageEdit(window)->isEnabled());
  // Tuning while keyed waits its turn instead of taking the rig's port.
  menuAction(window, QStringLiteral("Fre&quency"), QStringLiteral("14.090 MHz"))->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(messageEdit(window)->isEnabled(), 15000);
  QVERIFY(sendButton(window)->isEnabled());
  // A widget loses the keyboard focus when it is disabled, so this shows that the window gives it
  // back.
  QCOMPARE(QApplication::focusWidget(), messageEdit(window));
  QTRY_COMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
  // Read once, without polling: the tuning has to be done by the time PTT reads off.
  QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("14090000"));

  const QList<RigDaemon::PttRequest> requests = daemon.pttRequests().mid(before);
  // Exactly one pair: the tuning in between added no PTT request, and the unkeying needed no
  // second try.
  QCOMPARE(states(requests), (QList<bool>{true, false}));
  // No step early; timers may run late on a loaded machine.
  const int endMs = endOfTransmissionMs(kLine);
  // Disabled once and enabled once; entry 1 is the enabling, whose time is checked against the
  // schedule.
  QCOMPARE(edit.changes.size(), 2);
  QVERIFY(edit.changes[1].first);
  QVERIFY2(edit.changes[1].second >= endMs, qPrintable(QString::number(edit.changes[1].second)));
  // Entry 1 is the unkeying. The comparison of states above returns on a mismatch, so the index is
  // valid here.
  QVERIFY(requests[1].time >= sent.addMSecs(endMs));
  // No playback device: nothing was played.
  QCOMPARE(playbacks.load(), 0);
}

void TransmitRigTest::twoTransmissionsInARowLeavePttOff() {
  REQUIRE_SERVICE(daemonUp, daemonProblem);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window;
  const qsizetype before = daemon.pttRequests().size();
  for (const QString &line : {QStringLiteral("CQ TEST"), QStringLiteral("TEST 73")}) {
    typeAndSend(window, line);
    QVERIFY(!messageEdit(window)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(messageEdit(window)->isEnabled(), 15000);
  }
  // Two on and off pairs make 4. The count is polled because the input may be enabled before the
  // last request is logged; the log is then read again to check the order.
  QTRY_COMPARE(daemon.pttRequests().size(), before + 4);
  QCOMPARE(states(daemon.pttRequests().mid(before)), (QList<bool>{true, false, true, false}));
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

void TransmitRigTest::closingMidTransmissionUnkeys_data() {
  QTest::addColumn<bool>("waitUntilKeyed");
  QTest::newRow("transmitter keyed") << true;
  // Skips the wait for PTT on, so the window is destroyed straight after the line is sent.
  QTest::newRow("keying request still under way") << false;
}

void TransmitRigTest::closingMidTransmissionUnkeys() {
  QFETCH(bool, waitUntilKeyed);
  REQUIRE_SERVICE(daemonUp, daemonProblem);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  const qsizetype before = daemon.pttRequests().size();
  auto window = std::make_unique<MainWindow>();
  typeAndSend(*window, kLine);
  if (waitUntilKeyed) QTRY_COMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
  QVERIFY(!messageEdit(*window)->isEnabled());
  window.reset();
  // Read at once: the window does not go before the transmitter is unkeyed.
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
  // The same in both rows: a keying still under way is followed by its unkeying. The opposite
  // order would leave the transmitter keyed.
  QCOMPARE(states(daemon.pttRequests().mid(before)), (QList<bool>{true, false}));
}

void TransmitRigTest::failedUnkeyShowsAWarning() {
  // Without PTT through the rig, the dummy refuses every PTT request.
  RigDaemon noPtt;
  QString problem;
  REQUIRE_SERVICE(noPtt.start(&problem, false), problem);
  storeRig(RigDaemon::kNetworkModel, noPtt.address());
  MainWindow window;
  ModalWatcher watcher;
  typeAndSend(window, kLine);
  // The input comes back even though the unkeying fails; the warning is awaited separately.
  QTRY_VERIFY_WITH_TIMEOUT(messageEdit(window)->isEnabled(), 15000);
  QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 1, 15000);
  QCOMPARE(watcher.seen.front().title, QStringLiteral("PTT"));
  QVERIFY2(watcher.seen.front().text.contains(QStringLiteral("PTT off failed: Invalid parameter")),
           qPrintable(watcher.seen.front().text));
  QCOMPARE(watcher.seen.front().parent, &window);
  // The failed keying stayed silent; the unkeying was tried again before the warning.
  QCOMPARE(states(noPtt.pttRequests()), (QList<bool>{true, false, false, false, false}));
}

void TransmitRigTest::unknownStoredModelSendsUnkeyed_data() {
  QTest::addColumn<QString>("stored");
  // Not a number, zero, a number too large for 64 bits, and one that fits an int but names no
  // known model.
  for (const char *stored : {"abc", "0", "99999999999999999999", "999999999"})
    QTest::newRow(stored) << QString::fromLatin1(stored);
}

// An edited or damaged settings file: the window sends without keying (and
// without dying inside hamlib), says why once, warns of no failed unkeying,
// and the settings dialog shows no model chosen.
void TransmitRigTest::unknownStoredModelSendsUnkeyed() {
  REQUIRE_SERVICE(daemonUp, daemonProblem);
  QFETCH(QString, stored);
  {
    // Written directly as text because not every value is a number. The inner scope destroys the
    // QSettings object, which writes the values out before the window is made.
    QSettings settings;
    settings.beginGroup(settings_keys::kTransceiverGroup);
    settings.setValue(settings_keys::kRigModel, stored);
    // A daemon that does answer, so a keying sent in spite of the bad model would appear in its
    // log.
    settings.setValue(settings_keys::kRigPort, daemon.address());
  }
  const qsizetype requestsBefore = daemon.pttRequests().size();
  MainWindow window;
  auto watcher = std::make_unique<ModalWatcher>();
  for (int send = 0; send < 2; ++send) {
    typeAndSend(window, kLine);
    QVERIFY(!messageEdit(window)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(messageEdit(window)->isEnabled(), 10000);
  }
  QTest::qWait(1500);  // an unkeying warning would have come by now
  // Two transmissions, one box: the reason is not repeated for the second line.
  QCOMPARE(watcher->seen.size(), 1);
  QCOMPARE(watcher->seen.front().title, QStringLiteral("Rig"));
  QCOMPARE(watcher->seen.front().text,
           QStringLiteral("The rig model in the settings (\"%1\") is not a model Tallivo knows, "
                          "so the transmitter is not keyed. Choose your rig model in "
                          "File > Settings.")
               .arg(stored));
  QCOMPARE(watcher->seen.front().parent, &window);
  QCOMPARE(daemon.pttRequests().size(), requestsBefore);
  // The watcher also picks up the settings dialog, as settingsEntryOpensTheDialog shows, so it
  // goes before the timer below has to find that dialog open.
  watcher.reset();

  // -2 means the dialog was never inspected, which differs from the -1 a combo box gives when
  // nothing is selected.
  int shownModelIndex = -2;
  // Set up before the trigger, which returns only once the dialog is closed: the timer fires
  // inside the dialog's event loop, reads the combo box and rejects the dialog.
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
  // A peer that connects and never answers holds each hamlib call until
  // hamlib gives up (20 s in a fresh process, 1 s once the process has had a
  // network rig session).
  test_services::SilentPeer silent;
  storeRig(RigDaemon::kNetworkModel, silent.address());
  auto window = std::make_unique<MainWindow>();
  ModalWatcher watcher;
  int ticksWhileWaiting = 0;
  QTimer ticker;
  // Counts only until the first box appears. The ticker is declared after the watcher and the
  // counter it refers to, so it is destroyed before them.
  connect(&ticker, &QTimer::timeout, [&] {
    if (watcher.seen.isEmpty()) ++ticksWhileWaiting;
  });
  QElapsedTimer clock;
  clock.start();
  ticker.start(10);
  typeAndSend(*window, kLine);
  // Triggered right after sending, so the tuning queues behind the keying. At 20 s each the two
  // come to 40 s, within the 60 s allowed below.
  menuAction(*window, QStringLiteral("Fre&quency"), QStringLiteral("7.090 MHz"))->trigger();

  // The tuning result comes only after the keying request has given up.
  QTRY_VERIFY_WITH_TIMEOUT(!watcher.seen.isEmpty(), 60000);
  const qint64 tunedMs = clock.elapsed();
  // The first box seen is the tuning's, so the failed keying before it showed none.
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Frequency"));
  QCOMPARE(watcher.seen.front().text, QStringLiteral("Connection failed: Communication timed out"));
  QVERIFY(ticksWhileWaiting > 0);  // the event loop ran on meanwhile
  QTRY_VERIFY_WITH_TIMEOUT(messageEdit(*window)->isEnabled(), 15000);

  // Restarted to time the closing alone; the duration is logged and not checked.
  clock.restart();
  window.reset();  // waits a bounded time for the unkeying, then lets the worker go
  qInfo("tuning failed after %lld ms (keying and tuning); closing took %lld ms", tunedMs,
        clock.elapsed());
}

void TransmitRigTest::settingsEntryOpensTheDialog() {
  MainWindow window;
  ModalWatcher watcher;
  menuAction(window, QStringLiteral("&File"), QStringLiteral("&Settings..."))->trigger();
  QCOMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen.front().className, QStringLiteral("SettingsDialog"));
  QCOMPARE(watcher.seen.front().title, QStringLiteral("Settings"));
  QCOMPARE(watcher.seen.front().parent, &window);
  // init gave this test an empty store, so any key here would have been written by opening and
  // closing the dialog.
  QVERIFY(QSettings().allKeys().isEmpty());
}

QTEST_MAIN(TransmitRigTest)
#include "tst_transmit_rig.moc"
