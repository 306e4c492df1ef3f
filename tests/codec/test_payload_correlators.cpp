// Symbol measurements: payload correlations of pure tones, the fine sync
// search, the frequency shift, and the fatal caller faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::Complex;

constexpr int kN = varq::kWorkingSamplesPerSymbol;  // samples per symbol at 6 kHz
constexpr float kRate = varq::kWorkingRate;
constexpr int kNpts = 14160;  // baseband samples of a window at 384 samples per symbol
constexpr int kSymbols = varq::kPayloadSymbols;

// Complex baseband of `tones` (nsym symbols) with tone 0 at f0, starting at
// sample `start` of an npts buffer, plus seeded Gaussian noise per component.
std::vector<Complex> baseband(std::span<const int> tones, int nsym, float f0, int start,
                              float sigma = 0.0f, unsigned seed = 1) {
  std::vector<Complex> wave(static_cast<std::size_t>(nsym * kN));
  varq::gen_varqwave_complex(tones, nsym, kN, varq::kPulseBt, kRate, f0, wave, nsym * kN);
  std::vector<Complex> x(kNpts);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (int i = 0; i < kNpts; ++i) {
    if (sigma > 0.0f) x[static_cast<std::size_t>(i)] = {noise(rng), noise(rng)};
    const int k = i - start;
    if (k >= 0 && k < std::ssize(wave))
      x[static_cast<std::size_t>(i)] += wave[static_cast<std::size_t>(k)];
  }
  return x;
}

struct Grids {
  std::vector<Complex> a_values =
      std::vector<Complex>(varq::kTones * kSymbols, Complex(7.0f, 7.0f));
  std::vector<Complex> b_values =
      std::vector<Complex>(varq::kTones * kSymbols, Complex(7.0f, 7.0f));
  varq::ToneSymbolGrid a{a_values, varq::kTones, kSymbols};
  varq::ToneSymbolGrid b{b_values, varq::kTones, kSymbols};
};

varq::PayloadCorrelator& prepared() {
  varq::PayloadCorrelator& correlator = varq::payload_correlator();
  varq::prepare_payload_correlator(correlator, kN);
  return correlator;
}

TEST(PayloadCorrelator, TablesAreBuiltOncePerSymbolLength) {
  varq::PayloadCorrelator& correlator = varq::payload_correlator();
  varq::prepare_payload_correlator(correlator, kN);
  const float* table = correlator.cos_table.data();
  varq::prepare_payload_correlator(correlator, kN);
  EXPECT_EQ(correlator.cos_table.data(), table);
  EXPECT_EQ(std::ssize(correlator.cos_table), varq::kTones * kN);
  for (int t = 0; t < varq::kTones; ++t) {
    EXPECT_EQ(correlator.cos_table[static_cast<std::size_t>(t)], 1.0f);
    EXPECT_EQ(correlator.sin_table[static_cast<std::size_t>(t)], 0.0f);
    // A quarter symbol on, tone t has turned t quarter turns.
    const auto q = static_cast<std::size_t>(kN / 4 * 4 + t);
    EXPECT_NEAR(correlator.cos_table[q], std::cos(std::numbers::pi / 2 * t), 1e-5);
    EXPECT_NEAR(correlator.sin_table[q], std::sin(std::numbers::pi / 2 * t), 1e-5);
  }
  varq::prepare_payload_correlator(correlator, 160);
  EXPECT_EQ(correlator.symbol_length, 160);
  EXPECT_EQ(std::ssize(correlator.sin_table), varq::kTones * 160);
  varq::prepare_payload_correlator(correlator, kN);
}

TEST(CorrelatePayload, PureTonesGiveFullAndHalfSymbolMagnitudes) {
  const varq::PayloadCorrelator& correlator = prepared();
  constexpr float kAmplitude = 1.0f;  // the synthesiser's magnitude between its ramps
  for (int tone = 0; tone < varq::kTones; ++tone) {
    SCOPED_TRACE(tone);
    std::vector<int> tones(80, tone);
    const auto x = baseband(tones, 80, 1000.0f, 0);
    Grids g;
    // Mix tone 0 to 0 Hz, as the candidate decode does, then correlate from symbol 13.
    std::vector<Complex> mixed(kNpts);
    varq::mix_down(x, mixed, kNpts, kRate, -1000.0f);
    varq::correlate_payload(correlator, mixed, varq::kSyncSymbols * kN, g.a, g.b);
    for (int s = 0; s < kSymbols; ++s)
      for (int t = 0; t < varq::kTones; ++t) {
        const int d = std::abs(t - tone);
        // Over half a symbol, tones an odd number of steps apart leave
        // 1/sin(pi d / N) per half; an even number cancel.
        const double half =
            d == 0 ? kN / 2.0 : (d % 2 == 1 ? 1.0 / std::sin(std::numbers::pi * d / kN) : 0.0);
        const double a_expected = d == 0 ? double(kN * kAmplitude) : 0.0;
        ASSERT_NEAR(std::abs(g.a.at(t, s)), a_expected, 2e-3 * kN) << s << " " << t;
        ASSERT_NEAR(g.b.at(t, s).real(), std::sqrt(2.0) * half * double(kAmplitude), 2e-3 * kN)
            << s << " " << t;
        ASSERT_EQ(g.b.at(t, s).imag(), 0.0f);
      }
    EXPECT_NEAR(g.b.at(tone, 0).real(), kN / std::sqrt(2.0f), 0.2f);
  }
}

TEST(CorrelatePayload, SymbolsPastTheEndStayZero) {
  const varq::PayloadCorrelator& correlator = prepared();
  std::vector<int> tones(80, 2);
  const auto x = baseband(tones, 80, 0.0f, 0);
  struct Case {
    int offset;
    int filled;
  };
  for (const Case c :
       {Case{kNpts - kN * 10, 10}, Case{kNpts - kN * 10 - kN / 2, 10}, Case{kNpts - 1, 0},
        Case{kNpts, 0}, Case{kNpts + 500, 0}, Case{kNpts - kN * 46, 46}}) {
    SCOPED_TRACE(c.offset);
    Grids g;
    varq::correlate_payload(correlator, x, c.offset, g.a, g.b);
    for (int s = 0; s < kSymbols; ++s) {
      if (s < c.filled) {
        EXPECT_GT(std::abs(g.a.at(2, s)), 0.9f * kN) << s;
      } else {
        for (int t = 0; t < varq::kTones; ++t) {
          ASSERT_EQ(g.a.at(t, s), Complex{}) << s;
          ASSERT_EQ(g.b.at(t, s), Complex{}) << s;
        }
      }
    }
  }
}

TEST(MixDown, ConstantInputBecomesAPhasorOneSampleAhead) {
  const std::vector<Complex> ones(3000, Complex(1.0f, 0.0f));
  for (const float f : {1500.0f, -1200.5f, 0.0f, 31.25f}) {
    SCOPED_TRACE(f);
    std::vector<Complex> out(3001, Complex(5.0f, 5.0f));
    varq::mix_down(ones, out, 3000, kRate, f);
    // The step is the single-precision angle 2 pi f / fs; the phasor adds only rounding.
    const double omega = double(varq::kTwoPi / kRate * f);
    for (int n = 0; n < 3000; n += 37) {
      const std::complex<double> expected = std::polar(1.0, omega * (n + 1));
      ASSERT_NEAR(out[static_cast<std::size_t>(n)].real(), expected.real(), 1e-4) << n;
      ASSERT_NEAR(out[static_cast<std::size_t>(n)].imag(), expected.imag(), 1e-4) << n;
    }
    EXPECT_EQ(out[3000], Complex(5.0f, 5.0f));
  }
}

// The sync waveform the refinements correlate with, kN samples a symbol.
std::vector<Complex> sync_reference() {
  std::vector<Complex> reference(varq::kSyncSymbols * kN);
  varq::make_sync_waveform(reference, kN);
  return reference;
}

// One frame of sync and payload tones.
varq::ToneBuffer frame_tones() {
  varq::ToneBuffer tones{};
  const varq::PayloadField payload("1011001110001011110100010111001001");
  varq::genvarq(std::span(&payload, 1), tones);
  return tones;
}

TEST(RefineSync, RecoversCarrierAndStart) {
  const std::vector<Complex> reference = sync_reference();
  const varq::ToneBuffer tones = frame_tones();
  struct Case {
    const char* name;
    float carrier_above;  // Hz, true carrier minus the estimate
    int start_error;      // samples, estimate minus true start
    float sigma;          // noise per component, frame magnitude 1
    float frequency_tolerance;
    bool slope_ignored;  // the refined frequency is a trial frequency
  };
  // The sync energy of a synthesised frame peaks 4 samples after its nominal
  // start (the Gaussian-smoothed tone changes lag the symbol boundaries), and
  // offsets are tried 4 apart: the refined start lies within 2 of that peak.
  constexpr int kPeakDelay = 4;
  for (const Case c : {Case{"1.2 Hz above, 7 late", 1.2f, 7, 0.0f, 0.02f, false},
                       Case{"1.2 Hz above, 9 early", 1.2f, -9, 0.0f, 0.02f, false},
                       Case{"1.2 Hz above, 2 late, light noise", 1.2f, 2, 0.02f, 0.1f, false},
                       Case{"0.3 Hz below, 3 late", -0.3f, 3, 0.0f, 0.02f, false},
                       Case{"4 Hz above: slope too large", 4.0f, 5, 0.0f, 1.5f, true}}) {
    SCOPED_TRACE(c.name);
    const float estimate = 1500.0f;
    const int start = 1800;
    const auto x =
        baseband(tones, varq::kFrameSymbols, estimate + c.carrier_above, start, c.sigma, 11u);
    std::vector<Complex> work(kNpts);
    const float dt = float(start + c.start_error) / kRate;
    const varq::SyncRefinement r = varq::refine_sync(x, work, reference, kNpts, kN, dt, estimate);
    EXPECT_NEAR(r.frequency, estimate + c.carrier_above, c.frequency_tolerance);
    EXPECT_NEAR(r.dt * kRate, float(start + kPeakDelay), 2.01f);
    if (c.slope_ignored) {
      EXPECT_EQ(r.frequency, estimate + 2.5f);
    }
  }
}

// The coherent search finds the carrier to a small part of a hertz where
// the per-symbol energies cannot tell 0.5 Hz apart, in noise that leaves
// each sync symbol at about 2 dB Es/N0, and the start to the sample.
TEST(RefineSyncCoherent, RecoversCarrierAndStartToAFractionOfAHertz) {
  const std::vector<Complex> reference = sync_reference();
  const varq::ToneBuffer tones = frame_tones();
  struct Case {
    const char* name;
    float carrier_above;  // Hz, true carrier minus the estimate
    int start_error;      // samples, estimate minus true start
    float sigma;          // noise per component, frame magnitude 1
    float frequency_tolerance;
    int start_tolerance;  // samples
  };
  // Unlike the per-symbol energies (RefineSync.RecoversCarrierAndStart), the
  // coherent sum peaks at the frame's own start.
  for (const Case c : {Case{"1.2 Hz above, 7 late", 1.2f, 7, 0.0f, 0.04f, 1},
                       Case{"0.3 Hz below, 9 early", -0.3f, -9, 0.0f, 0.04f, 1},
                       Case{"1.9 Hz below, 20 late", -1.9f, 20, 0.0f, 0.04f, 1},
                       Case{"0.7 Hz above, 3 early, Es/N0 2 dB", 0.7f, -3, 7.8f, 0.25f, 6},
                       Case{"0.4 Hz below, 12 late, Es/N0 2 dB", -0.4f, 12, 7.8f, 0.25f, 6}}) {
    SCOPED_TRACE(c.name);
    const float estimate = 1500.0f;
    const int start = 1800;
    const auto x =
        baseband(tones, varq::kFrameSymbols, estimate + c.carrier_above, start, c.sigma, 17u);
    std::vector<Complex> work(kNpts);
    const float dt = float(start + c.start_error) / kRate;
    const varq::SyncRefinement r =
        varq::refine_sync_coherent(x, work, reference, kNpts, kN, dt, estimate);
    EXPECT_NEAR(r.frequency, estimate + c.carrier_above, c.frequency_tolerance);
    EXPECT_NEAR(r.dt * kRate, float(start), float(c.start_tolerance) + 0.01f);
    EXPECT_GT(r.coherent_power, 0.0f);
  }
}

TEST(RefineSyncCoherent, StaysWithinItsReachAndSilenceKeepsTheEstimates) {
  const std::vector<Complex> reference = sync_reference();
  std::vector<Complex> work(kNpts);
  const std::vector<int> no_tones;
  const auto noise = baseband(no_tones, 0, 0.0f, 0, 1.0f, 3u);
  const varq::SyncRefinement r =
      varq::refine_sync_coherent(noise, work, reference, kNpts, kN, 0.3f, 1500.0f);
  EXPECT_LE(std::fabs(r.frequency - 1500.0f), varq::kCoherentFrequencyReach + 1e-3f);
  EXPECT_LE(std::fabs(r.dt - 0.3f), varq::kCoherentTimeReach + 0.5f / kRate);

  // The sync may not run past the buffer: an estimate at its end is pulled back.
  const float last = float(kNpts - varq::kSyncSymbols * kN) / kRate;
  const varq::SyncRefinement end =
      varq::refine_sync_coherent(noise, work, reference, kNpts, kN, last + 0.002f, 1500.0f);
  EXPECT_LE(end.dt, last + 0.5f / kRate);

  const std::vector<Complex> silence(kNpts);
  const varq::SyncRefinement s =
      varq::refine_sync_coherent(silence, work, reference, kNpts, kN, 0.3f, 1500.0f);
  EXPECT_EQ(s.dt, 0.3f);
  EXPECT_EQ(s.frequency, 1500.0f);
  EXPECT_EQ(s.coherent_power, 0.0f);
}

TEST(RefineSync, NoiseAloneGetsNoSlopeCorrectionAndSilenceKeepsTheEstimates) {
  const std::vector<Complex> reference = sync_reference();
  const std::vector<int> no_tones;
  std::vector<Complex> work(kNpts);
  const auto noise = baseband(no_tones, 0, 0.0f, 0, 1.0f, 3u);
  const varq::SyncRefinement r =
      varq::refine_sync(noise, work, reference, kNpts, kN, 0.3f, 1500.0f);
  bool on_grid = false;
  for (int i = -5; i <= 5; ++i) on_grid = on_grid || r.frequency == 1500.0f - 0.5f * float(i);
  EXPECT_TRUE(on_grid) << r.frequency;

  const std::vector<Complex> silence(kNpts);
  const varq::SyncRefinement s =
      varq::refine_sync(silence, work, reference, kNpts, kN, 0.3f, 1500.0f);
  EXPECT_EQ(s.dt, 0.3f);
  EXPECT_EQ(s.frequency, 1500.0f);
}

void prepare_length(int length) {
  varq::PayloadCorrelator correlator;
  varq::prepare_payload_correlator(correlator, length);
}

void correlate(int tones_a, int symbols_a, int tones_b, int symbols_b, int storage, int offset,
               bool prepare) {
  varq::PayloadCorrelator correlator;
  if (prepare) varq::prepare_payload_correlator(correlator, kN);
  std::vector<Complex> a(static_cast<std::size_t>(storage)), b(static_cast<std::size_t>(storage)),
      x(kNpts);
  varq::correlate_payload(correlator, x, offset, {a, tones_a, symbols_a}, {b, tones_b, symbols_b});
}

TEST(PayloadCorrelatorDeathTest, CallerFaultsStopWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*fault)();
    const char* message;
  };
  const Case cases[] = {
      {"zero length", [] { prepare_length(0); }, "invalid VARQ payload symbol length"},
      {"negative length", [] { prepare_length(-192); }, "invalid VARQ payload symbol length"},
      {"odd length", [] { prepare_length(191); }, "invalid VARQ payload symbol length"},
      {"unprepared", [] { correlate(4, 46, 4, 46, 184, 0, false); },
       "unprepared VARQ payload correlator"},
      {"three tones", [] { correlate(3, 46, 3, 46, 184, 0, true); },
       "invalid VARQ payload correlation shape"},
      {"symbol counts differ", [] { correlate(4, 46, 4, 45, 184, 0, true); },
       "invalid VARQ payload correlation shape"},
      {"storage too small", [] { correlate(4, 46, 4, 46, 183, 0, true); },
       "invalid VARQ payload correlation shape"},
      {"negative offset", [] { correlate(4, 46, 4, 46, 184, -1, true); },
       "invalid VARQ payload offset"},
      {"unprepared before offset", [] { correlate(4, 46, 4, 46, 184, -1, false); },
       "unprepared VARQ payload correlator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.fault(), std::string("^") + c.message + "\n$");
  }
}

}  // namespace
