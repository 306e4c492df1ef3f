#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string_view>
#include <vector>

#include "varq_codec/gen_varqwave.h"

namespace {

using cfloat = std::complex<float>;
using varq::gen_varqwave;

// The 59 tones of the one-frame message "CQ 0A1BC CQ".
std::vector<int> cq_tones() {
  std::vector<int> tones;
  for (const char c :
       std::string_view("02230032131203130201132121222112103210301102102030013100232"))
    tones.push_back(c - '0');
  return tones;
}

std::vector<float> real_wave(const std::vector<int> &tones, int nsps, float bt, float fs,
                             float f0) {
  std::vector<float> out(tones.size() * nsps, 99.0f);
  const int n = static_cast<int>(out.size());
  EXPECT_EQ(
      gen_varqwave(tones, static_cast<int>(tones.size()), nsps, bt, fs, f0, {}, out, false, n), n);
  return out;
}

std::vector<cfloat> complex_wave(const std::vector<int> &tones, int nsps, float bt, float fs,
                                 float f0) {
  std::vector<cfloat> out(tones.size() * nsps, cfloat(99.0f, 99.0f));
  const int n = static_cast<int>(out.size());
  EXPECT_EQ(gen_varqwave(tones, static_cast<int>(tones.size()), nsps, bt, fs, f0, out, {}, true, n),
            n);
  return out;
}

// Power of samples[begin, begin+count) at frequency f (Hz), by direct correlation;
// works for real and complex signals alike.
template <typename Sample>
double power_at(const std::vector<Sample> &samples, int begin, int count, double fs, double f) {
  std::complex<double> acc = 0.0;
  for (int i = 0; i < count; ++i) {
    const double angle = -2.0 * M_PI * f * i / fs;
    acc += std::complex<double>(samples[begin + i]) * std::polar(1.0, angle);
  }
  return std::norm(acc) / count;
}

TEST(GenVarqwave, TransmitFrameIsBoundedStartsAtZeroAndRampsOver192Samples) {
  varq::waveform_tables().reset();
  const auto tones = cq_tones();
  const auto real = real_wave(tones, 1536, 2.0f, 48000.0f, 1500.0f);
  const auto cplx = complex_wave(tones, 1536, 2.0f, 48000.0f, 1500.0f);
  ASSERT_EQ(real.size(), 90624u);

  EXPECT_EQ(real[0], 0.0f);
  EXPECT_EQ(std::abs(cplx[0]), 0.0f);
  const int n = static_cast<int>(real.size());
  float max_step = 0.0f;
  for (int i = 0; i < n; ++i) {
    ASSERT_LE(std::abs(real[i]), 1.0f) << i;
    // The complex copy carries the same phase, so its imaginary part follows the
    // real signal to within the phase table's quantisation.
    ASSERT_NEAR(real[i], cplx[i].imag(), 2e-4f) << i;
    if (i > 0) max_step = std::max(max_step, std::abs(real[i] - real[i - 1]));
  }
  // Continuous phase: no sample jumps further than the highest tone can move it.
  EXPECT_LT(max_step, 2.0f * static_cast<float>(M_PI) * 1600.0f / 48000.0f);

  // The envelope is |complex sample|: rising over the first 192 samples, 1 in
  // between, falling over the last 192.
  for (int i = 1; i < 192; ++i) ASSERT_GT(std::abs(cplx[i]), std::abs(cplx[i - 1])) << i;
  EXPECT_LT(std::abs(cplx[191]), 1.0f);
  for (int i = 192; i < n - 192; ++i) ASSERT_NEAR(std::abs(cplx[i]), 1.0f, 1e-5f) << i;
  for (int i = n - 191; i < n; ++i) ASSERT_LT(std::abs(cplx[i]), std::abs(cplx[i - 1])) << i;
}

struct SpectrumCase {
  bool complex_output;
  int nsps;
  float bt;
  float fs;
  float f0;
};

TEST(GenVarqwave, SteadyRunsSitOnTheirToneFrequencies) {
  const SpectrumCase cases[] = {
      {false, 1536, 2.0f, 48000.0f, 1500.0f},  // transmit
      {false, 384, 2.0f, 12000.0f, 700.0f},    // receive-rate copy
      {false, 1536, 0.5f, 48000.0f, 2000.0f},  // a wider pulse settles as well
      {true, 192, 2.0f, 6000.0f, -40.0f},      // baseband copy for subtraction
  };
  // Runs of eight equal tones; the middle four symbols of each run are steady.
  const int pattern[] = {0, 3, 1, 2};
  std::vector<int> tones;
  for (const int t : pattern) tones.insert(tones.end(), 8, t);

  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "nsps " << c.nsps << " bt " << c.bt << " complex " << c.complex_output);
    const double spacing = static_cast<double>(c.fs) / c.nsps;
    std::vector<cfloat> cplx;
    std::vector<float> real;
    if (c.complex_output)
      cplx = complex_wave(tones, c.nsps, c.bt, c.fs, c.f0);
    else
      real = real_wave(tones, c.nsps, c.bt, c.fs, c.f0);
    for (int run = 0; run < 4; ++run) {
      const int begin = (run * 8 + 2) * c.nsps, count = 4 * c.nsps;
      double power[4];
      for (int k = 0; k < 4; ++k) {
        const double f = static_cast<double>(c.f0) + k * spacing;
        power[k] = c.complex_output ? power_at(cplx, begin, count, static_cast<double>(c.fs), f)
                                    : power_at(real, begin, count, static_cast<double>(c.fs), f);
      }
      const int expected = pattern[run];
      for (int k = 0; k < 4; ++k) {
        if (k != expected) {
          EXPECT_GT(power[expected], 1000.0 * power[k]) << "run " << run << " tone " << k;
        }
      }
    }
  }
}

TEST(GenVarqwave, AllZeroTonesGiveThePlainCarrierWhateverTheBandwidth) {
  const std::vector<int> zeros(20, 0);
  for (const float bt : {0.3f, 1.0f, 2.0f}) {
    const auto real = real_wave(zeros, 1536, bt, 48000.0f, 1000.0f);
    const int begin = 1536, count = 18 * 1536;
    const double carrier = power_at(real, begin, count, 48000.0, 1000.0);
    EXPECT_NEAR(carrier, 0.25 * count, 0.01 * count) << bt;  // amplitude 1
    EXPECT_LT(power_at(real, begin, count, 48000.0, 1031.25), 1e-6 * carrier) << bt;
  }
}

TEST(GenVarqwave, NothingToWriteLeavesOutputUntouched) {
  const auto tones = cq_tones();
  std::vector<float> out(16, 7.0f);
  EXPECT_EQ(gen_varqwave(tones, 0, 1536, 2.0f, 48000.0f, 1500.0f, {}, out, false, 16), 0);
  EXPECT_EQ(gen_varqwave(tones, 59, 1536, 2.0f, 48000.0f, 1500.0f, {}, out, false, 0), 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; }));
}

TEST(GenVarqwave, ShortRequestWritesOnlyTheSamplesAsked) {
  const auto tones = cq_tones();
  const auto full = real_wave(tones, 1536, 2.0f, 48000.0f, 1500.0f);
  std::vector<float> part(1000, 7.0f);
  EXPECT_EQ(gen_varqwave(tones, 59, 1536, 2.0f, 48000.0f, 1500.0f, {}, part, false, 1000), 1000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), full.begin()));
}

TEST(GenVarqwave, TablesAreRebuiltOnlyWhenSymbolLengthOrBandwidthChange) {
  varq::WaveformTables &tables = varq::waveform_tables();
  const auto tones = cq_tones();
  tables.reset();
  const auto fresh_sub = complex_wave(tones, 192, 2.0f, 6000.0f, 25.0f);
  tables.reset();
  const auto fresh_tx = real_wave(tones, 1536, 2.0f, 48000.0f, 1500.0f);
  EXPECT_EQ(tables.pulse_builds, 1);
  real_wave(tones, 1536, 2.0f, 48000.0f, 1700.0f);  // new base frequency, same tables
  EXPECT_EQ(tables.pulse_builds, 1);

  // Transmit and subtraction in turn: each call gets tables for its own symbol length.
  EXPECT_EQ(complex_wave(tones, 192, 2.0f, 6000.0f, 25.0f), fresh_sub);
  EXPECT_EQ(tables.pulse_builds, 2);
  EXPECT_EQ(real_wave(tones, 1536, 2.0f, 48000.0f, 1500.0f), fresh_tx);
  EXPECT_EQ(tables.pulse_builds, 3);
  real_wave(tones, 1536, 1.0f, 48000.0f, 1500.0f);
  EXPECT_EQ(tables.pulse_builds, 4);
  EXPECT_EQ(tables.phase_builds, 1) << "the phase table does not depend on the parameters";
}

}  // namespace
