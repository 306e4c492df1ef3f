/*
 * Paints a strip of frequency ticks and labels with a marker for a signal's span. The constructor
 * fixes the band and the height, setMarker stores the marker and requests a repaint, and
 * paintEvent draws everything afresh from those fields. Ticks and marker both get their place from
 * xOf, so they stay aligned at any width.
 */
#include "app/receive/frequency_scale.h"

#include <QPainter>
#include <algorithm>

FrequencyScale::FrequencyScale(int lowHz, int highHz, QWidget *parent)
    : QWidget(parent), lowHz(lowHz), highHz(highHz) {
  setFixedHeight(kHeight);
}

QSize FrequencyScale::sizeHint() const { return {200, kHeight}; }

QSize FrequencyScale::minimumSizeHint() const {
  constexpr int kLabelGapPx = 8;
  QFont small = font();
  small.setPixelSize(kLabelPixels);
  const int label = QFontMetrics(small).horizontalAdvance(QString::number(highHz));
  // A band of 200 to 3000 Hz has 28 label steps, each given the width of the highest number plus
  // the gap. At least one step keeps the width above zero for a narrow band.
  const int steps = std::max(1, (highHz - lowHz) / kLabelHz);
  return {steps * (label + kLabelGapPx), kHeight};
}

void FrequencyScale::setMarker(int hz, double spanHz) {
  marker = hz;
  markerSpanHz = spanHz;
  update();
}

float FrequencyScale::xOf(int hz, int lowHz, int highHz, int width) {
  // An empty band would divide by zero, so it maps to the left edge.
  if (highHz <= lowHz) return 0.0f;
  return static_cast<float>(width) * static_cast<float>(hz - lowHz) /
         static_cast<float>(highHz - lowHz);
}

void FrequencyScale::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(8, 10, 30));
  QFont small = font();
  small.setPixelSize(kLabelPixels);
  painter.setFont(small);
  const QFontMetrics metrics(small);
  // Rounds up to the first tick inside the band: 210 gives 259 / 50 * 50 = 250, while 200 stays
  // 200.
  const int first = (lowHz + kTickHz - 1) / kTickHz * kTickHz;
  for (int hz = first; hz <= highHz; hz += kTickHz) {
    const float x = xOf(hz, lowHz, highHz, width());
    const bool labelled = hz % kLabelHz == 0;
    painter.setPen(QColor(200, 205, 220));
    painter.drawLine(QPointF(x, 0), QPointF(x, labelled ? 5 : 3));
    if (!labelled) continue;
    const QString text = QString::number(hz);
    const int w = metrics.horizontalAdvance(text);
    // Labels at the edges stay whole inside the strip.
    const int left = std::clamp(static_cast<int>(x) - w / 2, 0, width() - w);
    painter.drawText(QRect(left, 5, w, kHeight - 5), Qt::AlignCenter, text);
  }
  if (marker < lowHz || marker > highHz) return;
  // Under the labels: a bar from tone 0 to the top tone, and a notch up at tone 0.
  const QColor markColour(255, 160, 40);
  const float x = xOf(marker, lowHz, highHz, width());
  // A 50 Hz span in a 2000 Hz band 800 px wide gives 20 px; the bar below is drawn at least 2 px
  // wide.
  const auto spanPx = static_cast<float>(markerSpanHz * width() / std::max(1, highHz - lowHz));
  painter.fillRect(QRectF(x, kHeight - 3, std::max(2.0f, spanPx), 3), markColour);
  painter.setPen(Qt::NoPen);
  painter.setBrush(markColour);
  const QPointF notch[] = {{x - 4, static_cast<qreal>(kHeight)},
                           {x + 4, static_cast<qreal>(kHeight)},
                           {x, static_cast<qreal>(kHeight - 7)}};
  painter.drawPolygon(notch, 3);
}
