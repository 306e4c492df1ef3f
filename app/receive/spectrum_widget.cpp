#include "app/receive/spectrum_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/receive/frequency_scale.h"

namespace {

struct ColourStop {
  float position;  // on the scale 0 (-90 dB) .. 1 (-20 dB)
  int red;
  int green;
  int blue;
};

constexpr std::array<ColourStop, 5> kColourStops{{
    {0.00f, 8, 10, 30},
    {0.35f, 20, 40, 170},
    {0.55f, 30, 180, 170},
    {0.75f, 230, 210, 40},
    {1.00f, 235, 40, 30},
}};

constexpr float kScaleBottomDb = -90.0f;
constexpr float kScaleRangeDb = 70.0f;  // bottom to top of the scale

const QColor kBackground(8, 10, 30);  // the colour of -90 dB
const QColor kMarkerColour(255, 255, 255, 70);
const QColor kSignalBandColour(255, 255, 255, 28);  // over the rest of our signal

int channel(int lower, int upper, float t) {
  // The product is truncated toward zero before it is added.
  return lower + static_cast<int>(static_cast<float>(upper - lower) * t);
}

}  // namespace

SpectrumWidget::SpectrumWidget(int lowHz, int highHz, QWidget *parent)
    : QWidget(parent), lowHz(lowHz), highHz(highHz) {
  setMinimumHeight(kMinimumHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setToolTip(QStringLiteral("Shift-click to transmit there"));
}

void SpectrumWidget::setMarker(int hz, double spanHz) {
  marker = hz;
  markerSpanHz = spanHz;
  update();
}

int SpectrumWidget::hzAt(int x) const {
  if (width() <= 0) return lowHz;
  return lowHz + static_cast<int>(std::lround(static_cast<double>(x) * (highHz - lowHz) /
                                              static_cast<double>(width())));
}

void SpectrumWidget::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
    emit offsetPicked(hzAt(static_cast<int>(event->position().x())));
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

QSize SpectrumWidget::sizeHint() const { return {200, kDefaultHeight}; }

QRgb SpectrumWidget::colorForDb(float db) {
  float v = (db - kScaleBottomDb) / kScaleRangeDb;
  std::size_t segment = 0;  // from stop `segment` to stop `segment + 1`
  if (v < 0.0f) {
    v = 0.0f;
  } else if (v > 1.0f) {
    v = 1.0f;
    segment = kColourStops.size() - 2;
  } else {
    // A value exactly on a stop belongs to the segment below it.
    while (segment + 2 < kColourStops.size() && v > kColourStops[segment + 1].position) ++segment;
  }
  const ColourStop &lower = kColourStops[segment];
  const ColourStop &upper = kColourStops[segment + 1];
  const float t = (v - lower.position) / (upper.position - lower.position);
  return qRgb(channel(lower.red, upper.red, t), channel(lower.green, upper.green, t),
              channel(lower.blue, upper.blue, t));
}

void SpectrumWidget::setMagnitudesDb(const QList<float> &magnitudesDb) {
  const auto n = static_cast<int>(magnitudesDb.size());
  if (n == 0) return;
  if (waterfall.isNull() || waterfall.width() != n) {
    waterfall = QImage(n, kHistoryRows, QImage::Format_RGB32);
    waterfall.fill(colorForDb(kScaleBottomDb));
  }

  // Age the history by one line; the oldest falls off the bottom.
  const auto bytesPerLine = static_cast<std::size_t>(waterfall.bytesPerLine());
  uchar *bits = waterfall.bits();
  std::memmove(bits + bytesPerLine, bits, bytesPerLine * (kHistoryRows - 1));

  auto *newest = reinterpret_cast<QRgb *>(waterfall.scanLine(0));
  for (int i = 0; i < n; ++i) newest[i] = colorForDb(magnitudesDb[i]);
  update();
}

void SpectrumWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (!waterfall.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int lines = std::min(kHistoryRows, kLinesPerPixel * height());
    painter.drawImage(rect(), waterfall, QRect(0, 0, waterfall.width(), lines));
  }

  if (lowHz <= marker && marker <= highHz) {
    // A band of a single frequency (lowHz == highHz == marker) has no
    // width to divide; its marker stands at the left edge.
    const float x = FrequencyScale::xOf(marker, lowHz, highHz, width());
    const float top = FrequencyScale::xOf(marker, lowHz, highHz, width()) +
                      static_cast<float>(markerSpanHz * width() / std::max(1, highHz - lowHz));
    painter.fillRect(QRectF(static_cast<qreal>(x), 0.0, static_cast<qreal>(top - x), height()),
                     kSignalBandColour);
    painter.setPen(QPen(kMarkerColour, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QLineF(static_cast<qreal>(x), 0.0, static_cast<qreal>(x), height()));
  }
}
