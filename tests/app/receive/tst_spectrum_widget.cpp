// The waterfall strip: colour scale, history, marker, Shift-click.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "app/receive/spectrum_widget.h"

namespace {

// At 300 px the bands used below give round scales: 1400-1700 Hz is 1 Hz a pixel, 1200-1800 Hz is
// 2 Hz a pixel.
constexpr int kWidth = 300;
constexpr int kHopMs = 40;  // 480 samples at 12 kHz

// One pixel row per history line.
QImage render(SpectrumWidget &widget) {
  // With the height equal to kHistoryRows, image row y is history line y, which lets the tests
  // probe lines by row number.
  widget.resize(kWidth, SpectrumWidget::kHistoryRows);
  QImage image(widget.size(), QImage::Format_RGB32);
  // This runs the widget's paintEvent directly, so on a CountingSpectrum each call also adds to
  // `paints`.
  widget.render(&image);
  return image;
}

// Columns holding any pixel other than the background colour.
QList<int> markedColumns(const QImage &image) {
  // The comparison is exact and this is also the colour of the scale's bottom, so a line of very
  // weak bins counts as unmarked too.
  const QRgb background = qRgb(8, 10, 30);
  QList<int> columns;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != background) {
        columns.append(x);
        // One hit is enough: each column is listed once, in ascending order, so first() and last()
        // are the left and right edges.
        break;
      }
  return columns;
}

// Smooth scaling of the picture may blend a channel by a step.
bool closeTo(QColor actual, QColor expected) {
  return std::abs(actual.red() - expected.red()) <= 2 &&
         std::abs(actual.green() - expected.green()) <= 2 &&
         std::abs(actual.blue() - expected.blue()) <= 2;
}

// Widget that counts the repaints it gets.
class CountingSpectrum : public SpectrumWidget {
 public:
  using SpectrumWidget::SpectrumWidget;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent *event) override {
    ++paints;
    SpectrumWidget::paintEvent(event);
  }
};

}  // namespace

// Qt Test runs a slot once for each row of the `_data` slot named after it. Each test builds its
// own widget, so none depends on another having run.
class TestSpectrumWidget : public QObject {
  Q_OBJECT

 private slots:
  void colourScale_data();
  void colourScale();
  void geometry();
  void newestLineOnTopAndHistoryAges();
  void emptyLineChangesNothing();
  void lengthChangeClearsHistory();
  void markerAtTransmitFrequency_data();
  void markerAtTransmitFrequency();
  void markerFollowsTheOffsetWithItsSignal();
  void onlyShiftClickPicksAnOffset();
};

// The rows at -140 and 10 dB expect the same colours as those at -90 and -20 dB: values off the
// scale are clamped to its ends.
void TestSpectrumWidget::colourScale_data() {
  QTest::addColumn<float>("db");
  QTest::addColumn<QColor>("expected");
  QTest::newRow("-90 dB") << -90.0f << QColor(8, 10, 30);
  QTest::newRow("below the scale") << -140.0f << QColor(8, 10, 30);
  QTest::newRow("-65.5 dB, on a stop") << -65.5f << QColor(20, 40, 170);
  QTest::newRow("-55 dB") << -55.0f << QColor(27, 144, 170);
  QTest::newRow("-40 dB") << -40.0f << QColor(194, 204, 64);
  QTest::newRow("-20 dB") << -20.0f << QColor(235, 40, 30);
  QTest::newRow("above the scale") << 10.0f << QColor(235, 40, 30);
}

void TestSpectrumWidget::colourScale() {
  QFETCH(float, db);
  QFETCH(QColor, expected);
  const QRgb colour = SpectrumWidget::colorForDb(db);
  // Alpha is checked on the raw value because QColor(QRgb) ignores it and makes the colour opaque,
  // which would hide a transparent result below.
  QCOMPARE(qAlpha(colour), 255);
  QCOMPARE(QColor(colour), expected);
}

void TestSpectrumWidget::geometry() {
  SpectrumWidget widget(static_cast<int>(varq::kSearchLowHz), static_cast<int>(varq::kSearchHighHz),
                        nullptr);
  QCOMPARE(widget.sizeHint(), QSize(200, 150));
  QCOMPARE(widget.minimumHeight(), 60);
  QVERIFY(widget.maximumHeight() > 1000);  // the user may make it taller
  // 30 s of lines at one per 40 ms.
  QCOMPARE(SpectrumWidget::kHistoryRows * kHopMs, 30000);
}

void TestSpectrumWidget::newestLineOnTopAndHistoryAges() {
  SpectrumWidget widget(1600, 1700, nullptr);  // no marker in this band
  QCOMPARE(markedColumns(render(widget)), QList<int>{});

  // Every bin of a line has the same value, so the middle column shows that value wherever the bin
  // edges fall.
  widget.setMagnitudesDb(QList<float>(10, -20.0f));
  widget.setMagnitudesDb(QList<float>(10, -55.0f));
  const QImage image = render(widget);
  const QColor top = image.pixelColor(kWidth / 2, 0);
  const QColor second = image.pixelColor(kWidth / 2, 1);
  const QColor bottom = image.pixelColor(kWidth / 2, image.height() - 1);
  QVERIFY2(closeTo(top, QColor(27, 144, 170)), qPrintable(top.name()));       // newest line
  QVERIFY2(closeTo(second, QColor(235, 40, 30)), qPrintable(second.name()));  // the line before
  QVERIFY2(closeTo(bottom, QColor(8, 10, 30)), qPrintable(bottom.name()));    // no history yet
}

void TestSpectrumWidget::emptyLineChangesNothing() {
  CountingSpectrum widget(1600, 1700, nullptr);
  widget.resize(kWidth, SpectrumWidget::kHistoryRows);
  // The widget has to be on screen, since a hidden one gets no repaints and the count would prove
  // nothing.
  widget.show();
  QVERIFY(QTest::qWaitForWindowExposed(&widget));
  widget.setMagnitudesDb(QList<float>(10, -40.0f));
  QTest::qWait(50);  // let every pending repaint happen
  const QImage before = render(widget);
  // Read after render(), which itself paints once; for the same reason the count is compared below
  // before the next render().
  const int paints = widget.paints;

  widget.setMagnitudesDb({});
  QTest::qWait(50);
  QCOMPARE(widget.paints, paints);
  QCOMPARE(render(widget), before);

  // The same wait does see the repaint that a real line schedules.
  const int rendered = widget.paints;
  widget.setMagnitudesDb(QList<float>(10, -40.0f));
  QTRY_VERIFY(widget.paints > rendered);
}

void TestSpectrumWidget::lengthChangeClearsHistory() {
  SpectrumWidget widget(1600, 1700, nullptr);
  for (int i = 0; i < 5; ++i) widget.setMagnitudesDb(QList<float>(10, -20.0f));
  widget.setMagnitudesDb(QList<float>(12, -40.0f));
  const QImage image = render(widget);
  // Five old lines, if kept, would sit in rows 1 to 5, so y = 2 catches them; steps of 11 sample
  // the rest.
  for (int y = 2; y < image.height(); y += 11)
    QCOMPARE(image.pixelColor(kWidth / 2, y), QColor(8, 10, 30));
  QVERIFY(closeTo(image.pixelColor(kWidth / 2, 0), QColor(194, 204, 64)));
}

// The marker starts at 1500 Hz: (1500 - 1400) / 300 * 300 px is column 100, (1500 - 1000) / 1000 *
// 300 px is column 150, and 1600-1700 Hz leaves it out.
void TestSpectrumWidget::markerAtTransmitFrequency_data() {
  QTest::addColumn<int>("lowHz");
  QTest::addColumn<int>("highHz");
  QTest::addColumn<QList<int>>("columns");
  QTest::newRow("1400-1700 Hz, one third") << 1400 << 1700 << QList<int>{kWidth / 3};
  QTest::newRow("1000-2000 Hz, one half") << 1000 << 2000 << QList<int>{kWidth / 2};
  QTest::newRow("1600-1700 Hz, none") << 1600 << 1700 << QList<int>{};
}

void TestSpectrumWidget::markerAtTransmitFrequency() {
  QFETCH(int, lowHz);
  QFETCH(int, highHz);
  QFETCH(QList<int>, columns);
  SpectrumWidget widget(lowHz, highHz, nullptr);
  const QImage image = render(widget);
  QCOMPARE(markedColumns(image), columns);
  if (!columns.isEmpty()) {
    // Dashed, and a faint white over the background.
    const int x = columns.first();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
      const QColor c = image.pixelColor(x, y);
      if (c != QColor(8, 10, 30)) {
        ++lit;
        // Red is 8 in the background, so 51 to 109 means white at roughly 17 to 41 percent
        // opacity.
        QVERIFY(c.red() > 50 && c.red() < 110);
      }
    }
    // Of 750 rows, 188 to 749 must be lit: gaps are required, but the dashes may not be sparse.
    QVERIFY(lit > image.height() / 4 && lit < image.height());
  }
}

void TestSpectrumWidget::markerFollowsTheOffsetWithItsSignal() {
  // 1200-1800 Hz over 300 px: 2 Hz a pixel.
  SpectrumWidget widget(1200, 1800, nullptr);
  // The second argument is the signal's width in Hz. The left edge falls at (1620 - 1200) / 2 =
  // 210, the right at (1713.75 - 1200) / 2 = 256.9, so the tolerance accepts either way of
  // rounding to a pixel.
  widget.setMarker(1620, 93.75);
  const QList<int> columns = markedColumns(render(widget));
  QVERIFY(!columns.isEmpty());
  QCOMPARE(columns.first(), 210);                // tone 0
  QVERIFY(std::abs(columns.last() - 256) <= 1);  // the top tone, 1713.75 Hz
  QCOMPARE(widget.markerHz(), 1620);
}

void TestSpectrumWidget::onlyShiftClickPicksAnOffset() {
  SpectrumWidget widget(1200, 1800, nullptr);
  widget.resize(kWidth, 100);
  // The spy must be connected before the first click, as it records only signals emitted after
  // that.
  QSignalSpy picked(&widget, &SpectrumWidget::offsetPicked);
  QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(25, 50));
  QTest::mouseClick(&widget, Qt::RightButton, Qt::ShiftModifier, QPoint(25, 50));
  // Neither half of the gesture is enough: the left button without Shift and Shift with the right
  // button both emit nothing.
  QCOMPARE(picked.count(), 0);  // a click that only raises the window moves nothing
  QTest::mouseClick(&widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(25, 50));
  QTest::mouseClick(&widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(kWidth - 1, 50));
  QCOMPARE(picked.count(), 2);
  QCOMPARE(picked[0][0].toInt(), 1250);
  // The last pixel gives 1200 + 299 * 2 = 1798 Hz, just inside the band's upper edge.
  QCOMPARE(picked[1][0].toInt(), 1798);
}

// QTEST_MAIN creates the QApplication that widgets need; the moc file is included because the
// Q_OBJECT class is defined in this source, not in a header.
QTEST_MAIN(TestSpectrumWidget)
#include "tst_spectrum_widget.moc"
