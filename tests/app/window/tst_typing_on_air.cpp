// Typing while on the air, in the real window against a real rigctld (dummy
// rig) and a private PulseAudio server: a line entered during a transmission
// waits in the input bar and goes out after it, Halt drops it and says so,
// and Up/Down bring back the lines entered.

#include <QLabel>
#include <QtTest>

#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

using test_services::RigDaemon;
using test_services::StationFixture;
using namespace window_test;

namespace {

const QString kFirst = QStringLiteral("CQ TEST");
const QString kNext = QStringLiteral("DE T3ST K");
// About 30 s on the air: long enough to be halted well inside it.
const QString kLongLine = QStringLiteral(
    "CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL UR RST 599 599 HR NAME IS TEST");
// Each transmission is a few seconds; a loaded machine under the sanitizers
// may take many times that.
constexpr int kTransmissionLimitMs = 60000;

QLabel *queueStatus(MainWindow &window) {
  return window.findChild<QLabel *>(QStringLiteral("queueStatus"));
}

QString pttState(RigDaemon &daemon) { return daemon.query({QStringLiteral("t")}); }

QList<bool> states(const QList<RigDaemon::PttRequest> &requests) {
  QList<bool> result;
  for (const RigDaemon::PttRequest &request : requests) result << request.on;
  return result;
}

void typeAndReturn(QLineEdit *edit, const QString &text) {
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

class TypingOnAirTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(StationFixture::kAudio | StationFixture::kRig); }
  void init() {
    services.freshSendingStore();
    QFile::remove(log.filePath(QStringLiteral("traffic.log")));
  }

  void lineTypedOnAirGoesOutAfterIt();
  void haltDropsTheQueuedLineAndSaysSo();

 private:
  StationFixture services;
  QTemporaryDir log;  // no history from another case in the chat
  RigDaemon &daemon = services.daemon;
};

void TypingOnAirTest::lineTypedOnAirGoesOutAfterIt() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard(log.filePath(QStringLiteral("traffic.log"))));
  QVERIFY(window_test::showFocused(window));
  QLineEdit *edit = messageEdit(window);
  const qsizetype before = daemon.pttRequests().size();

  typeAndReturn(edit, kFirst);
  QTRY_COMPARE_WITH_TIMEOUT(pttState(daemon), QStringLiteral("1"), kTransmissionLimitMs);
  QVERIFY(!sendingAllowed(window));
  typeAndReturn(edit, kNext);
  QCOMPARE(edit->text(), QString());
  QVERIFY(queueStatus(window)->isVisible());
  QCOMPARE(queueStatus(window)->text(),
           QStringLiteral("Queued: \"%1\" goes out when this transmission is over.").arg(kNext));
  QCOMPARE(sentTexts(window), QStringList{kFirst});
  QTest::keyClicks(edit, QStringLiteral("QRZ"));  // the line after, being typed

  QTRY_COMPARE_WITH_TIMEOUT(sentTexts(window), (QStringList{kFirst, kNext}), kTransmissionLimitMs);
  QVERIFY(queueStatus(window)->isHidden());
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), kTransmissionLimitMs);
  QTRY_COMPARE(pttState(daemon), QStringLiteral("0"));
  // The second keying came after the first unkeying, each answered.
  QTRY_COMPARE(daemon.pttRequests().size(), before + 4);
  const QList<RigDaemon::PttRequest> ptt = daemon.pttRequests().mid(before);
  QCOMPARE(states(ptt), (QList<bool>{true, false, true, false}));
  QVERIFY(ptt[2].time >= ptt[1].time);
  for (const auto &message : shownMessages(window)) QCOMPARE(message.notSentReason, QString());

  // The lines entered come back with Up, and Down returns to the one typed.
  QCOMPARE(edit->text(), QStringLiteral("QRZ"));
  QTest::keyClick(edit, Qt::Key_Up);
  QCOMPARE(edit->text(), kNext);
  QTest::keyClick(edit, Qt::Key_Up);
  QCOMPARE(edit->text(), kFirst);
  QTest::keyClick(edit, Qt::Key_Up);
  QCOMPARE(edit->text(), kFirst);
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Down);
  QCOMPARE(edit->text(), QStringLiteral("QRZ"));
}

void TypingOnAirTest::haltDropsTheQueuedLineAndSaysSo() {
  REQUIRE_RIG(services);
  REQUIRE_AUDIO(services);
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  MainWindow window(WindowServices::standard(log.filePath(QStringLiteral("traffic.log"))));
  QVERIFY(window_test::showFocused(window));
  QLineEdit *edit = messageEdit(window);
  const qsizetype before = daemon.pttRequests().size();

  typeAndReturn(edit, kLongLine);
  QTRY_COMPARE_WITH_TIMEOUT(pttState(daemon), QStringLiteral("1"), kTransmissionLimitMs);
  typeAndReturn(edit, kNext);
  QVERIFY(queueStatus(window)->text().startsWith(QStringLiteral("Queued:")));
  QTest::keyClick(edit, Qt::Key_Escape);  // Halt
  QCOMPARE(queueStatus(window)->text(),
           QStringLiteral("The queued line was not sent. Up brings it back."));
  QTRY_COMPARE_WITH_TIMEOUT(pttState(daemon), QStringLiteral("0"), kTransmissionLimitMs);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), kTransmissionLimitMs);
  // Nothing more goes out on its own once the unkeying is confirmed.
  QTest::qWait(3000);
  QCOMPARE(sentTexts(window).size(), 1);
  QCOMPARE(states(daemon.pttRequests().mid(before)), (QList<bool>{true, false}));
  QTest::keyClick(edit, Qt::Key_Up);
  QCOMPARE(edit->text(), kNext);
}

QTEST_MAIN(TypingOnAirTest)
#include "tst_typing_on_air.moc"
