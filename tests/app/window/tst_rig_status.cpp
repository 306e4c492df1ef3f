// The rig status in the real window against a real rigctld (dummy rig): read
// again every few seconds while idle, it follows a dial turned by hand, says
// "Rig not answering" when the daemon stops or dies and shows the frequency
// again once it is back, and is never read while a transmission uses the rig.

#include <QLabel>
#include <QtTest>
#include <csignal>

#include "app/window/main_window.h"
#include "app/window/station_controls.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

using test_services::RigDaemon;
using test_services::StationFixture;
using namespace window_test;

namespace {

// Several polls, each of which may take a second or two against a silent
// daemon on a loaded machine under the sanitizers.
constexpr int kFollowLimitMs = 60000;
const QString kNotAnswering = QStringLiteral("Rig not answering");

QString rigStatus(MainWindow &window) {
  return window.findChild<QLabel *>(QStringLiteral("rigStatus"))->text();
}

// Waits until the status bar shows the dial at `mhz` ("7.090000").
bool showsDial(MainWindow &window, const char *mhz) {
  const QString shown = QStringLiteral("%1 MHz").arg(QLatin1String(mhz));
  return QTest::qWaitFor([&] { return rigStatus(window).startsWith(shown); }, kFollowLimitMs);
}

}  // namespace

class RigStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(StationFixture::kAudio | StationFixture::kRig); }
  void init() { services.freshSendingStore(); }

  void followsTheDialTurnedByHand();
  void noticesADaemonThatStopsOrDies();
  void notReadWhileTransmitting();

 private:
  // Turns the daemon's dial to `hz`.
  bool tune(const char *hz) {
    return daemon.rigctl({QStringLiteral("F"), QLatin1String(hz)}, nullptr);
  }

  StationFixture services;
  RigDaemon &daemon = services.daemon;
};

void RigStatusTest::followsTheDialTurnedByHand() {
  REQUIRE_RIG(services);
  QVERIFY(tune("7090000"));
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  QVERIFY2(showsDial(window, "7.090000"), qPrintable(rigStatus(window)));
  QVERIFY(tune("14074000"));
  QVERIFY2(showsDial(window, "14.074000"), qPrintable(rigStatus(window)));
  QCOMPARE(window.station()->dialHz(), 14074000.0);
}

void RigStatusTest::noticesADaemonThatStopsOrDies() {
  REQUIRE_RIG(services);
  QVERIFY(tune("7090000"));
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  QVERIFY2(showsDial(window, "7.090000"), qPrintable(rigStatus(window)));

  // Stopped: it takes connections but never answers.
  QCOMPARE(::kill(static_cast<pid_t>(daemon.pid()), SIGSTOP), 0);
  QTRY_COMPARE_WITH_TIMEOUT(rigStatus(window), kNotAnswering, kFollowLimitMs);
  QVERIFY(!window.station()->dialHz());
  QCOMPARE(::kill(static_cast<pid_t>(daemon.pid()), SIGCONT), 0);
  QVERIFY2(showsDial(window, "7.090000"), qPrintable(rigStatus(window)));

  // Died: nothing listens on the port, until a new daemon comes up on it.
  daemon.stop();
  QTRY_COMPARE_WITH_TIMEOUT(rigStatus(window), kNotAnswering, kFollowLimitMs);
  QString why;
  QVERIFY2(daemon.restartOnSamePort(&why), qPrintable(why));
  QVERIFY(tune("3575000"));
  QVERIFY2(showsDial(window, "3.575000"), qPrintable(rigStatus(window)));
  QCOMPARE(window.station()->dialHz(), 3575000.0);
}

void RigStatusTest::notReadWhileTransmitting() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  QVERIFY(tune("7090000"));
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard());
  QVERIFY2(showsDial(window, "7.090000"), qPrintable(rigStatus(window)));
  // About 30 s on the air: many poll intervals.
  typeAndSend(window, QStringLiteral("CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL UR RST "
                                     "599 599 HR NAME IS TEST"));
  QTRY_COMPARE_WITH_TIMEOUT(daemon.query({QStringLiteral("t")}), QStringLiteral("1"),
                            kFollowLimitMs);
  QVERIFY(tune("14074000"));
  QTest::qWait(3 * static_cast<int>(StationControls::kPollInterval.count()));
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));  // still on the air
  QVERIFY2(rigStatus(window).startsWith(QStringLiteral("7.090000 MHz")),
           qPrintable(rigStatus(window)));  // not read meanwhile
  window.haltTransmission();
  QTRY_COMPARE_WITH_TIMEOUT(daemon.query({QStringLiteral("t")}), QStringLiteral("0"),
                            kFollowLimitMs);
  QVERIFY2(showsDial(window, "14.074000"), qPrintable(rigStatus(window)));
}

QTEST_MAIN(RigStatusTest)
#include "tst_rig_status.moc"
