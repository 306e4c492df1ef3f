// A clear spot for our own signal: the quietest place of the last minute of
// waterfall, the whole signal counted, kept inside the offsets allowed.

#include <gtest/gtest.h>

#include <QList>
#include <cmath>
#include <vector>

#include "app/receive/band_history.h"

namespace {

// 1 Hz bins from 1200 Hz, as wide as the band, at a flat noise power.
constexpr BandBins kBins{.firstBinHz = 1200.0, .binHz = 1.0};
constexpr int kBinCount = 601;
constexpr double kSpanHz = 93.75;
constexpr double kMarginHz = 15.625;

struct Signal {
  int lowHz;
  int highHz;
  float power;
};

std::vector<float> second(std::initializer_list<Signal> stations) {
  std::vector<float> row(kBinCount, 1.0f);
  for (const Signal &s : stations)
    for (int hz = s.lowHz; hz <= s.highHz; ++hz)
      row[static_cast<std::size_t>(hz - 1200)] += s.power;
  return row;
}

int quietest(const std::vector<std::vector<float>> &seconds, int preferredHz = 1500) {
  return quietestOffsetHz(seconds, kBins, 1200, 1706, kSpanHz, kMarginHz, preferredHz);
}

TEST(ClearSpot, PicksTheGapBetweenStationsThatFitsTheWholeSignal) {
  // Stations everywhere but 1400-1530 Hz (room for 125 Hz of signal) and
  // 1630-1690 Hz, which is too narrow.
  const std::vector<std::vector<float>> minute(
      60, second({{1200, 1399, 50.0f}, {1531, 1629, 50.0f}, {1691, 1800, 50.0f}}));
  const int hz = quietest(minute);
  EXPECT_GE(hz - kMarginHz, 1399.0);
  EXPECT_LE(hz + kSpanHz + kMarginHz, 1531.0);
}

TEST(ClearSpot, ASignalHeardOnlyEarlierInTheMinuteStillCounts) {
  // A station at 1300 Hz called once, 50 seconds ago; one at 1600 Hz is
  // weaker but on all the time. Nothing else is on.
  std::vector<std::vector<float>> minute(60, second({{1600, 1700, 0.5f}}));
  minute[10] = second({{1300, 1400, 1000.0f}, {1600, 1700, 0.5f}});
  const int hz = quietest(minute, 1350);
  EXPECT_TRUE(hz + kSpanHz + kMarginHz < 1300 || hz - kMarginHz > 1400) << hz;
  EXPECT_LT(hz + kSpanHz + kMarginHz, 1600.0) << hz;
}

TEST(ClearSpot, AnEmptyBandKeepsThePreferredOffsetAndTheEdgesHold) {
  const std::vector<std::vector<float>> quiet(60, second({}));
  EXPECT_EQ(quietest(quiet, 1620), 1620);  // equally quiet everywhere: stay
  EXPECT_EQ(quietest({}, 1620), 1620);     // nothing heard yet
  // Only the top is free: the choice stops at the highest offset allowed.
  const std::vector<std::vector<float>> busyLow(60, second({{1200, 1690, 50.0f}}));
  EXPECT_EQ(quietest(busyLow, 1500), 1706);
  // Only the bottom edge is free: of the places there, the one nearest 1500 Hz.
  const std::vector<std::vector<float>> busyHigh(60, second({{1330, 1800, 50.0f}}));
  EXPECT_EQ(quietest(busyHigh, 1500), 1220);  // its signal's edge at 1329.4 Hz
}

TEST(BandHistory, KeepsAMinuteOfSecondsOfMeanPower) {
  BandHistory history;
  EXPECT_TRUE(history.lastMinute().empty());
  // 70 s of lines: bin 1 at 10 dB (power 10) for the first 10 s, then 0 dB.
  for (int line = 0; line < 70 * BandHistory::kLinesPerSecond; ++line)
    history.add(QList<float>{0.0f, line < 10 * BandHistory::kLinesPerSecond ? 10.0f : 0.0f});
  std::vector<std::vector<float>> minute = history.lastMinute();
  ASSERT_EQ(minute.size(), 60u);
  for (const std::vector<float> &row : minute)
    EXPECT_FLOAT_EQ(row[1], 1.0f);  // the loud 10 s aged out
  // Half a second more shows as a second under way; a narrower line starts anew.
  for (int line = 0; line < BandHistory::kLinesPerSecond / 2; ++line)
    history.add(QList<float>{10.0f, 0.0f});
  minute = history.lastMinute();
  ASSERT_EQ(minute.size(), 61u);
  EXPECT_NEAR(minute.back()[0], 10.0f, 1e-4f);
  history.add(QList<float>{0.0f});
  ASSERT_EQ(history.lastMinute().size(), 1u);
}

}  // namespace
