// The chat window on the offscreen platform: bubble placement, colours and
// widths, plain-text display, following the newest message, File -> Quit.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/chat/chat_bubble.h"
#include "app/receive/frequency_scale.h"
#include "app/receive/spectrum_widget.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"

namespace {

QScrollArea *chatArea(MainWindow &window) { return window.findChild<QScrollArea *>(); }

QList<ChatBubble *> bubbles(MainWindow &window) {
  QList<ChatBubble *> found = chatArea(window)->widget()->findChildren<ChatBubble *>();
  std::sort(found.begin(), found.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
  return found;
}

QLabel *labelOf(ChatBubble *bubble) { return bubble->findChild<QLabel *>(); }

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
  void waterfallShowsItsNewestLinesTwoAPixel();
  void bubbleSideAndColours_data();
  void bubbleSideAndColours();
  void bubbleWidthFollowsViewport_data();
  void bubbleWidthFollowsViewport();
  void markupIsShownAsText();
  void bubblesStackFromTheTop();
  void newestMessageComesIntoViewAfterScrollingUp_data();
  void newestMessageComesIntoViewAfterScrollingUp();
  void quitEndsTheEventLoop();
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
  window.addMessage(QStringLiteral("CQ DE T3ST"), isSent);
  // The desktop turns dark while the window is open: bubble and chat follow.
  if (dark) QApplication::setPalette(window_test::darkPalette());
  QApplication::processEvents();

  const QList<ChatBubble *> shown = bubbles(window);
  QCOMPARE(shown.size(), 1);
  QLabel *label = labelOf(shown[0]);
  const QRect inView(label->mapTo(chatArea(window)->viewport(), QPoint(0, 0)), label->size());
  const int viewWidth = chatArea(window)->viewport()->width();
  if (isSent) {
    QCOMPARE(viewWidth - 1 - inView.right(), 4 + 8);  // container and bubble margins
    QVERIFY(inView.left() > viewWidth / 2);
  } else {
    QCOMPARE(inView.left(), 4 + 8);
    QVERIFY(inView.right() < viewWidth / 2);
  }

  const QImage picture = label->grab().toImage();
  QCOMPARE(picture.pixelColor(picture.width() / 2, 2).rgb(), background.rgb());
  QVERIFY2(pixelsNear(picture, textColour) > 20, "no text drawn in the text colour");
  // The chat behind the bubbles follows the palette too.
  const QImage view = chatArea(window)->viewport()->grab().toImage();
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
  window.addMessage(QStringLiteral("FIRST"), true);
  QWidget *viewport = chatArea(window)->viewport();

  // The window cannot be made narrower than its input bar, so narrow views
  // are set on the viewport directly; wide ones go through a real resize.
  window.resize(viewportWidth + window.width() - viewport->width(), window.height());
  QApplication::processEvents();
  if (viewport->width() != viewportWidth) {
    viewport->resize(viewportWidth, viewport->height());
    window.updateBubbleWidths();
  }
  QCOMPARE(viewport->width(), viewportWidth);

  window.addMessage(QStringLiteral("SECOND"), false);
  for (ChatBubble *bubble : bubbles(window)) QCOMPARE(labelOf(bubble)->maximumWidth(), labelLimit);
}

void TestMainWindow::markupIsShownAsText() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QString text = QStringLiteral("<b>BOLD</b> &amp; <i>X</i>");
  window.addMessage(text, false);
  QLabel *label = labelOf(bubbles(window).value(0));
  QVERIFY(label);
  QCOMPARE(label->textFormat(), Qt::PlainText);
  QCOMPARE(label->text(), text);
}

void TestMainWindow::bubblesStackFromTheTop() {
  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  const QStringList texts{QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("THREE")};
  for (int i = 0; i < texts.size(); ++i) window.addMessage(texts[i], i % 2 == 0);
  QApplication::processEvents();

  // The waterfall strip is the top row, the chat view below it with only
  // the frequency scale and the splitter's handle between them.
  auto *spectrum = window.findChild<SpectrumWidget *>();
  QVERIFY(spectrum);
  QWidget *central = window.centralWidget();
  QCOMPARE(spectrum->mapTo(central, QPoint(0, 0)).y(), 0);
  const int gap = chatArea(window)->mapTo(central, QPoint(0, 0)).y() -
                  spectrum->mapTo(central, QPoint(0, spectrum->height())).y();
  QVERIFY2(gap >= FrequencyScale::kHeight && gap <= FrequencyScale::kHeight + 10,
           qPrintable(QString::number(gap)));

  const QList<ChatBubble *> shown = bubbles(window);
  QCOMPARE(shown.size(), texts.size());
  QCOMPARE(shown[0]->y(), 8);  // the container's top margin, nothing above
  for (int i = 0; i < shown.size(); ++i) {
    QCOMPARE(labelOf(shown[i])->text(), texts[i]);
    if (i > 0)
      QCOMPARE(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1 + 4);  // layout spacing
  }
}

void TestMainWindow::newestMessageComesIntoViewAfterScrollingUp_data() {
  QTest::addColumn<bool>("isSent");
  QTest::newRow("sent") << true;
  QTest::newRow("received") << false;
}

void TestMainWindow::newestMessageComesIntoViewAfterScrollingUp() {
  QFETCH(bool, isSent);

  MainWindow window(WindowServices::standard());
  showAndSettle(window);
  QScrollBar *bar = chatArea(window)->verticalScrollBar();
  for (int i = 0; i < 30; ++i) window.addMessage(QStringLiteral("MESSAGE %1").arg(i), i % 2 == 0);
  QTRY_VERIFY(bar->maximum() > 0);
  QTRY_COMPARE(bar->value(), bar->maximum());

  bar->setValue(0);  // the user reads back
  const int rangeBefore = bar->maximum();
  window.addMessage(QStringLiteral("NEWEST"), isSent);
  QTRY_VERIFY(bar->maximum() > rangeBefore);  // the new bubble has been laid out
  QCOMPARE(bar->value(), bar->maximum());

  ChatBubble *newest = bubbles(window).last();
  QCOMPARE(labelOf(newest)->text(), QStringLiteral("NEWEST"));
  QWidget *viewport = chatArea(window)->viewport();
  const QRect inView(newest->mapTo(viewport, QPoint(0, 0)), newest->size());
  QVERIFY2(viewport->rect().contains(inView), "newest bubble is not fully in view");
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

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
