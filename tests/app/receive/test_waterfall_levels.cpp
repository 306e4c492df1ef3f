// The waterfall's floor and contrast follow the noise, so a weak signal
// stands out at any sound-card level; the input meter's measure of a chunk.

#include <gtest/gtest.h>

#include <QList>
#include <cmath>
#include <random>
#include <vector>

#include "app/receive/level_meter.h"
#include "app/receive/waterfall_levels.h"

namespace {

// Position on the colour scale (0 bottom, 1 top) of a display value.
float position(float displayDb) {
  return (displayDb - WaterfallLevels::kScaleBottomDb) / WaterfallLevels::kScaleRangeDb;
}

TEST(WaterfallLevels, WeakSignalShowsAtLowAndHotLevels) {
  // Lines of 205 bins of noise scattered a few dB about its floor, with one
  // bin 15 dB above it: a -12 dB signal in 2500 Hz seen in 2.9 Hz bins.
  for (const float floorDb : {-110.0f, -75.0f, -40.0f}) {
    SCOPED_TRACE(floorDb);
    WaterfallLevels levels;
    std::mt19937 random(7);
    std::normal_distribution<float> scatter(0.0f, 3.0f);
    QList<float> shown;
    for (int line = 0; line < 100; ++line) {
      QList<float> db;
      for (int bin = 0; bin < 205; ++bin) db.append(floorDb + scatter(random));
      db[100] = floorDb + 15.0f;
      shown = levels.display(db);
    }
    ASSERT_TRUE(levels.floorDb().has_value());
    EXPECT_NEAR(*levels.floorDb(), floorDb, 1.0f);
    EXPECT_GT(position(shown[100]), 0.5f);  // past the cyan stop
    float noiseAverage = 0.0f;
    for (int bin = 0; bin < 100; ++bin) noiseAverage += position(shown[bin]) / 100.0f;
    EXPECT_LT(noiseAverage, 0.25f);  // the noise stays dark blue
  }
}

TEST(WaterfallLevels, ALevelStepIsFollowedAtOnce) {
  WaterfallLevels levels;
  levels.display(QList<float>(50, -100.0f));
  levels.display(QList<float>(50, -30.0f));
  EXPECT_FLOAT_EQ(*levels.floorDb(), -30.0f);
  EXPECT_TRUE(levels.display({}).isEmpty());
}

TEST(InputLevel, RmsPeakAndClipping) {
  struct Case {
    const char *name;
    std::vector<int16_t> samples;
    float rms;
    float peak;
    bool clipped;
  };
  const Case cases[]{
      {"silence", std::vector<int16_t>(100, 0), -120.0f, -120.0f, false},
      {"half-scale square", {16384, -16384, 16384, -16384}, -6.02f, -6.02f, false},
      {"full scale clips", {32767, -32768, 0, 0}, -3.01f, 0.0f, true},
      {"one bit of noise", {1, -1, 1, -1}, -90.31f, -90.31f, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const InputLevel level = measureInputLevel(c.samples);
    EXPECT_NEAR(level.rmsDbfs, c.rms, 0.05f);
    EXPECT_NEAR(level.peakDbfs, c.peak, 0.05f);
    EXPECT_EQ(level.clipped, c.clipped);
  }
}

}  // namespace
