#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include "varq_codec/common/varq_format.h"

// The waterfall strip above the chat: one line per spectrum of the received
// band, newest on top, with a dashed marker at the transmit offset (tone 0)
// and a light band over the rest of our signal. It keeps 30 s of lines and
// shows as many of the newest as its height holds at two lines a pixel; a
// strip tall enough for all of them stretches them. Shift-click picks the
// transmit offset: a plain click, such as the one that brings the window to
// the front, must not move where the station transmits.
class SpectrumWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHistoryRows = 750;    // lines kept: 30 s at one line per 40 ms
  static constexpr int kMinimumHeight = 60;   // px
  static constexpr int kDefaultHeight = 150;  // px: 12 s
  static constexpr int kLinesPerPixel = 2;

  SpectrumWidget(int lowHz, int highHz, QWidget *parent);

  QSize sizeHint() const override;

  // Opaque colour of a level on the scale -90 dB (bottom) to -20 dB (top).
  static QRgb colorForDb(float db);

  // Audio Hz of our own tone 0, and how far above it our top tone lies.
  void setMarker(int hz, double spanHz);
  int markerHz() const { return marker; }
  // The frequency under x, to the nearest hertz.
  int hzAt(int x) const;

 signals:
  // Shift-click at `hz`.
  void offsetPicked(int hz);

 public slots:
  // Adds one line, value i being the i-th bin of the band, lowest first. A
  // line of another length than the previous one starts a fresh picture.
  void setMagnitudesDb(const QList<float> &magnitudesDb);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  int lowHz;
  int highHz;
  int marker = static_cast<int>(varq::kBaseFrequencyHz);
  double markerSpanHz = 0.0;
  QImage waterfall;  // RGB32, one column per value, row 0 newest; null before the first line
};
