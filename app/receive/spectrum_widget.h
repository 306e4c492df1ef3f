#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include "varq_codec/common/varq_format.h"

// The waterfall strip above the chat: one line per spectrum of the received
// band, newest on top, with a dashed marker at the transmit frequency. It
// keeps 30 s of lines and shows as many of the newest as its height holds at
// two lines a pixel; a strip tall enough for all of them stretches them.
class SpectrumWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHistoryRows = 750;    // lines kept: 30 s at one line per 40 ms
  static constexpr int kMinimumHeight = 60;   // px
  static constexpr int kDefaultHeight = 150;  // px: 12 s
  static constexpr int kLinesPerPixel = 2;
  static constexpr int kMarkerHz =
      static_cast<int>(varq::kBaseFrequencyHz);  // our own transmissions

  SpectrumWidget(int lowHz, int highHz, QWidget *parent);

  QSize sizeHint() const override;

  // Opaque colour of a level on the scale -90 dB (bottom) to -20 dB (top).
  static QRgb colorForDb(float db);

 public slots:
  // Adds one line, value i being the i-th bin of the band, lowest first. A
  // line of another length than the previous one starts a fresh picture.
  void setMagnitudesDb(const QList<float> &magnitudesDb);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int lowHz;
  int highHz;
  QImage waterfall;  // RGB32, one column per value, row 0 newest; null before the first line
};
