// The first start in the real window: with no callsign a line over the input
// bar says what to do and opens the settings; a Send with no callsign asks for
// one and sends nothing; a Send with no rig to key the transmitter says so and
// asks once whether to send by VOX, keeping the answer (a No sends nothing).

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "station/settings_dialog.h"
#include "support/station_fixture.h"

using test_services::StationFixture;
using window_test::messageEdit;
using window_test::sendButton;
using window_test::sentTexts;
using window_test::shownMessages;

namespace {

// Each modal box or dialog that opens, handed to `answer` (which must close
// it), noted by its class, object name and text.
class ModalAnswerer {
 public:
  // Polls every 20 ms, because a modal box runs an event loop of its own: the call that opened it
  // does not return until the box is closed, so the test body cannot answer it. The timer still
  // ticks inside that loop. Build the answerer before the step that opens the box.
  explicit ModalAnswerer(std::function<void(QWidget *)> answer) : answer(std::move(answer)) {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      // The same box can still be the active one at the next tick, so each is noted and answered
      // once only.
      if (!modal || modal == last) return;
      last = modal;
      const auto *box = qobject_cast<QMessageBox *>(modal);
      // Noted before it is answered, while the text can still be read. A message box gives
      // "QMessageBox voxQuestion: No rig...", any other dialog has nothing after the colon. One
      // arg() call with all three values leaves a "%1" inside a box's text alone.
      seen.append(QStringLiteral("%1 %2: %3")
                      .arg(QString::fromLatin1(modal->metaObject()->className()),
                           modal->objectName(), box ? box->text() : QString()));
      // The plain name would mean the constructor's parameter, which is moved from and not
      // captured here.
      this->answer(modal);
    });
    timer.start();
  }
  QStringList seen;

 private:
  std::function<void(QWidget *)> answer;
  QTimer timer;
  // Turns null when the box is destroyed, so a later box that happens to get the same address is
  // still answered.
  QPointer<QWidget> last;
};

// Compares labels without the "&" of their shortcut key, so the caller passes the text as the user
// reads it. text() returns a copy, so the button keeps its label.
void clickButton(QWidget *box, const QString &text) {
  for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
    if (button->text().remove(QLatin1Char('&')) == text) {
      button->click();
      return;
    }
  QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}

}  // namespace

class FirstStartTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(StationFixture::kAudio); }
  // Runs before every test function and every data row. Without a new store the VOX answer of the
  // Yes row would still be there in the No row, and the question would not come up. The log
  // directory lasts for the whole run, so the file in it has to be deleted here.
  void init() {
    services.freshStore();
    QFile::remove(log.filePath(QStringLiteral("traffic.log")));
  }

  void noCallsignSaysWhatToDoAndOpensSettings();
  void sendWithNoCallsignAsksForOneAndSendsNothing_data();
  void sendWithNoCallsignAsksForOneAndSendsNothing();
  void sendWithNoRigAsksOnceAboutVox_data();
  void sendWithNoRigAsksOnceAboutVox();
  void aRigOrAChosenVoxIsNotAskedAbout_data();
  void aRigOrAChosenVoxIsNotAskedAbout();

 private:
  QString logPath() const { return log.filePath(QStringLiteral("traffic.log")); }

  StationFixture services;
  QTemporaryDir log;
};

void FirstStartTest::noCallsignSaysWhatToDoAndOpensSettings() {
  // One window at a time: the decoder is the process's one receiver.
  auto window = std::make_unique<MainWindow>(WindowServices::standard(logPath()));
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  auto *banner = window->findChild<QWidget *>(QStringLiteral("setupBanner"));
  QVERIFY(banner && banner->isVisible());
  QVERIFY(banner->findChild<QLabel *>()->text().contains(QStringLiteral("Set your callsign")));

  // The button opens the settings; a callsign stored there takes the line away.
  ModalAnswerer answerer([](QWidget *modal) {
    auto *dialog = qobject_cast<SettingsDialog *>(modal);
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("callsignEdit"))
        ->setText(QStringLiteral("k1abc"));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  });
  // Comes back only once the answerer has accepted the dialog, so the checks below need no
  // waiting.
  banner->findChild<QPushButton *>(QStringLiteral("setupSettingsButton"))->click();
  QCOMPARE(answerer.seen.size(), 1);
  // Typed in small letters above, stored in capitals.
  QCOMPARE(storedCallsign(), QStringLiteral("K1ABC"));
  QVERIFY(!banner->isVisible());
  window.reset();

  // A window started with a callsign has no such line.
  MainWindow again(WindowServices::standard(logPath()));
  again.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again));
  // The line's widget exists in this window too and is only hidden, so the test looks at its
  // visibility, not at whether it is found.
  QVERIFY(!again.findChild<QWidget *>(QStringLiteral("setupBanner"))->isVisible());
}

// The value is the label clickButton() looks for, and it also decides how many boxes the test
// expects.
void FirstStartTest::sendWithNoCallsignAsksForOneAndSendsNothing_data() {
  QTest::addColumn<QString>("answer");
  QTest::newRow("Cancel") << QStringLiteral("Cancel");
  QTest::newRow("Open Settings") << QStringLiteral("Open Settings");
}

void FirstStartTest::sendWithNoCallsignAsksForOneAndSendsNothing() {
  QFETCH(QString, answer);
  // With VOX already chosen the question about the rig stays away, and the missing callsign is the
  // one thing that stops the Send.
  test_services::storeTransceiverValue(settings_keys::kSendByVox, true);
  MainWindow window(WindowServices::standard(logPath()));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  ModalAnswerer answerer([answer](QWidget *modal) {
    // The settings are left without a change, so the callsign is still missing when the checks
    // run.
    if (qobject_cast<SettingsDialog *>(modal)) {
      static_cast<QDialog *>(modal)->reject();
      return;
    }
    clickButton(modal, answer);
  });
  window_test::typeAndSend(window, QStringLiteral("cq de k1abc"));
  // value(0) gives an empty string if no box came up, which fails the comparison instead of
  // reading past the end of the list.
  QCOMPARE(answerer.seen.value(0),
           QStringLiteral("QMessageBox callsignNeeded: Nothing was sent: set your callsign first. "
                          "Amateur-radio rules require every transmission to identify your "
                          "station."));
  // Cancel ends with the message box alone; Open Settings adds the dialog that its button opens.
  QCOMPARE(answerer.seen.size(), answer == QStringLiteral("Open Settings") ? 2 : 1);
  if (answerer.seen.size() == 2)
    QVERIFY(answerer.seen[1].startsWith(QStringLiteral("SettingsDialog")));
  QCOMPARE(sentTexts(window), QStringList());
  QCOMPARE(messageEdit(window)->text(), QStringLiteral("cq de k1abc"));  // kept, to send once set
  // The refused Send must not leave the window as if a transmission were running.
  QVERIFY(window_test::sendingAllowed(window));
  // A window may create its log without writing to it, so an empty file passes as well as none.
  QVERIFY(!QFile::exists(logPath()) || QFile(logPath()).size() == 0);
}

void FirstStartTest::sendWithNoRigAsksOnceAboutVox_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes") << true;
  QTest::newRow("No") << false;
}

void FirstStartTest::sendWithNoRigAsksOnceAboutVox() {
  REQUIRE_AUDIO(services);
  QFETCH(bool, yes);
  // Stored before the window is built and anything is sent, so that the callsign box does not come
  // first.
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("T3ST"));
  MainWindow window(WindowServices::standard(logPath()));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Only the VOX question gets the row's answer. The other box expected, the notice at the second
  // Send of the No row, has just an OK to press.
  ModalAnswerer answerer([yes](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    QVERIFY(box);
    if (box->objectName() == QStringLiteral("voxQuestion"))
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    else
      box->button(QMessageBox::Ok)->click();
  });
  // The second line shows that the answer is remembered. In the Yes row the wait also lets the
  // first transmission end before the next Send.
  for (const QString &line : {QStringLiteral("CQ"), QStringLiteral("QRZ")}) {
    window_test::typeAndSend(window, line);
    QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 20000);  // 1 frame, then 200 ms
  }
  // A No is stored as false, which differs from no value at all, the state in which the question
  // is asked.
  QCOMPARE(storedSendByVox(), std::optional<bool>(yes));
  if (yes) {
    // Asked once; both lines went out.
    QCOMPARE(answerer.seen,
             QStringList{QStringLiteral(
                 "QMessageBox voxQuestion: No rig is set up, so Tallivo will not key the "
                 "transmitter: the message goes on the air only if the rig transmits on VOX. "
                 "Send by VOX?")});
    // The extra parentheses keep the macro from taking the comma inside the braces as one between
    // its arguments.
    QCOMPARE(sentTexts(window), (QStringList{QStringLiteral("CQ"), QStringLiteral("QRZ")}));
  } else {
    // Asked once; the second Send is told why nothing goes out, and nothing did.
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(answerer.seen[0].startsWith(QStringLiteral("QMessageBox voxQuestion: ")));
    QVERIFY2(answerer.seen[1].contains(QStringLiteral("Nothing was sent: no rig is set up")),
             qPrintable(answerer.seen[1]));
    QCOMPARE(sentTexts(window), QStringList());
    // The input bar holds the second line, the last one refused.
    QCOMPARE(messageEdit(window)->text(), QStringLiteral("QRZ"));
  }
}

// Each row stores one of the two settings and leaves the other out; an empty string means it is
// not stored.
void FirstStartTest::aRigOrAChosenVoxIsNotAskedAbout_data() {
  QTest::addColumn<QString>("rigModel");  // empty: none stored
  QTest::addColumn<QString>("pttMethod");
  QTest::newRow("model None") << QStringLiteral("0") << QString();
  QTest::newRow("keying None") << QString() << QStringLiteral("None");
}

void FirstStartTest::aRigOrAChosenVoxIsNotAskedAbout() {
  REQUIRE_AUDIO(services);
  QFETCH(QString, rigModel);
  QFETCH(QString, pttMethod);
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("T3ST"));
  // Tests the string and not the number: "0" is not empty, so model 0 is really stored, as a
  // choice that differs from no model.
  if (!rigModel.isEmpty())
    test_services::storeTransceiverValue(settings_keys::kRigModel, rigModel.toInt());
  if (!pttMethod.isEmpty())
    test_services::storeTransceiverValue(settings_keys::kPttMethod, pttMethod);
  MainWindow window(WindowServices::standard(logPath()));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window_test::ModalWatcher watcher;
  window_test::typeAndSend(window, QStringLiteral("CQ"));
  QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 20000);
  // Any box with a text fails the test and shows that text as the reason.
  for (const auto &seen : watcher.seen) QVERIFY2(seen.text.isEmpty(), qPrintable(seen.text));
  QCOMPARE(sentTexts(window), QStringList{QStringLiteral("CQ")});
  // Sending without the question must not write an answer to it either.
  QCOMPARE(storedSendByVox(), std::nullopt);
}

QTEST_MAIN(FirstStartTest)
#include "tst_first_start.moc"
