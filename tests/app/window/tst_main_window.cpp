// The chat window on the offscreen platform: bubble placement, colours and
// widths, plain-text display, following the newest message and reading back,
// the find bar, File -> Quit.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdint>

#include "app/chat/chat_find_bar.h"
#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/chat/conversation.h"
#include "app/receive/frequency_scale.h"
#include "app/receive/spectrum_widget.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

namespace {

using window_test::chatView;
using window_test::menuAction;
using window_test::shownMessages;

// The message font's width of `text` on one line.
int textWidth(MainWindow &window, const QString &text) {
  QFont font = chatView(window)->font();
  font.setPixelSize(14);
  return QFontMetrics(font).horizontalAdvance(text);
}

QPushButton *newMessagesButton(MainWindow &window) {
  return chatView(window)->findChild<QPushButton *>(QStringLiteral("newMessagesButton"));
}

const QString kLongText = QStringLiteral(
    "CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL UR RST 599 599 HR NAME IS TEST");

// Number of label pixels within a few steps of the colour.
int pixelsNear(const QImage &image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
          std::abs(c.blue() - colour.blue()) < 24)
        ++count;
    }
  return count;
}

void showAndSettle(MainWindow &window) {
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  // The program's names and a store of each test function's own: a window
  // with settings it cannot read says so in a box, which would take the keys.
  void initTestCase() { fixture.start(test_services::StationFixture::kNone); }
  void init() { fixture.freshSendingStore(); }
  void waterfallShowsItsNewestLinesTwoAPixel();
  void bubbleSideAndColours_data();
  void bubbleSideAndColours();
  void bubbleWidthFollowsViewport_data();
  void bubbleWidthFollowsViewport();
  void markupIsShownAsText();
  void bubblesStackFromTheTop();
  void readingBackIsNotPulledDown();
  void scrollBarShowsWhereTheViewIs();
  void ownMessageBringsTheViewDown();
  void messagesKeepTheOrderTheyBegan();
  void findBarStepsThroughMatches();
  void quitEndsTheEventLoop();
  void clearSpotIsTheGapOfTheBandHeard();

 private:
  test_services::StationFixture fixture;
};

void TestMainWindow::waterfallShowsItsNewestLinesTwoAPixel() {
  SpectrumWidget widget(static_cast<int>(varq::kSearchLowHz), static_cast<int>(varq::kSearchHighHz),
                        nullptr);
  widget.resize(200, 100);  // room for the newest 200 lines
  for (int i = 0; i < 250; ++i) widget.setMagnitudesDb(QList<float>(10, -20.0f));
  for (int i = 0; i < 150; ++i) widget.setMagnitudesDb(QList<float>(10, -55.0f));
  QImage image(widget.size(), QImage::Format_RGB32);
  widget.render(&image);
  const QColor newest = image.pixelColor(20, 10);  // lines 0..150: -55 dB
  const QColor older = image.pixelColor(20, 90);   // lines 150..200: -20 dB
  QVERIFY2(std::abs(newest.green() - 144) < 8, qPrintable(newest.name()));
  QVERIFY2(std::abs(older.red() - 235) < 8, qPrintable(older.name()));
}

void TestMainWindow::bubbleSideAndColours_data() {
  QTest::addColumn<bool>("isSent");
  QTest::addColumn<bool>("dark");
  QTest::addColumn<QColor>("background");
  QTest::addColumn<QColor>("textColour");
  QTest::newRow("sent") << true << false << QColor("#0b93f6") << QColor("#ffffff");
  QTest::newRow("received") << false << false << QColor("#e5e5ea") << QColor("#000000");
  // A dark desktop: sent stays blue, received a dark grey, both with light text.
  QTest::newRow("sent, dark") << true << true << QColor("#0b93f6") << QColor("#ffffff");
  QTest::newRow("received, dark") << false << true << QColor("#3a3a3c") << QColor("#f2f2f7");
}

void TestMainWindow::bubbleSideAndColours() {
  QFETCH(bool, isSent);
  QFETCH(bool, dark);
  QFETCH(QColor, background);
  QFETCH(QColor, textColour);

  const QPalette original = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  window.conversation()->addMessage(QStringLiteral("CQ DE T3ST"), isSent);
  // The desktop turns dark while the window is open: bubble and chat follow.
  if (dark) QApplication::setPalette(window_test::darkPalette());
  QApplication::processEvents();

  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), 1);
  QCOMPARE(shown[0].sent, isSent);
  const QRect bubble = shown[0].geometry.bubble;
  QWidget *viewport = chatView(window)->viewport();
  const int viewWidth = viewport->width();
  if (isSent) {
    QCOMPARE(viewWidth - 1 - bubble.right(), 4 + 8);  // view and row margins
    QVERIFY(bubble.left() > viewWidth / 2);
  } else {
    QCOMPARE(bubble.left(), 4 + 8);
    QVERIFY(bubble.right() < viewWidth / 2);
  }

  const QImage view = viewport->grab().toImage();
  QCOMPARE(view.pixelColor(bubble.center().x(), bubble.top() + 2).rgb(), background.rgb());
  QVERIFY2(pixelsNear(view.copy(shown[0].geometry.text), textColour) > 20,
           "no text drawn in the text colour");
  // The chat behind the bubbles follows the palette too.
  QCOMPARE(view.pixelColor(view.width() / 2, view.height() - 2).rgb(),
           QApplication::palette().color(QPalette::Base).rgb());
}

void TestMainWindow::bubbleWidthFollowsViewport_data() {
  QTest::addColumn<int>("viewportWidth");
  QTest::addColumn<int>("labelLimit");
  QTest::newRow("400 px") << 400 << 280;
  QTest::newRow("144 px") << 144 << 100;
  QTest::newRow("90 px") << 90 << 100;
}

void TestMainWindow::bubbleWidthFollowsViewport() {
  QFETCH(int, viewportWidth);
  QFETCH(int, labelLimit);

  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  window.conversation()->addMessage(kLongText, true);
  ChatView *view = chatView(window);

  // The window cannot be made narrower than its input bar, so narrow views
  // are set on the chat view directly; wide ones go through a real resize.
  window.resize(viewportWidth + window.width() - view->viewport()->width(), window.height());
  QApplication::processEvents();
  if (view->viewport()->width() != viewportWidth)
    view->resize(viewportWidth + view->width() - view->viewport()->width(), view->height());
  QCOMPARE(view->viewport()->width(), viewportWidth);

  // A long message takes the whole limit and wraps in it, the one laid out
  // before the resize and the one after alike.
  window.conversation()->addMessage(kLongText, false);
  for (const auto &message : shownMessages(window)) {
    QCOMPARE(message.geometry.bubble.width(), labelLimit);
    QVERIFY(message.geometry.text.height() > 2 * QFontMetrics(view->font()).height());
  }
}

void TestMainWindow::markupIsShownAsText() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QString text = QStringLiteral("<b>BOLD</b> &amp; <i>X</i>");
  window.conversation()->addMessage(text, false);
  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), 1);
  QCOMPARE(shown[0].text, text);
  // As wide as the characters themselves, tags and all: not "BOLD & X".
  QVERIFY(std::abs(shown[0].geometry.text.width() - textWidth(window, text)) <= 2);
}

void TestMainWindow::bubblesStackFromTheTop() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QStringList texts{QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("THREE")};
  for (int i = 0; i < texts.size(); ++i) window.conversation()->addMessage(texts[i], i % 2 == 0);
  QApplication::processEvents();

  // The waterfall strip is the top row, the chat view below it with only
  // the frequency scale and the splitter's handle between them.
  auto *spectrum = window.findChild<SpectrumWidget *>();
  QVERIFY(spectrum);
  QWidget *central = window.centralWidget();
  QCOMPARE(spectrum->mapTo(central, QPoint(0, 0)).y(), 0);
  const int gap = chatView(window)->mapTo(central, QPoint(0, 0)).y() -
                  spectrum->mapTo(central, QPoint(0, spectrum->height())).y();
  QVERIFY2(gap >= FrequencyScale::kHeight && gap <= FrequencyScale::kHeight + 10,
           qPrintable(QString::number(gap)));

  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), texts.size());
  QCOMPARE(shown[0].geometry.bubble.top(),
           8 + 2);  // the view's and the row's margins, nothing above
  for (int i = 0; i < shown.size(); ++i) {
    QCOMPARE(shown[i].text, texts[i]);
    if (i > 0)  // the row margins below and above, and the spacing between rows
      QCOMPARE(shown[i].geometry.bubble.top(),
               shown[i - 1].geometry.bubble.bottom() + 1 + 2 + 4 + 2);
  }
}

void TestMainWindow::readingBackIsNotPulledDown() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  ChatView *view = chatView(window);
  QScrollBar *bar = view->verticalScrollBar();
  const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-200);
  for (int i = 0; i < 30; ++i)
    window.conversation()->addMessage(QStringLiteral("MESSAGE %1").arg(i), i % 2 == 0, {},
                                      t0.addSecs(3 * i));
  QApplication::processEvents();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());  // at the bottom, the view follows the newest
  QVERIFY(!newMessagesButton(window)->isVisible());

  bar->setValue(bar->maximum() / 2);  // the operator reads back
  const ChatModel *model = view->model();
  const auto inSight = [&] {
    int y = view->viewport()->height() / 2;
    while (view->rowAt(y) < 0) ++y;  // past the spacing between two rows
    const int row = view->rowAt(y);
    return std::pair(model->at(row).text, view->rowGeometry(row).bubble.top());
  };
  const auto before = inSight();
  QVERIFY(before.first.startsWith(QStringLiteral("MESSAGE")));
  window.conversation()->addMessage(QStringLiteral("NEWER"), false, {}, t0.addSecs(3 * 30));
  // Began more than a frame before message 2's start: it goes above message 2,
  // above the rows in sight, and they stay where they are all the same.
  window.conversation()->addMessage(QStringLiteral("LATE"), false, {}, t0.addSecs(3));
  QApplication::processEvents();
  QCOMPARE(model->at(2).text, QStringLiteral("LATE"));
  QCOMPARE(inSight(), before);
  QPushButton *button = newMessagesButton(window);
  QVERIFY(button->isVisible());
  QCOMPARE(button->text(), QStringLiteral("2 new \u2193"));

  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(bar->value(), bar->maximum());
  QVERIFY(!button->isVisible());
  const auto shown = shownMessages(window);
  QCOMPARE(shown.last().text, QStringLiteral("NEWER"));
  QVERIFY2(view->viewport()->rect().contains(shown.last().geometry.bubble),
           "newest bubble is not fully in view");

  // Back at the bottom the view follows again.
  window.conversation()->addMessage(QStringLiteral("NEWEST"), false);
  QApplication::processEvents();
  QCOMPARE(bar->value(), bar->maximum());
  QVERIFY(!button->isVisible());
}

// The view repaints its scroll bar only where the handle moved: what the
// window shows of the bar must be the bar painted afresh, as messages arrive
// at the bottom, while reading back and after a resize.
void TestMainWindow::scrollBarShowsWhereTheViewIs() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  ChatView *view = chatView(window);
  QScrollBar *bar = view->verticalScrollBar();
  const auto shownAsPainted = [&] {
    const QRect place(bar->mapTo(&window, QPoint(0, 0)), bar->size());
    const QImage shown = window.screen()
                             ->grabWindow(window.winId())
                             .copy(place)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return shown == bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto addAndCompare = [&](int count, int step) {
    for (int i = 0; i < count; ++i) {
      window.conversation()->addMessage(
          i % 9 == 0 ? kLongText : QStringLiteral("MESSAGE %1").arg(i), i % 3 == 0);
      QApplication::processEvents();
      if (bar->isVisible() && !shownAsPainted())
        return QStringLiteral("step %1, message %2: the bar shown is not the bar now")
            .arg(step)
            .arg(i);
    }
    return QString();
  };
  // From no bar at all to a handle at its smallest.
  QCOMPARE(addAndCompare(400, 1), QString());
  QVERIFY(bar->isVisible());
  bar->setValue(bar->maximum() / 3);  // reading back: the handle moves up as messages come
  QCOMPARE(addAndCompare(60, 2), QString());
  window.resize(window.width() - 40, window.height());
  QCOMPARE(addAndCompare(20, 3), QString());
  view->scrollToBottom();
  QCOMPARE(addAndCompare(40, 4), QString());
}

void TestMainWindow::ownMessageBringsTheViewDown() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  QScrollBar *bar = chatView(window)->verticalScrollBar();
  for (int i = 0; i < 30; ++i)
    window.conversation()->addMessage(QStringLiteral("MESSAGE %1").arg(i), false);
  bar->setValue(0);
  window.conversation()->addMessage(QStringLiteral("MINE"), true);
  QApplication::processEvents();
  QCOMPARE(bar->value(), bar->maximum());
  QVERIFY(!newMessagesButton(window)->isVisible());
  const auto shown = shownMessages(window);
  QVERIFY(chatView(window)->viewport()->rect().contains(shown.last().geometry.bubble));
}

void TestMainWindow::messagesKeepTheOrderTheyBegan() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QDateTime t0 = QDateTime::currentDateTimeUtc();
  window.conversation()->addMessage(QStringLiteral("A"), false, {}, t0);
  window.conversation()->addMessage(QStringLiteral("B"), false, {}, t0.addMSecs(3000));
  window.conversation()->addMessage(QStringLiteral("C"), false, {}, t0.addMSecs(6000));
  // Decoded after C: began more than a frame (1.888 s) before B and C, not before A.
  window.conversation()->addMessage(QStringLiteral("D"), false, {}, t0.addMSecs(1000));
  window.conversation()->addMessage(QStringLiteral("E"), false, {},
                                    t0.addMSecs(6000 - 1000));    // within a frame
  window.conversation()->addMessage(QStringLiteral("F"), false);  // start unknown: at the bottom
  QStringList order;
  for (const auto &m : shownMessages(window)) order << m.text;
  QCOMPARE(order, (QStringList{"A", "D", "B", "C", "E", "F"}));
}

void TestMainWindow::findBarStepsThroughMatches() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QStringList texts{"CQ 0A1BC FN42", "0Z9UX DE 0K0ST", "CQ 0K0ST JO22", "QRZ?",
                          "0K0ST 0A1BC RR73"};
  for (const QString &t : texts) window.conversation()->addMessage(t, false);
  for (int i = 0; i < 40; ++i)
    window.conversation()->addMessage(QStringLiteral("FILLER %1").arg(i), true);
  ChatView *view = chatView(window);
  auto *bar = window.findChild<ChatFindBar *>();
  QVERIFY(!bar->isVisible());
  QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("messageEdit")), Qt::Key_F,
                  Qt::ControlModifier);
  QVERIFY(bar->isVisible());
  auto *field = bar->findChild<QLineEdit *>(QStringLiteral("findField"));
  QVERIFY(field->hasFocus());

  QTest::keyClicks(field, QStringLiteral("0k0st"));  // a callsign, in any case
  // The newest match first, in view, then older ones with Return, back with Shift+Return.
  const auto inView = [&](int row) {
    return view->viewport()->rect().contains(view->rowGeometry(row).bubble);
  };
  QCOMPARE(bar->countText(), QStringLiteral("3 of 3"));
  QVERIFY(inView(4));
  QTest::keyClick(field, Qt::Key_Return);
  QCOMPARE(bar->countText(), QStringLiteral("2 of 3"));
  QVERIFY(inView(2));
  QTest::keyClick(field, Qt::Key_Return);
  QTest::keyClick(field, Qt::Key_Return);  // no older match: stays on the oldest
  QCOMPARE(bar->countText(), QStringLiteral("1 of 3"));
  QVERIFY(inView(1));
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  QCOMPARE(bar->countText(), QStringLiteral("2 of 3"));

  // A match arriving is counted, and one placed above the match shown
  // (it began earlier) moves that match down the count.
  window.conversation()->addMessage(QStringLiteral("0K0ST 73"), false);
  QCOMPARE(bar->countText(), QStringLiteral("2 of 4"));
  const QDateTime t0 = QDateTime::currentDateTimeUtc();
  window.conversation()->addMessage(QStringLiteral("0K0ST EARLY"), false, {}, t0);
  window.conversation()->addMessage(QStringLiteral("0K0ST LATE"), false, {}, t0.addSecs(10));
  field->setText(QStringLiteral("0K0ST"));
  QCOMPARE(bar->countText(), QStringLiteral("6 of 6"));
  window.conversation()->addMessage(QStringLiteral("0K0ST BETWEEN"), false, {}, t0.addSecs(3));
  QCOMPARE(bar->countText(), QStringLiteral("7 of 7"));
  QTest::keyClick(field, Qt::Key_Return);
  QCOMPARE(bar->countText(), QStringLiteral("6 of 7"));
  QCOMPARE(view->model()->at(view->model()->count() - 2).text, QStringLiteral("0K0ST BETWEEN"));
  QVERIFY(inView(view->model()->count() - 2));
  field->setText(QStringLiteral("NOBODY"));
  QCOMPARE(bar->countText(), QStringLiteral("No match"));
}

void TestMainWindow::quitEndsTheEventLoop() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  QAction *quit = nullptr;
  for (QAction *action : window.menuBar()->actions().value(0)->menu()->actions())
    if (action->text() == QStringLiteral("&Quit")) quit = action;
  QVERIFY(quit);

  QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
  QTimer::singleShot(0, quit, &QAction::trigger);
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });  // only if Quit did nothing
  QCOMPARE(QApplication::exec(), 0);
  QCOMPARE(aboutToQuit.count(), 1);
}

void TestMainWindow::clearSpotIsTheGapOfTheBandHeard() {
  // Two seconds of carriers every 10 Hz over the whole band but 1400 to
  // 1540 Hz, into the window's receiver as the capture hands it audio.
  MainWindow window(WindowServices::standard());
  constexpr int kRate = 12000;
  QByteArray audio;
  for (int n = 0; n < 2 * kRate; ++n) {
    double sample = 0.0;
    for (int hz = 1200; hz <= 1800; hz += 10)
      if (hz < 1400 || hz > 1540) sample += std::sin(2.0 * M_PI * hz * n / kRate);
    const auto value = static_cast<int16_t>(std::lround(sample * 400.0));
    audio.append(reinterpret_cast<const char *>(&value), sizeof value);
  }
  for (qsizetype at = 0; at < audio.size(); at += 960)
    window.receiver()->processCaptureBytes(
        QByteArrayView(audio.constData() + at, std::min<qsizetype>(960, audio.size() - at)));
  menuAction(window, QStringLiteral("&Transmit"), QStringLiteral("Find a &clear spot"))->trigger();
  // The whole signal, tone 0 to 94 Hz above it, in the gap.
  const int offset = window.transmitOffsetHz();
  QVERIFY2(offset >= 1400 && offset + 94 <= 1540, qPrintable(QString::number(offset)));
  QCOMPARE(window.findChild<QLabel *>(QStringLiteral("transmitOffsetLabel"))->text(),
           QStringLiteral("TX %1 Hz").arg(offset));
  QCOMPARE(QSettings().value(settings_keys::kTransmitOffsetHz).toInt(), offset);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
