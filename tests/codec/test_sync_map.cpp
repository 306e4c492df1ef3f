// Receive front end: sub-mode tables, the 6 kHz analytic baseband, the search
// bands and the sync map of synthetic frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::Complex;

// The symbol length used by most tests here: 384 input samples, as 5 * 59 * 384 / 4 = 28,320
// shows. At 6 kHz the same symbol has 192 samples, the number some expectations below write out.
constexpr int kNsps = varq::kInputSamplesPerSymbol;
constexpr int kWindow =
    5 * varq::kFrameSymbols * kNsps / 4;  // 28,320 samples: a frame and a quarter
constexpr float kBt = varq::kPulseBt;

// One frame (sync + a fixed payload) at tone-0 frequency f0, starting at sample
// `start` of a 12 kHz window, peak amplitude `amplitude`, plus seeded Gaussian
// noise of deviation `sigma`.
std::vector<std::int16_t> frame_window(float f0, int start, float amplitude, float sigma,
                                       unsigned seed, int nsym = varq::kFrameSymbols,
                                       bool pure_tone = false) {
  // The buffer starts as all zeros, so when pure_tone skips genvarq each symbol is tone 0 and the
  // wave is a steady carrier at f0.
  varq::ToneBuffer tones{};
  if (!pure_tone) {
    const varq::PayloadField payload("0110100111010001011100101000111010");
    varq::genvarq(std::span(&payload, 1), tones);
  }
  std::vector<float> wave(static_cast<std::size_t>(nsym * kNsps));
  varq::gen_varqwave(tones, nsym, kNsps, kBt, float{varq::kInputRate}, f0, wave, nsym * kNsps);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  std::vector<std::int16_t> window(kWindow);
  for (int i = 0; i < kWindow; ++i) {
    // With noise on, one deviate is drawn for each window sample, inside the frame or not, so the
    // noise depends on the seed and sigma but not on where the frame starts.
    float v = sigma > 0.0f ? noise(rng) : 0.0f;
    // Position within the frame: negative before its start, and a wave running past the window is
    // cut off. A frame of 59 * 384 = 22,656 samples started at 24 * 236 = 5,664 ends exactly on
    // the window's last sample.
    const int k = i - start;
    if (k >= 0 && k < std::ssize(wave)) v += amplitude * wave[static_cast<std::size_t>(k)];
    // Clamping comes before the narrowing cast, since a strong signal plus noise can leave the
    // 16-bit range and would not survive the cast.
    window[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
  }
  return window;
}

// The run's front end for one window: tables, baseband, bands.
varq::DecoderRunState& front_end(const std::vector<std::int16_t>& window) {
  // The tests share this one state, so a second call replaces the window behind a reference
  // returned earlier.
  varq::DecoderRunState& state = varq::decoder_run_state();
  varq::prepare_sub_mode(state, kNsps);
  // The window is set before the downsampling because nfft and npts, read from the state just
  // below, must belong to this window length.
  varq::set_window(state, 1, kWindow);
  varq::analytic_downsample(window, kWindow, state.tables.window_baseband.data(), state.nfft);
  // Zeroes everything after the npts samples in use, so nothing left there by the transform or by
  // an earlier window is still in the baseband when the map is computed.
  std::fill(state.baseband().begin() + state.npts, state.baseband().end(), Complex{});
  // Derives ia_all and ib_all from state.search. A test that changes the search parameters must
  // therefore put them back, or later tests would search another band.
  varq::union_band(state);
  return state;
}

struct Peak {
  int bin = 0;
  int lag = 0;
};

// Scans only the search band and lags 0 to last_lag, although the map also holds skirt bins and
// skirt lags around them. The strict comparison keeps the lowest lag, then the lowest bin, among
// equal values.
Peak map_peak(const varq::DecoderRunState& state) {
  Peak peak;
  float best = -1.0f;
  for (int lag = 0; lag <= state.last_lag; ++lag)
    for (int k = state.ia_all; k <= state.ib_all; ++k)
      if (state.tables.sync_map.at(k, lag) > best) {
        best = state.tables.sync_map.at(k, lag);
        peak = {k, lag};
      }
  return peak;
}

// Expected last lags come from the quarter frame left in the window, in steps of 24 input samples,
// rounded down: for 240 samples per symbol, 17,700 / 5 = 3,540 and 3,540 / 24 = 147.5 gives 147.
TEST(SubModes, GeometryAndTablesPerSubMode) {
  struct Case {
    int nsps;
    int last_lag;
    int window;
    int nfft;
  };
  varq::DecoderRunState& state = varq::decoder_run_state();
  for (const Case c : {Case{240, 147, 17700, 32768}, Case{320, 196, 23600, 32768},
                       Case{384, 236, 28320, 32768}, Case{480, 295, 35400, 65536}}) {
    SCOPED_TRACE(c.nsps);
    // The transform length is the next power of two: 28,320 samples need 32,768, while 35,400 no
    // longer fit and need 65,536.
    EXPECT_EQ(varq::window_fft_length(c.window), c.nfft);
    // True means the tables were built, false that they already suited this sub-mode. The first
    // case therefore needs a state not left at 240 by an earlier test.
    EXPECT_TRUE(varq::prepare_sub_mode(state, c.nsps));
    EXPECT_FALSE(varq::prepare_sub_mode(state, c.nsps));
    // Samples per symbol at 6 kHz, half the number at 12 kHz.
    const int n = c.nsps / 2;
    EXPECT_EQ(state.tables.geometry.last_lag, c.last_lag);
    // A quarter of the 59-symbol frame, in 6 kHz samples: 59 * 192 / 4 = 2,832 for 384 input
    // samples per symbol.
    EXPECT_EQ(state.tables.geometry.hop, 59 * n / 4);
    EXPECT_EQ(state.tables.sync_map.lags, c.last_lag + 1 + varq::kSkirtLags);
    EXPECT_EQ(std::ssize(state.tables.sync_waveform), varq::kSyncSymbols * n);
    for (int t = 0; t < varq::kTones; ++t) {
      const auto& w = state.tables.tone_references[static_cast<std::size_t>(t)];
      ASSERT_EQ(std::ssize(w), n);
      EXPECT_EQ(w[0], Complex(1.0f, 0.0f));
      // Multiplying by the conjugate leaves only the angle between neighbouring samples. Tone t
      // turns t times per symbol, hence 2 pi t / n.
      const Complex step = w[1] * std::conj(w[0]);
      EXPECT_NEAR(std::arg(step), 2.0 * std::numbers::pi * t / n, 1e-5);
    }
  }
  // The loop leaves the last sub-mode in place: n = 240 and 59 * 240 / 4 = 3,540.
  EXPECT_EQ(state.tables.geometry.hop, 3540);
}

TEST(SyncWaveform, ContinuousPhaseAtTheSyncTonesForEverySubMode) {
  for (const auto& mode : varq::kSubModes) {
    const int n = mode.symbol_samples;
    SCOPED_TRACE(n);
    // Filled with a value of magnitude about 12.7, so a sample that make_sync_waveform left
    // unwritten would fail the unit-magnitude check.
    std::vector<Complex> sync(static_cast<std::size_t>(varq::kSyncSymbols * n),
                              Complex(9.0f, 9.0f));
    varq::make_sync_waveform(sync, n);
    EXPECT_EQ(sync[0], Complex(1.0f, 0.0f));
    // Each step advances by the tone of the symbol the previous sample is in,
    // across symbol boundaries too: the phase never jumps.
    for (int s = 1; s < varq::kSyncSymbols * n; ++s) {
      // The step into sample s belongs to the symbol of sample s - 1. With n = 192, s = 192 still
      // uses symbol 0 and s = 193 is the first to use symbol 1.
      const double expected =
          2.0 * std::numbers::pi * varq::varq_sync_tones[static_cast<std::size_t>((s - 1) / n)] / n;
      const Complex step =
          sync[static_cast<std::size_t>(s)] * std::conj(sync[static_cast<std::size_t>(s - 1)]);
      ASSERT_NEAR(std::abs(sync[static_cast<std::size_t>(s)]), 1.0, 1e-5) << s;
      // The remainder folds the difference into -pi to pi, because std::arg gives the step only
      // modulo a full turn.
      ASSERT_NEAR(std::remainder(double(std::arg(step)) - expected, 2 * std::numbers::pi), 0.0,
                  2e-3)
          << s;
    }
  }
}

TEST(AnalyticDownsample, FullScaleToneBecomesUnitComplexExponential) {
  varq::DecoderRunState& state = varq::decoder_run_state();
  varq::prepare_sub_mode(state, kNsps);
  varq::set_window(state, 1, kWindow);
  for (const float f : {300.0f, 1000.0f, 1500.0f, 2250.0f, 2700.0f}) {
    SCOPED_TRACE(f);
    // 28,320 / 384 is 73 whole symbols and a part, so 74 symbols cover the window and the surplus
    // is cut off. The peak of 32,767 is the level that must come out as magnitude 1.
    const auto window = frame_window(f, 0, 32767.0f, 0.0f, 1, kWindow / kNsps + 1, true);
    Complex* x = state.tables.window_baseband.data();
    varq::analytic_downsample(window, kWindow, x, state.nfft);
    const double expected_step =
        2.0 * std::numbers::pi * double(f) / double{varq::kWorkingRate};  // rad per sample
    double worst_magnitude = 0.0;
    double phase_advance = 0.0;
    int steps = 0;
    // Leaves out 1,000 samples at each end, where the abrupt start and stop of the tone disturb
    // the magnitude.
    for (int m = 1000; m < state.npts - 1000; ++m, ++steps) {
      worst_magnitude = std::max(worst_magnitude, std::abs(double(std::abs(x[m])) - 1.0));
      // Adding up single steps avoids phase unwrapping. Even at 2,700 Hz a step is 2 pi * 2,700 /
      // 6,000 = 2.83 rad, still below pi and so unambiguous.
      phase_advance += double(std::arg(x[m + 1] * std::conj(x[m])));
    }
    EXPECT_LT(worst_magnitude, 3e-3);  // leakage of the negative-frequency image near 0 Hz
    EXPECT_NEAR(phase_advance / steps / expected_step, 1.0, 1e-5);
    // Spot-checks the padding beyond the window length, which must be exactly zero, at every 101st
    // entry.
    for (int m = kWindow; m < state.nfft; m += 101) EXPECT_EQ(x[m], Complex{}) << m;
  }
}

// Expected bins are edge frequencies divided by 0.7324 Hz and rounded down: 1,200 Hz gives
// 1,638.4, so 1638. An empty band is reported as 3 to 4094 with non_empty false.
TEST(BandLimits, PassBandsAndTheirUnion) {
  struct Case {
    const char* name;
    varq::SearchParameters search;
    std::array<std::array<int, 3>, 3> bands;  // ia, ib, non-empty per pass
    float pass1_centre;
  };
  const varq::SearchParameters standard;
  varq::SearchParameters raised = standard;
  // Lifts pass 1's centre from 1,350 to 1,500 Hz. Its band then begins at bin 2048, the new lower
  // limit, instead of 1638.
  raised.lowest_hz = 1500.0f;
  varq::SearchParameters crossed = standard;
  crossed.lowest_hz = 2000.0f;
  crossed.highest_hz = 1000.0f;
  varq::SearchParameters low_edge = standard;
  low_edge.centre_hz = 10.0f;
  low_edge.highest_hz = 1400.0f;
  varq::SearchParameters negative = standard;
  negative.half_width_hz = -1.0f;
  const Case cases[] = {
      {"standard", standard, {{{2020, 2075, 1}, {1638, 2048, 1}, {2048, 2457, 1}}}, 1350.0f},
      {"centre clamped up", raised, {{{2020, 2075, 1}, {2048, 2252, 1}, {2048, 2457, 1}}}, 1500.0f},
      {"lowest above highest", crossed, {{{2020, 2075, 1}, {3, 4094, 0}, {3, 4094, 0}}}, 1350.0f},
      {"narrow band at 10 Hz", low_edge, {{{3, 40, 1}, {1638, 1911, 1}, {1706, 1911, 1}}}, 1350.0f},
      {"negative half-width",
       negative,
       {{{3, 4094, 0}, {1638, 2048, 1}, {2048, 2457, 1}}},
       1350.0f},
  };
  varq::DecoderRunState& state = varq::decoder_run_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.search = c.search;
    for (int p = 0; p < 3; ++p) {
      state.pass = p;
      varq::band_limits(state);
      const auto& want = c.bands[static_cast<std::size_t>(p)];
      EXPECT_EQ(state.band.ia, want[0]) << p;
      EXPECT_EQ(state.band.ib, want[1]) << p;
      EXPECT_EQ(state.band.non_empty, want[2] == 1) << p;
      if (p == 1) {
        EXPECT_EQ(state.band.centre_hz, c.pass1_centre);
      }
    }
  }
  // Restores the shared state's parameters, which front_end relies on in other tests.
  state.search = standard;
  // Spans the three passes: the lowest edge, 1638, comes from pass 1 and the highest, 2457, from
  // pass 2.
  varq::union_band(state);
  EXPECT_EQ(state.ia_all, 1638);
  EXPECT_EQ(state.ib_all, 2457);
  // The map reaches a skirt's width beyond the band, 20 Hz each side.
  EXPECT_EQ(varq::map_bins(state).first, 1638 - 27);
  EXPECT_EQ(varq::map_bins(state).last, 2457 + 27);
  state.search = low_edge;
  varq::union_band(state);
  // Here the band itself starts at bin 3, so the skirt below it is cut off rather than running to
  // 3 - 27 = -24.
  EXPECT_EQ(varq::map_bins(state).first, 3);
  state.search = standard;
}

// A lag is 24 input samples, and starts between lags go to the nearest: 24 * 37 + 10 gives 37, 24
// * 180 + 14 gives 181. Other cases sit near the band edges and on the first and last lag.
TEST(SyncMap, PeaksAtTheFramesToneZeroBinAndStartLag) {
  struct Case {
    int bin;    // tone 0 at bin * 0.732 Hz
    int start;  // first sample at 12 kHz
    int lag;    // expected lag (12 samples at 6 kHz each)
  };
  for (const Case c :
       {Case{2048, 24 * 100, 100}, Case{1640, 0, 0}, Case{1800, 24 * 236, 236},
        Case{2030, 24 * 37 + 10, 37}, Case{2300, 24 * 180 + 14, 181}, Case{2455, 24 * 12, 12}}) {
    SCOPED_TRACE(c.bin);
    const auto window =
        frame_window(float(c.bin) * varq::kBinHz, c.start, 3000.0f, 1000.0f, 7u + unsigned(c.bin));
    varq::DecoderRunState& state = front_end(window);
    EXPECT_EQ(varq::compute_sync_map(state), varq::SyncMapPath::chirp);
    EXPECT_TRUE(state.map_valid);
    EXPECT_EQ(state.last_lag, 236);
    const Peak peak = map_peak(state);
    EXPECT_EQ(peak.bin, c.bin);
    EXPECT_EQ(peak.lag, c.lag);
  }
}

TEST(SyncMap, ChirpAndDirectPathsAgree) {
  // The start is 5 samples off the lag grid, so the paths are compared on a frame that no lag
  // matches exactly.
  const auto window = frame_window(1500.0f, 24 * 60 + 5, 3000.0f, 1000.0f, 99u);
  varq::DecoderRunState& state = front_end(window);
  std::vector<std::vector<float>> maps;
  for (const varq::SyncMapPath path : {varq::SyncMapPath::chirp, varq::SyncMapPath::direct_slot,
                                       varq::SyncMapPath::direct_four2a}) {
    // Cleared between paths so that a value one path fails to write cannot pass as the previous
    // path's result.
    state.tables.sync_map.clear();
    EXPECT_EQ(varq::compute_sync_map(state, path), path);
    maps.push_back(state.tables.sync_map.values);
  }
  const float peak = *std::max_element(maps[0].begin(), maps[0].end());
  ASSERT_GT(peak, 0.0f);
  const varq::MapBins bins = varq::map_bins(state);
  for (const auto& [first, second] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
    double worst = 0.0;
    // Covers the skirt lags and skirt bins too, not only the part map_peak searches.
    for (int lag = 0; lag <= varq::map_last_lag(state.tables.geometry); ++lag)
      for (int k = bins.first; k <= bins.last; ++k) {
        // The map is stored lag by lag, kSyncMapRows values for each, with the bin number as the
        // offset.
        const auto i =
            static_cast<std::size_t>(lag) * varq::kSyncMapRows + static_cast<std::size_t>(k);
        worst = std::max(worst, double(std::abs(maps[first][i] - maps[second][i])));
      }
    EXPECT_LT(worst / double(peak), 2e-6) << first << " vs " << second;
  }
}

TEST(SyncMap, ChirpTablesFollowTheBand) {
  const auto window = frame_window(1600.0f, 24 * 20, 3000.0f, 0.0f, 5u);
  varq::DecoderRunState& state = front_end(window);
  varq::compute_sync_map(state);
  const varq::ChirpTables& chirp = varq::chirp_tables();
  EXPECT_EQ(chirp.sync_length, 13 * 192);
  // The band's 820 bins grow by two on each side, hence the 5 and the first bin 1636, before the
  // skirts are added.
  EXPECT_EQ(chirp.bin_count, 2457 - 1638 + 5 + 2 * varq::kSkirtBins);
  EXPECT_EQ(chirp.first_bin, 1636 - varq::kSkirtBins);
  // A narrower band rebuilds the tables; its map equals the direct path's.
  state.ia_all = 2000;
  state.ib_all = 2300;
  EXPECT_EQ(varq::compute_sync_map(state), varq::SyncMapPath::chirp);
  EXPECT_EQ(chirp.first_bin, 1998 - varq::kSkirtBins);
  // Copied out because the direct path below writes into the same map.
  const std::vector<float> chirp_map = state.tables.sync_map.values;
  varq::compute_sync_map(state, varq::SyncMapPath::direct_slot);
  const float peak = *std::max_element(chirp_map.begin(), chirp_map.end());
  for (int lag = 0; lag <= state.last_lag; lag += 5)
    for (int k = 2000; k <= 2300; ++k)
      ASSERT_NEAR(chirp_map[static_cast<std::size_t>(lag) * varq::kSyncMapRows + k],
                  state.tables.sync_map.at(k, lag), 2e-6f * peak);
}

TEST(DecoderRunState, ResetsDoNotAddPlans) {
  // A tool that decodes a folder of recordings resets the decoder between
  // files; the plan table must stop growing after the first of each shape.
  const std::vector<std::int16_t> silence(35400);
  varq::DecoderRunState& state = varq::decoder_run_state();
  int plans_after_warm_up = 0;
  // A hundred rounds for each of the four sub-modes. The map is computed only in the first four
  // rounds and the last four, enough to create the plans and then to ask for them again.
  for (int i = 0; i < 400; ++i) {
    state.reset();
    const auto& mode = varq::kSubModes[static_cast<std::size_t>(i % 4)];
    varq::prepare_sub_mode(state, mode.nsps);
    const int window = 5 * varq::kFrameSymbols * mode.nsps / 4;
    varq::set_window(state, 1, window);
    varq::analytic_downsample(silence, window, state.tables.window_baseband.data(), state.nfft);
    varq::union_band(state);
    if (i < 4 || i >= 396) varq::compute_sync_map(state, varq::SyncMapPath::direct_four2a);
    // After round 3 each sub-mode has run once, so no later round may add a plan.
    if (i == 3) plans_after_warm_up = varq::four2a_plan_count();
  }
  EXPECT_EQ(varq::four2a_plan_count(), plans_after_warm_up);
  EXPECT_EQ(state.tables.geometry.nsps, 480);
}

void sync_map_before_tables() {
  varq::DecoderRunState state;
  varq::compute_sync_map(state);
}

void short_sync_waveform() {
  // One sample short of the 13 * 192 = 2,496 that the sync waveform needs.
  std::vector<Complex> out(13 * 192 - 1);
  varq::make_sync_waveform(out, 192);
}

void window_longer_than_transform() {
  const std::vector<std::int16_t> samples(4096);
  std::vector<Complex> x(2048);
  varq::analytic_downsample(samples, 4096, x.data(), 2048);
}

void overlong_window() {
  varq::DecoderRunState state;
  varq::set_window(state, 1, 70000);
}

void bad_samples_per_symbol() {
  varq::DecoderRunState state;
  varq::prepare_sub_mode(state, 1);
}

TEST(SyncMapDeathTest, CallerFaultsStopWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The anchors require the message and its newline to be all that the dying process prints to
  // stderr.
  EXPECT_DEATH(sync_map_before_tables(), "^VARQ sync map before its tables\n$");
  EXPECT_DEATH(short_sync_waveform(), "^invalid VARQ sync waveform length\n$");
  EXPECT_DEATH(window_longer_than_transform(), "^invalid VARQ window length\n$");
  EXPECT_DEATH(overlong_window(), "^VARQ analysis window too long\n$");
  EXPECT_DEATH(bad_samples_per_symbol(), "^unsupported VARQ samples per symbol\n$");
}

}  // namespace
