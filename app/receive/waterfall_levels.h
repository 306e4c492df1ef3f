#pragma once
// Floor and contrast of the waterfall, set from the noise floor so that a
// signal at the decoder's working levels shows whatever the sound card's
// level. Each spectrum line's median is its noise floor (the band is mostly
// noise even when busy); a slow average of it sets where the colour scale
// starts, and the scale spans a fixed range above it. The result is handed
// to the waterfall's own colour scale (-90 dB bottom, -20 dB top).

#include <QList>
#include <optional>

class WaterfallLevels {
 public:
  // The noise sits in the dark blue, a signal 10 dB over it per bin (a
  // -12 dB signal in 2500 Hz) in the cyan, one 25 dB over it in the red.
  static constexpr float kBelowFloorDb = 3.0f;     // scale bottom under the noise floor
  static constexpr float kSpanDb = 25.0f;          // scale bottom to top
  static constexpr float kJumpDb = 10.0f;          // a floor change followed at once
  static constexpr float kFloorSmoothing = 0.05f;  // weight of each new line's floor
  static constexpr float kScaleBottomDb = -90.0f;  // the waterfall's colour scale
  static constexpr float kScaleRangeDb = 70.0f;

  // The line mapped onto the waterfall's colour scale; updates the floor.
  QList<float> display(const QList<float> &magnitudesDb);

  // The noise floor in the analyser's dB; none before the first line.
  std::optional<float> floorDb() const { return floor; }

 private:
  std::optional<float> floor;
};
