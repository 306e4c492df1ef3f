// Signal subtraction: a clean received frame leaves a residual far below its
// level; the ends of the baseband and frames outside it behave as intended;
// the kernel is built once per size without adding transform plans.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/receive/subtract_varq.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::Complex;

constexpr int kNsps = varq::kInputSamplesPerSymbol;  // samples per symbol at 12 kHz
constexpr int kN = kNsps / 2;                        // at 6 kHz
constexpr int kWindow = 28320;                       // samples at 12 kHz of one analysis window
constexpr int kNpts = kWindow / 2;                   // valid baseband samples
constexpr int kNfft = 32768;                         // the window's transform length
constexpr int kFrame = varq::kFrameSymbols * kN;     // 11,328 samples at 6 kHz
constexpr float kF0 = varq::kBaseFrequencyHz;        // Hz
constexpr float kAmplitude = 0.5f;                   // of full scale

std::vector<int> frame_tones() {
  varq::MessageField message("CQ 0A1BC CQ");
  varq::ToneBuffer tones{};
  const int nsym = varq::encode_to_tones(message, tones);
  EXPECT_EQ(nsym, varq::kFrameSymbols);
  return {tones.begin(), tones.begin() + varq::kFrameSymbols};
}

/// The frame as the subtraction regenerates it, at 6 kHz.
std::vector<Complex> baseband_frame(const std::vector<int> &tones) {
  std::vector<Complex> wave(kFrame);
  varq::gen_varqwave_complex(tones, varq::kFrameSymbols, kN, varq::kPulseBt, varq::kWorkingRate,
                             kF0, wave, kFrame);
  return wave;
}

double energy(std::span<const Complex> x, int begin, int end) {
  double e = 0.0;
  for (int i = begin; i < end; ++i)
    e += std::norm(std::complex<double>(x[static_cast<std::size_t>(i)]));
  return e;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

class SubtractVarq : public ::testing::Test {
 protected:
  void SetUp() override { varq::subtraction_state().reset(); }
  std::vector<int> tones = frame_tones();
};

// The frame is sent as audio (12 kHz, 384 samples per symbol, 16-bit) inside
// an analysis window and turned into the 6 kHz baseband by the decoder's own
// front end; subtracting it leaves the residual quoted below.
TEST_F(SubtractVarq, CleanReceivedFrameLeavesResidualFarBelowItsLevel) {
  constexpr int kStart12k = 3600;  // 0.3 s into the window
  constexpr float kDt = 0.3f;
  std::vector<float> audio(static_cast<std::size_t>(varq::kFrameSymbols) * kNsps);
  varq::gen_varqwave(tones, varq::kFrameSymbols, kNsps, varq::kPulseBt, float{varq::kInputRate},
                     kF0, audio, static_cast<int>(audio.size()));
  std::vector<std::int16_t> window(kWindow, 0);
  for (std::size_t k = 0; k < audio.size(); ++k) {
    window[kStart12k + k] =
        static_cast<std::int16_t>(std::lround(kAmplitude * 32767.0f * audio[k]));
  }

  varq::DecoderRunState &run = varq::decoder_run_state();
  varq::prepare_sub_mode(run, kNsps);
  varq::set_window(run, 1, kWindow);
  ASSERT_EQ(run.nfft, kNfft);
  ASSERT_EQ(run.npts, kNpts);
  varq::analytic_downsample(window, kWindow, run.baseband().data(), run.nfft);
  const std::vector<Complex> before(run.baseband().begin(), run.baseband().end());

  varq::subtract_varq(run.baseband(), run.npts, tones, kN, kF0, kDt);
  const std::span<const Complex> after = run.baseband();

  const int start = kStart12k / 2;
  const int end = start + kFrame;
  const double inner =
      db(energy(after, start + kN, end - kN) / energy(before, start + kN, end - kN));
  const double whole = db(energy(after, start, end) / energy(before, start, end));
  std::printf(
      "residual of a clean frame: %.1f dB inside (one symbol in from each end), %.1f dB over "
      "the whole frame\n",
      inner, whole);
  RecordProperty("residual_inner_db", std::to_string(inner));
  RecordProperty("residual_whole_db", std::to_string(whole));
  // Measured -49.1 dB and -28.1 dB. What remains inside sits at tone
  // changes: the 12 kHz transmitter and the 6 kHz regeneration sum the
  // frequency pulse in different steps, which amounts to a timing offset of
  // half a 12 kHz sample at each change (a run of equal tones cancels to about
  // -90 dB). The whole-frame figure is set by the first and last
  // symbols, where the smoothing window reaches past the frame.
  EXPECT_LT(inner, -45.0);
  EXPECT_LT(whole, -25.0);
  // Only the frame's own span is written.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + start, before.begin()));
  EXPECT_TRUE(std::equal(after.begin() + end, after.end(), before.begin() + end));
}

// A frame whose gain and phase wander along it (fading, a small frequency
// offset) is still removed: the amplitude estimate follows over two symbols.
TEST_F(SubtractVarq, FollowsSlowGainAndPhaseChanges) {
  const std::vector<Complex> wave = baseband_frame(tones);
  constexpr int kStart = 2000;
  std::vector<Complex> x(kNfft);
  for (int j = 0; j < kFrame; ++j) {
    const float t = static_cast<float>(j) / varq::kWorkingRate;
    const float gain = kAmplitude * (1.0f + 0.5f * std::sin(6.2831855f * 0.5f * t));
    const Complex drift = std::polar(gain, 6.2831855f * 0.3f * t);  // 0.3 Hz off
    x[static_cast<std::size_t>(kStart + j)] = drift * wave[static_cast<std::size_t>(j)];
  }
  const std::vector<Complex> before = x;
  varq::subtract_varq(x, kNpts, tones, kN, kF0, static_cast<float>(kStart) / varq::kWorkingRate);
  const double inner = db(energy(x, kStart + kN, kStart + kFrame - kN) /
                          energy(before, kStart + kN, kStart + kFrame - kN));
  std::printf("residual with 50%% gain swing and 0.3 Hz offset: %.1f dB inside\n", inner);
  EXPECT_LT(inner, -40.0);
}

/// Baseband holding the regenerated frame from x index `start` (may be
/// negative) at kAmplitude, and a marker value from npts on.
std::vector<Complex> baseband_with_frame(const std::vector<Complex> &wave, int start) {
  const Complex marker{7.0f, -7.0f};
  std::vector<Complex> x(kNfft, Complex{});
  std::fill(x.begin() + kNpts, x.end(), marker);
  for (int j = 0; j < kFrame; ++j) {
    const int i = start + j;
    if (i >= 0 && i < kNpts)
      x[static_cast<std::size_t>(i)] = kAmplitude * wave[static_cast<std::size_t>(j)];
  }
  return x;
}

float residual(const std::vector<Complex> &x, int i) {
  return std::abs(x[static_cast<std::size_t>(i)]) / kAmplitude;
}

// Cut by the start of the array: only samples from index 0 on are touched;
// the estimate there sees half a window of zeros and removes about half.
TEST_F(SubtractVarq, FrameStartingBeforeTheArray) {
  const std::vector<Complex> wave = baseband_frame(tones);
  constexpr int kStart = -3000;
  std::vector<Complex> x = baseband_with_frame(wave, kStart);
  const std::vector<Complex> before = x;
  varq::subtract_varq(x, kNpts, tones, kN, kF0, static_cast<float>(kStart) / varq::kWorkingRate);

  const int frame_end = kStart + kFrame;
  EXPECT_NEAR(residual(x, 0), 0.5f, 0.1f);  // pulled toward zero at the edge
  for (int i = kN + 1; i < frame_end - kN; ++i) ASSERT_LT(residual(x, i), 1e-3f) << "at " << i;
  EXPECT_TRUE(std::equal(x.begin() + frame_end, x.end(), before.begin() + frame_end));
}

// Running past npts: nothing from npts on is read or written; the estimate
// at the last valid sample again removes about half.
TEST_F(SubtractVarq, FrameRunningPastTheValidSamples) {
  const std::vector<Complex> wave = baseband_frame(tones);
  constexpr int kStart = kNpts - 5000;
  std::vector<Complex> x = baseband_with_frame(wave, kStart);
  const std::vector<Complex> before = x;
  varq::subtract_varq(x, kNpts, tones, kN, kF0, static_cast<float>(kStart) / varq::kWorkingRate);

  EXPECT_NEAR(residual(x, kNpts - 1), 0.5f, 0.1f);
  for (int i = kStart + kN; i < kNpts - kN - 1; ++i) ASSERT_LT(residual(x, i), 1e-3f) << "at " << i;
  EXPECT_TRUE(std::equal(x.begin(), x.begin() + kStart, before.begin()));
  EXPECT_TRUE(std::equal(x.begin() + kNpts, x.end(), before.begin() + kNpts));
}

TEST_F(SubtractVarq, FrameWhollyOutsideLeavesArrayUnchanged) {
  const std::vector<Complex> wave = baseband_frame(tones);
  for (const int start : {-kFrame, -kFrame - 500, kNpts, kNpts + 100}) {
    SCOPED_TRACE(start);
    std::vector<Complex> x = baseband_with_frame(wave, 1000);  // another signal in the array
    const std::vector<Complex> before = x;
    varq::subtract_varq(x, kNpts, tones, kN, kF0, static_cast<float>(start) / varq::kWorkingRate);
    EXPECT_TRUE(x == before);
  }
}

// Same sizes reuse the kernel; another sub-mode rebuilds it in place, and
// going back and forth adds no transform plans.
TEST_F(SubtractVarq, KernelBuiltOncePerSizeWithoutNewPlans) {
  std::vector<Complex> x(kNfft);
  varq::subtract_varq(x, kNpts, tones, kN, kF0, 0.1f);
  const int builds = varq::subtraction_state().kernel_builds;
  const int plans = varq::four2a_plan_count();
  varq::subtract_varq(x, kNpts, tones, kN, kF0, 0.2f);
  EXPECT_EQ(varq::subtraction_state().kernel_builds, builds);

  constexpr int kOtherN = 160;  // 320 samples per symbol at 12 kHz
  for (int round = 0; round < 3; ++round) {
    varq::subtract_varq(x, kNpts, tones, kOtherN, kF0, 0.1f);
    varq::subtract_varq(x, kNpts, tones, kN, kF0, 0.1f);
  }
  EXPECT_EQ(varq::subtraction_state().kernel_builds, builds + 6);
  EXPECT_EQ(varq::subtraction_state().window.size(), static_cast<std::size_t>(2 * kN + 1));
  EXPECT_EQ(varq::four2a_plan_count(), plans);
}

}  // namespace
