#pragma once
// The labelled audio-frequency scale under the waterfall: a tick every
// 50 Hz, a label every 100 Hz, aligned with the waterfall's columns, and a
// mark under our own transmit offset (tone 0) with a bar to our top tone.

#include <QWidget>

class FrequencyScale : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 18;  // px
  static constexpr int kTickHz = 50;
  static constexpr int kLabelHz = 100;
  static constexpr int kLabelPixels = 10;  // px, the labels' font

  FrequencyScale(int lowHz, int highHz, QWidget *parent);

  QSize sizeHint() const override;
  // Room for every label with a gap between them.
  QSize minimumSizeHint() const override;
  // x of a frequency, the same mapping the waterfall uses.
  static float xOf(int hz, int lowHz, int highHz, int width);

  // Audio Hz of our own tone 0, and how far above it our top tone lies.
  void setMarker(int hz, double spanHz);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int lowHz;
  int highHz;
  int marker = 0;  // none until set
  double markerSpanHz = 0.0;
};
