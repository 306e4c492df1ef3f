// Quick lines in the real window: F1 to F8 and the buttons over the input bar
// send the lines kept in the settings with their fields filled in at send
// time; a line with an empty field or too long says so there, sends nothing
// and leaves what is typed alone.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

using test_services::StationFixture;
using window_test::messageEdit;
using window_test::sentTexts;
using window_test::shownMessages;

namespace {

QLabel *problem(MainWindow &window) {
  return window.findChild<QLabel *>(QStringLiteral("quickLineProblem"));
}

}  // namespace

class QuickLinesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(StationFixture::kAudio); }
  // The locator fills {MYLOC} in the lines. It has to be in the new store before a test builds its
  // window, and the log is deleted because its directory is shared by all the tests here.
  void init() {
    services.freshSendingStore();
    QSettings().setValue(settings_keys::kMyLocator, QStringLiteral("JO22"));
    QFile::remove(log.filePath(QStringLiteral("traffic.log")));
  }

  void defaultLinesGoOutFilledIn();
  void aLineThatCannotGoOutSaysWhyAndSendsNothing();
  void storedLinesMakeTheButtons();

 private:
  StationFixture services;
  QTemporaryDir log;
};

void QuickLinesTest::defaultLinesGoOutFilledIn() {
  REQUIRE_AUDIO(services);
  MainWindow window(WindowServices::standard(log.filePath(QStringLiteral("traffic.log"))));
  // Stands in for a station picked by the operator: K1ABC and -12 turn up in the line of F2 below,
  // while the line of F1 uses neither.
  window.setSelectedStationSource([] {
    return SelectedStation{QStringLiteral("K1ABC"), std::optional<int>(-12)};
  });
  QVERIFY(window_test::showFocused(window));
  QTest::keyClicks(messageEdit(window), QStringLiteral("typed"));
  // The key goes to the input field, which has the focus, and must still work as a quick line
  // there.
  QTest::keyClick(messageEdit(window), Qt::Key_F1);
  QTRY_COMPARE(sentTexts(window), QStringList{QStringLiteral("CQ CQ DE T3ST JO22 K")});
  QCOMPARE(messageEdit(window)->text(), QStringLiteral("typed"));  // left alone
  // The button of F2, pressed while the first is on the air, goes out after it.
  window.findChild<QPushButton *>(QStringLiteral("quickLineButton2"))->click();
  // The long limit covers the rest of the first transmission, which the second line has to wait
  // for.
  QTRY_COMPARE_WITH_TIMEOUT(sentTexts(window),
                            (QStringList{QStringLiteral("CQ CQ DE T3ST JO22 K"),
                                         QStringLiteral("K1ABC DE T3ST -12 JO22")}),
                            30000);
  QVERIFY(problem(window)->isHidden());
  // A line is listed as sent before its transmission is over, so wait for the end before the
  // window is destroyed.
  QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 30000);
}

void QuickLinesTest::aLineThatCannotGoOutSaysWhyAndSendsNothing() {
  // One line for each reason to refuse. The second is measured after its fields are filled in: 71
  // letters, a space, T3ST, a space and JO22 make 71 + 1 + 4 + 1 + 4 = 81, one over the limit. As
  // stored, with the field names, it would be 88.
  QSettings().setValue(
      settings_keys::kQuickLines,
      QStringList{QStringLiteral("{CALL} DE {MYCALL}"),
                  QString(71, QLatin1Char('A')) + QStringLiteral(" {MYCALL} {MYLOC}"),
                  QStringLiteral("QRZ {MYNAME}")});
  MainWindow window(WindowServices::standard(log.filePath(QStringLiteral("traffic.log"))));
  QVERIFY(window_test::showFocused(window));
  QTest::keyClick(&window, Qt::Key_F1);  // no station selected
  QVERIFY(problem(window)->isVisible());
  QCOMPARE(problem(window)->text(),
           QStringLiteral("F1 not sent: {CALL} is empty: select the station first."));
  QTest::keyClick(&window, Qt::Key_F2);
  QVERIFY(problem(window)->text().startsWith(QStringLiteral("F2 not sent: \"AAAA")));
  QVERIFY(problem(window)->text().endsWith(
      QStringLiteral("is 81 characters, over the 80 a message holds.")));
  // An unknown field stops the line; it is not sent with the braces in it.
  QTest::keyClick(&window, Qt::Key_F3);
  QVERIFY(problem(window)->text().contains(QStringLiteral("{MYNAME} is not a field")));
  QTest::keyClick(&window, Qt::Key_F4);  // no line there: nothing happens
  // The message about F3 is still there, which shows that F4 did not touch it.
  QVERIFY(problem(window)->text().startsWith(QStringLiteral("F3 ")));
  QCOMPARE(sentTexts(window), QStringList());
  QVERIFY(window_test::sendingAllowed(window));
  QVERIFY(!QFile::exists(log.filePath(QStringLiteral("traffic.log"))) ||
          QFile(log.filePath(QStringLiteral("traffic.log"))).size() == 0);
}

void QuickLinesTest::storedLinesMakeTheButtons() {
  MainWindow window(WindowServices::standard(log.filePath(QStringLiteral("traffic.log"))));
  QVERIFY(window_test::showFocused(window));
  QStringList shown;
  // A button exists for every possible line, and those without a line are hidden. The tooltip
  // shows the line as stored, with its fields not filled in.
  for (int i = 1; i <= kQuickLineCount; ++i) {
    auto *button = window.findChild<QPushButton *>(QStringLiteral("quickLineButton%1").arg(i));
    if (button->isVisible()) shown << button->toolTip();
  }
  QCOMPARE(shown.size(), defaultQuickLines().size());
  QCOMPARE(shown.first(), QStringLiteral("F1: CQ CQ DE {MYCALL} {MYLOC} K"));
  // Lines changed in the settings show once the dialog is accepted; an empty
  // one has no button.
  QSettings().setValue(settings_keys::kQuickLines,
                       QStringList{QStringLiteral("CQ"), QString(), QStringLiteral("73")});
  // openSettingsDialog() returns only when the dialog is closed, so a timer started beforehand
  // presses OK from inside the dialog's event loop. It tries again every 20 ms until the dialog is
  // up.
  QTimer accept;
  accept.setInterval(20);
  connect(&accept, &QTimer::timeout, [] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
      dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  });
  accept.start();
  window.openSettingsDialog();
  // Looks a button up by its number, which is also the number of its F key. The empty second line
  // keeps its place, so "73" stays on F3 and does not move up to F2.
  auto button = [&window](int n) {
    return window.findChild<QPushButton *>(QStringLiteral("quickLineButton%1").arg(n));
  };
  QCOMPARE(button(1)->toolTip(), QStringLiteral("F1: CQ"));
  QVERIFY(button(1)->isVisible());
  QVERIFY(!button(2)->isVisible());
  QCOMPARE(button(3)->toolTip(), QStringLiteral("F3: 73"));
  QVERIFY(!button(4)->isVisible());
}

QTEST_MAIN(QuickLinesTest)
#include "tst_quick_lines.moc"
