#pragma once
// The input level beside the waterfall: what the sound card delivers, in dB
// below full scale, with a warning when it clips or is too low for the
// decoder to work well.

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <span>

// Level of one chunk of 16-bit samples.
struct InputLevel {
  float rmsDbfs = -120.0f;   ///< dB relative to a full-scale square wave
  float peakDbfs = -120.0f;  ///< dB of the largest sample
  bool clipped = false;      ///< a sample at the end of the 16-bit range
};

InputLevel measureInputLevel(std::span<const int16_t> samples);

class LevelMeter : public QWidget {
  Q_OBJECT

 public:
  // Below this the samples hold only a few bits of noise: weak signals drown
  // in the rounding.
  static constexpr float kLowDbfs = -55.0f;
  // Above this the peaks of noise and signals come close to clipping.
  static constexpr float kHighDbfs = -10.0f;
  // A clip is shown this long after it happened.
  static constexpr int kClipHoldMs = 2000;

  explicit LevelMeter(QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // What the meter says now: "OK", "Low", "High" or "Clip".
  QString state() const;
  float levelDbfs() const { return shownDbfs; }

 public slots:
  void setLevel(const InputLevel &level);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  float shownDbfs = -120.0f;  // smoothed RMS level
  bool haveLevel = false;
  QElapsedTimer sinceClip;  // invalid when no clip was seen
};
