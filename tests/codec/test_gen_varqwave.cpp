#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string_view>
#include <vector>

#include "varq_codec/common/varq_format.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace {

using cfloat = std::complex<float>;
using varq::gen_varqwave;
using varq::gen_varqwave_complex;

// The program's own transmit format.
constexpr int kTxNsps = varq::kTransmitSamplesPerSymbol;
constexpr float kTxRate = float{varq::kTransmitRate};
constexpr float kBt = varq::kPulseBt;
constexpr float kTxF0 = varq::kBaseFrequencyHz;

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
  EXPECT_EQ(gen_varqwave(tones, static_cast<int>(tones.size()), nsps, bt, fs, f0, out, n), n);
  return out;
}

std::vector<cfloat> complex_wave(const std::vector<int> &tones, int nsps, float bt, float fs,
                                 float f0) {
  std::vector<cfloat> out(tones.size() * nsps, cfloat(99.0f, 99.0f));
  const int n = static_cast<int>(out.size());
  EXPECT_EQ(gen_varqwave_complex(tones, static_cast<int>(tones.size()), nsps, bt, fs, f0, out, n),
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
  const auto real = real_wave(tones, kTxNsps, kBt, kTxRate, kTxF0);
  const auto cplx = complex_wave(tones, kTxNsps, kBt, kTxRate, kTxF0);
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

// Synthesis parameters of one case, and whether it asks for the complex output.
struct WaveCase {
  bool complex_output;
  int nsps;
  float bt;
  float fs;
  float f0;
};

TEST(GenVarqwave, SteadyRunsSitOnTheirToneFrequencies) {
  const WaveCase cases[] = {
      {false, kTxNsps, kBt, kTxRate, kTxF0},  // transmit
      {false, varq::kInputSamplesPerSymbol, kBt, float{varq::kInputRate},
       700.0f},                                // receive-rate copy
      {false, 1536, 0.5f, 48000.0f, 2000.0f},  // a wider pulse settles as well
      {true, varq::kWorkingSamplesPerSymbol, kBt, varq::kWorkingRate,
       -40.0f},  // baseband copy for subtraction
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

// ------------------------------------------------------ known answers
//
// The expected samples come from the waveform's definition in closed form, in
// double precision, not from the synthesiser's tables. The frequency of symbol
// j (1-based, occupying [j-1, j) symbol durations, one extra symbol repeating
// the first and last tone at each end) is tone t_j times a pulse
// g(t) = (erf(a(t + 1/2)) - erf(a(t - 1/2))) / 2, a = pi sqrt(2 / ln 2) bt.
// The synthesiser adds the frequency at the end of each sample interval
// (pulse time (i + 1)/nsps) to get the next sample's phase; that sum is the
// midpoint rule of the integral from 1/2 sample to i + 1/2 samples, which the
// antiderivative of g gives exactly, up to 1e-7 rad.

// Antiderivative of g, via the one of erf: x erf(ax) + exp(-(ax)^2) / (a sqrt pi).
double pulse_integral(double a, double t) {
  const auto e = [a](double x) {
    return x * std::erf(a * x) + std::exp(-a * a * x * x) / (a * std::sqrt(M_PI));
  };
  return 0.5 * (e(t + 0.5) - e(t - 0.5));
}

// Phase of output sample i, before the ramps, in radians.
double expected_phase(const std::vector<int> &tones, int nsps, double bt, double fs, double f0,
                      int i) {
  const double a = M_PI * std::sqrt(2.0 / std::log(2.0)) * bt;
  const double from = 0.5 / nsps, to = (i + 0.5) / nsps;
  const int nsym = static_cast<int>(tones.size());
  double symbols_of_tone_one = 0.0;
  for (int j = 0; j <= nsym + 1; ++j) {
    const int tone = tones[static_cast<std::size_t>(std::clamp(j, 1, nsym) - 1)];
    const double centre = j - 0.5;
    symbols_of_tone_one +=
        tone * (pulse_integral(a, to - centre) - pulse_integral(a, from - centre));
  }
  return 2.0 * M_PI * (f0 / fs * i + symbols_of_tone_one);
}

// Raised-cosine ramps over the first and last nsps/8 samples.
double expected_envelope(int nsps, int n, int i) {
  const int r = (nsps + 4) / 8;
  if (i < r) return (1.0 - std::cos(M_PI * i / r)) / 2.0;
  if (i >= n - r) return (1.0 + std::cos(M_PI * (i - (n - r)) / r)) / 2.0;
  return 1.0;
}

// Sample positions in the "CQ 0A1BC CQ" frame, as (symbol from 0, offset in
// 32nds of a symbol): the ramps, and symbol boundaries where the tone jumps by
// three spacings, where a wrong pulse shape moves the phase most.
struct Probe {
  int symbol;
  int offset;
};
constexpr Probe kProbes[] = {
    {0, 0},  {0, 1},   {0, 3},   {0, 6},    // opening ramp, then full amplitude
    {3, 28}, {4, 0},   {4, 4},              // tone 3 to tone 0
    {6, 0},  {13, 0},  {13, 8},             // tone 0 to tone 3, twice
    {30, 0}, {44, 16}, {57, 0},             // later in the payload
    {58, 0}, {58, 28}, {58, 30}, {58, 31},  // closing ramp
};

TEST(GenVarqwave, SamplesOfAKnownFrameMatchTheClosedFormWaveform) {
  const WaveCase cases[] = {
      {false, kTxNsps, kBt, kTxRate, kTxF0},  // transmit
      {true, kTxNsps, kBt, kTxRate, kTxF0},   // the same frame through the phase table
      {true, varq::kWorkingSamplesPerSymbol, kBt, varq::kWorkingRate,
       25.0f},                               // baseband copy for subtraction
      {false, 384, 1.0f, 12000.0f, 700.0f},  // another bandwidth-time product
  };
  // Phase budget of sample i. Each phase step is a float below 0.5 rad built
  // with up to three roundings of at most 7.5e-9 rad, and the steps add up, so
  // the phase may drift by 2.2e-8 rad a sample (2e-3 rad by the end of a
  // 90 624-sample frame). Fixed on top: the phase table truncates by up to
  // 2 pi / 65536 = 1e-4 rad, and adding each step to a phase below 2 pi rounds
  // by up to 2.4e-7 rad, both ways, a random walk of some 4e-5 rad. A pulse of
  // half the bandwidth-time product moves the phase at a three-spacing jump by
  // about 0.5 rad.
  const auto tolerance = [](int i) { return 2e-4 + 2.5e-8 * i; };
  const auto tones = cq_tones();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "nsps " << c.nsps << " bt " << c.bt << " complex " << c.complex_output);
    const int n = static_cast<int>(tones.size()) * c.nsps;
    std::vector<cfloat> cplx;
    std::vector<float> real;
    if (c.complex_output)
      cplx = complex_wave(tones, c.nsps, c.bt, c.fs, c.f0);
    else
      real = real_wave(tones, c.nsps, c.bt, c.fs, c.f0);
    for (const Probe p : kProbes) {
      const int i = p.symbol * c.nsps + p.offset * c.nsps / 32;
      const double phase = expected_phase(tones, c.nsps, static_cast<double>(c.bt),
                                          static_cast<double>(c.fs), static_cast<double>(c.f0), i);
      const std::complex<double> expected = std::polar(expected_envelope(c.nsps, n, i), phase);
      if (c.complex_output)
        EXPECT_LE(std::abs(std::complex<double>(cplx[i]) - expected), tolerance(i))
            << "sample " << i;
      else
        EXPECT_NEAR(real[i], expected.imag(), tolerance(i)) << "sample " << i;
    }
  }
}

TEST(GenVarqwave, NothingToWriteLeavesOutputUntouched) {
  const auto tones = cq_tones();
  std::vector<float> out(16, 7.0f);
  EXPECT_EQ(gen_varqwave(tones, 0, kTxNsps, kBt, kTxRate, kTxF0, out, 16), 0);
  EXPECT_EQ(gen_varqwave(tones, varq::kFrameSymbols, kTxNsps, kBt, kTxRate, kTxF0, out, 0), 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; }));
}

TEST(GenVarqwave, ShortRequestWritesOnlyTheSamplesAsked) {
  const auto tones = cq_tones();
  const auto full = real_wave(tones, kTxNsps, kBt, kTxRate, kTxF0);
  std::vector<float> part(1000, 7.0f);
  EXPECT_EQ(gen_varqwave(tones, varq::kFrameSymbols, kTxNsps, kBt, kTxRate, kTxF0, part, 1000),
            1000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), full.begin()));
}

TEST(GenVarqwave, TablesAreRebuiltOnlyWhenSymbolLengthOrBandwidthChange) {
  varq::WaveformTables &tables = varq::waveform_tables();
  const auto tones = cq_tones();
  tables.reset();
  const auto fresh_sub =
      complex_wave(tones, varq::kWorkingSamplesPerSymbol, kBt, varq::kWorkingRate, 25.0f);
  tables.reset();
  const auto fresh_tx = real_wave(tones, kTxNsps, kBt, kTxRate, kTxF0);
  EXPECT_EQ(tables.pulse_builds, 1);
  real_wave(tones, 1536, 2.0f, 48000.0f, 1700.0f);  // new base frequency, same tables
  EXPECT_EQ(tables.pulse_builds, 1);

  // Transmit and subtraction in turn: each call gets tables for its own symbol length.
  EXPECT_EQ(complex_wave(tones, varq::kWorkingSamplesPerSymbol, kBt, varq::kWorkingRate, 25.0f),
            fresh_sub);
  EXPECT_EQ(tables.pulse_builds, 2);
  EXPECT_EQ(real_wave(tones, kTxNsps, kBt, kTxRate, kTxF0), fresh_tx);
  EXPECT_EQ(tables.pulse_builds, 3);
  real_wave(tones, 1536, 1.0f, 48000.0f, 1500.0f);
  EXPECT_EQ(tables.pulse_builds, 4);
  EXPECT_EQ(tables.phase_builds, 1) << "the phase table does not depend on the parameters";
}

}  // namespace
