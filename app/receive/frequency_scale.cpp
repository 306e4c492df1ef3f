#include "app/receive/frequency_scale.h"

#include <QPainter>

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
  const int steps = std::max(1, (highHz - lowHz) / kLabelHz);
  return {steps * (label + kLabelGapPx), kHeight};
}

float FrequencyScale::xOf(int hz, int lowHz, int highHz, int width) {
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
}
