// The spectrum analyser: when rows become due, which bins they cover, and
// where a tone shows up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/receive/spectrum_analyzer.h"

namespace {

constexpr int kFftSize = 4096;
constexpr int kRate = 12000;
constexpr int kLowHz = 1400;
constexpr int kHighHz = 1700;
constexpr int kBandBins = 105;  // bins 477 to 581
constexpr int kFirstBin = 477;

QList<int16_t> silence(int n) { return QList<int16_t>(n, 0); }

QList<int16_t> tone(double hz, int n, double amplitude = 32767.0) {
  QList<int16_t> samples(n);
  for (int i = 0; i < n; ++i)
    samples[i] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / kRate)));
  return samples;
}

}  // namespace

TEST(SpectrumAnalyzer, RowIsDueOncePerHopAcrossCalls) {
  SpectrumAnalyzer analyzer(kFftSize, kRate);
  const QList<float> untouched{1.0f, 2.0f};
  QList<float> row = untouched;

  EXPECT_FALSE(analyzer.processSamples({}, kLowHz, kHighHz, row));
  EXPECT_FALSE(analyzer.processSamples(silence(479), kLowHz, kHighHz, row));
  EXPECT_EQ(row, untouched);
  ASSERT_TRUE(analyzer.processSamples(silence(1), kLowHz, kHighHz, row));
  EXPECT_EQ(row.size(), kBandBins);

  // 2000 samples span four hops but give one row; the remaining 80 count
  // toward the next one.
  EXPECT_TRUE(analyzer.processSamples(silence(2000), kLowHz, kHighHz, row));
  EXPECT_FALSE(analyzer.processSamples(silence(399), kLowHz, kHighHz, row));
  EXPECT_TRUE(analyzer.processSamples(silence(1), kLowHz, kHighHz, row));
}

TEST(SpectrumAnalyzer, BandEdgesAndEmptyBand) {
  SpectrumAnalyzer analyzer(kFftSize, kRate);
  QList<float> row{0.0f};
  ASSERT_TRUE(analyzer.processSamples(silence(480), kHighHz, kLowHz, row));
  EXPECT_TRUE(row.isEmpty());

  // A band reaching past both ends is clamped to bins 0 .. N/2.
  ASSERT_TRUE(analyzer.processSamples(silence(480), -500, 20000, row));
  EXPECT_EQ(row.size(), kFftSize / 2 + 1);
  // Silence sits at the floor of the dB conversion.
  EXPECT_NEAR(*std::max_element(row.begin(), row.end()), -180.0f, 0.01f);
}

TEST(SpectrumAnalyzer, FullScaleToneLandsInItsBin) {
  struct Case {
    double hz;
    int bin;
  };
  for (const Case c : {Case{1500.0, 512}, Case{1450.0, 495}, Case{1690.0, 577}}) {
    SpectrumAnalyzer analyzer(kFftSize, kRate);
    QList<float> row;
    ASSERT_TRUE(analyzer.processSamples(tone(c.hz, kFftSize + 480), kLowHz, kHighHz, row));
    ASSERT_EQ(row.size(), kBandBins);
    const auto peak = std::max_element(row.begin(), row.end());
    EXPECT_EQ(peak - row.begin(), c.bin - kFirstBin) << c.hz << " Hz";
    // No window-gain correction: a full-scale sine reads about -12 dB.
    EXPECT_NEAR(*peak, -12.0f, 1.0f) << c.hz << " Hz";
    EXPECT_LT(row.front(), *peak - 60.0f) << c.hz << " Hz";
  }
}

TEST(SpectrumAnalyzer, RowReflectsOnlyTheLatestTransformLength) {
  SpectrumAnalyzer analyzer(kFftSize, kRate);
  QList<float> row;
  ASSERT_TRUE(analyzer.processSamples(tone(1500.0, kFftSize), kLowHz, kHighHz, row));
  ASSERT_GT(*std::max_element(row.begin(), row.end()), -20.0f);

  // After a full ring of silence the tone is gone.
  ASSERT_TRUE(analyzer.processSamples(silence(kFftSize), kLowHz, kHighHz, row));
  EXPECT_NEAR(*std::max_element(row.begin(), row.end()), -180.0f, 0.01f);
}
