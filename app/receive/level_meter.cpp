/*
 * Measures the RMS and peak level of a chunk of samples and draws a smoothed level bar with a
 * warning word. The result of measureInputLevel is what setLevel takes; setLevel updates the
 * smoothed level and the clip timer, then requests a repaint. From those two, state picks one
 * word, which paintEvent turns into both the bar's colour and the text under it.
 */
#include "app/receive/level_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kSilenceDbfs = -120.0f;
constexpr float kMeterBottomDbfs = -80.0f;  // the bar's empty end
constexpr float kSmoothing = 0.3f;          // weight of each new chunk (about 50 ms each)
constexpr int kWidth = 58;                  // px

float dbfs(double ratio) {
  // The logarithm of zero is minus infinity, so silence gets the floor value instead. A ratio of
  // 0.5 gives about -6 dB.
  return ratio > 0.0 ? static_cast<float>(20.0 * std::log10(ratio)) : kSilenceDbfs;
}

}  // namespace

InputLevel measureInputLevel(std::span<const int16_t> samples) {
  InputLevel level;
  if (samples.empty()) return level;
  double energy = 0.0;
  int peak = 0;
  for (const int16_t s : samples) {
    energy += static_cast<double>(s) * s;
    // Held as an int because the magnitude of -32768 does not fit in 16 bits.
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
  level.rmsDbfs = std::max(kSilenceDbfs, dbfs(rms / static_cast<double>(kFullScale)));
  level.peakDbfs = std::max(kSilenceDbfs, dbfs(peak / static_cast<double>(kFullScale)));
  // The peak is a magnitude, so 32767, -32767 and -32768 all count as clipped.
  level.clipped = peak >= 32767;
  return level;
}

LevelMeter::LevelMeter(QWidget *parent) : QWidget(parent) {
  setToolTip(tr("Input level in dB below full scale"));
}

QSize LevelMeter::sizeHint() const { return {kWidth, 120}; }
QSize LevelMeter::minimumSizeHint() const { return {kWidth, 60}; }

void LevelMeter::setLevel(const InputLevel &level) {
  // The first level is taken as it is, so the bar does not climb slowly from -120. After that, a
  // chunk at -40 moves a shown -60 to -60 + 0.3 * 20 = -54.
  shownDbfs = haveLevel ? shownDbfs + kSmoothing * (level.rmsDbfs - shownDbfs) : level.rmsDbfs;
  haveLevel = true;
  if (level.clipped) sinceClip.start();
  update();
}

QString LevelMeter::state() const {
  // A recent clip outranks the smoothed level, which may still look normal after a short burst.
  if (sinceClip.isValid() && sinceClip.elapsed() < kClipHoldMs) return QStringLiteral("Clip");
  if (!haveLevel) return QStringLiteral("OK");
  if (shownDbfs < kLowDbfs) return QStringLiteral("Low");
  if (shownDbfs > kHighDbfs) return QStringLiteral("High");
  return QStringLiteral("OK");
}

void LevelMeter::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(8, 10, 30));
  const QString now = state();
  const QColor barColour = now == u"Clip" ? QColor(235, 40, 30)
                           : now == u"OK" ? QColor(30, 180, 120)
                                          : QColor(230, 170, 40);
  const int textHeight = 30;
  const QRect bar(width() / 2 - 5, 4, 10, height() - textHeight - 8);
  painter.fillRect(bar, QColor(40, 44, 70));
  // Maps -80 dB to 0 and 0 dB to 1, so -20 dB fills 60 / 80 = 0.75 of the bar. Lower levels, such
  // as the initial -120, clamp to empty.
  const float filled = std::clamp((shownDbfs - kMeterBottomDbfs) / -kMeterBottomDbfs, 0.0f, 1.0f);
  const int h = static_cast<int>(static_cast<float>(bar.height()) * filled);
  // QRect::bottom() is the last row inside the rectangle, so the + 1 makes a fill of h rows end
  // exactly there.
  painter.fillRect(QRect(bar.left(), bar.bottom() - h + 1, bar.width(), h), barColour);
  // Marks at the low and high limits.
  painter.setPen(QColor(255, 255, 255, 120));
  for (const float mark : {kLowDbfs, kHighDbfs}) {
    const int y = bar.bottom() - static_cast<int>(static_cast<float>(bar.height()) *
                                                  (mark - kMeterBottomDbfs) / -kMeterBottomDbfs);
    painter.drawLine(bar.left() - 3, y, bar.right() + 3, y);
  }
  QFont small = font();
  small.setPixelSize(10);
  painter.setFont(small);
  painter.setPen(Qt::white);
  const QString value = haveLevel ? QString::number(std::lround(shownDbfs)) : QStringLiteral("--");
  painter.drawText(QRect(0, height() - textHeight, width(), 14), Qt::AlignCenter,
                   value + QStringLiteral(" dBFS"));
  painter.setPen(barColour);
  const QString warning = now == u"Clip"   ? tr("CLIP")
                          : now == u"Low"  ? tr("LOW")
                          : now == u"High" ? tr("HIGH")
                                           : QString();
  painter.drawText(QRect(0, height() - 16, width(), 14), Qt::AlignCenter, warning);
}
