// The decode schedule and the decoder run: which windows of the growing
// buffer are decoded, restarts (a cleared buffer among them), the sync maps a
// run computes and the look-back runs after accepted frames.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/codec/decoder_audio.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_state.h"

namespace {

constexpr int kNsps = varq::kInputSamplesPerSymbol;
constexpr int kHop = 5664;
constexpr int kWindow = 28320;

void run(const std::vector<std::int16_t> &buffer, std::size_t count, int nsps = kNsps) {
  varq::rvarq_sub(std::span(buffer).first(count), nsps, varq::kSearchLimitLowHz,
                  varq::kSearchLimitHighHz, varq::kBaseFrequencyHz, varq::kNarrowHalfWidthHz);
}

TEST(DecodeSchedule, WindowsDecodedPerCall) {
  const std::vector<std::int16_t> silence(200'000, 0);
  struct Case {
    std::vector<std::size_t> counts;  // buffer sizes of successive calls
    int windows;                      // windows decoded in all
    std::int64_t next_start;          // 1-based start of the next window
  };
  const std::vector<Case> cases{
      {{1024}, 0, 1},         // the first call only restarts
      {{1024, 28319}, 0, 1},  // not a whole window yet
      {{1024, 28320}, 1, 1 + kHop},
      {{1024, 33984}, 2, 1 + 2 * kHop},
      {{1024, 33984, 33984, 40000}, 3, 1 + 3 * kHop},
      {{50'000, 50'000}, 0, 1},          // a count not above the restart count restarts
      {{1024, 100'000, 60'000}, 13, 1},  // smaller than the previous call: a cleared buffer
  };
  for (const Case &c : cases) {
    varq::reset_decoder_state();
    for (const std::size_t count : c.counts) run(silence, count);
    EXPECT_EQ(varq::decoder_profile().runs, c.windows);
    EXPECT_EQ(varq::decode_schedule().next_start, c.next_start);
  }
}

TEST(DecodeSchedule, ClearedBufferRestartsAndDecodesTheNewBuffer) {
  // A first chunk after the clear longer than the first chunk ever polled:
  // the count is still above the restart count, yet the schedule restarts.
  const std::vector<std::int16_t> silence(400'000, 0);
  varq::reset_decoder_state();
  run(silence, 1024);
  run(silence, 300'000);
  const int before = varq::decoder_profile().runs;
  run(silence, 4096);  // the buffer was cleared and refilled with one chunk
  EXPECT_EQ(varq::decode_schedule().next_start, 1);
  run(silence, 40'000);
  EXPECT_EQ(varq::decoder_profile().runs - before, 3);  // starts 1, 5,665 and 11,329
}

TEST(DecodeSchedule, UnsupportedSamplesPerSymbolChangeNothing) {
  const std::vector<std::int16_t> silence(100'000, 0);
  for (const int nsps : {0, 383, -384, 385}) {
    varq::reset_decoder_state();
    run(silence, 1024, nsps);
    EXPECT_FALSE(varq::decode_schedule().armed) << nsps;
  }
  for (const int nsps : {240, 320, 384, 480}) {
    varq::reset_decoder_state();
    run(silence, 1024, nsps);
    run(silence, 100'000, nsps);
    const int window = varq::window_length(nsps);
    const int hop = varq::window_hop(nsps);
    EXPECT_EQ(varq::decoder_profile().runs, (100'000 - window) / hop + 1) << nsps;
  }
}

// A window of noise, with one frame at 1500 Hz 50 ms after its start when asked.
std::vector<std::int16_t> window_audio(std::int64_t start, bool frame, float noise) {
  decoder_audio::Audio audio(static_cast<std::size_t>(start - 1 + kWindow));
  if (frame)
    audio.add_message("CQ 0A1BC CQ", static_cast<double>(start - 1 + 600) / varq::kInputRate,
                      varq::kBaseFrequencyHz, -5.0f);
  if (noise > 0) audio.add_noise(3, noise);
  return audio.samples();
}

TEST(DecoderRun, SyncMapIsComputedOnlyWhenNotValid) {
  struct Case {
    const char *what;
    bool frame;
    float noise;
    int sync_maps;
    std::size_t accepted;
  };
  const std::vector<Case> cases{
      {"silence: the run ends before any table", false, 0.0f, 0, 0},
      // Nothing subtracted in pass 0: passes 1 and 2 reuse its map.
      {"noise only", false, 1000.0f, 1, 0},
      // Pass 0 subtracts a frame: pass 0 again on a fresh map, which the
      // wide passes reuse since that second pass removed nothing.
      {"one frame", true, 1000.0f, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto samples = window_audio(1, c.frame, c.noise);
    varq::reset_decoder_state();
    varq::varq_mdecode(1, varq::kFirstWindowIndex, samples, kNsps, varq::SearchParameters{});
    EXPECT_EQ(varq::decoder_profile().sync_maps, c.sync_maps);
    EXPECT_EQ(varq::decoder_run_state().run_decodes.size(), c.accepted);
  }
}

// A window with one-frame messages 50 ms after its start (-5 dB), CQ
// calls at each of `frequencies` but the first, which is a "QSL TU": one
// run takes the same text at the same time for a duplicate.
std::vector<std::int16_t> window_frames(std::int64_t start,
                                        std::initializer_list<float> frequencies) {
  decoder_audio::Audio audio(static_cast<std::size_t>(start - 1 + kWindow));
  const char *text = "QSL TU";
  for (const float hz : frequencies) {
    audio.add_message(text, static_cast<double>(start - 1 + 600) / varq::kInputRate, hz, -5.0f);
    text = "CQ 0A1BC CQ";
  }
  audio.add_noise(3, 1000.0f);
  return audio.samples();
}

// One look-back run per earlier window, however many frames the window
// accepted: each run removes all of them before it searches, so none is
// decoded again.
TEST(DecoderRun, LookBackRunsRemoveTheAcceptedFrames) {
  struct Case {
    std::int64_t start;
    std::initializer_list<float> frequencies;
    int look_backs;  // one per earlier start that exists
  };
  for (const Case &c : {Case{3 * kHop + 1, {1500.0f}, 3}, Case{kHop + 1, {1500.0f}, 1},
                        Case{3 * kHop + 1, {1400.0f, 1600.0f}, 3}}) {
    SCOPED_TRACE(testing::Message() << c.start << ", " << c.frequencies.size() << " frames");
    const auto samples = window_frames(c.start, c.frequencies);
    varq::reset_decoder_state();
    varq::decode_window(samples, c.start, varq::kFirstWindowIndex, kWindow, kNsps,
                        varq::SearchParameters{});
    const varq::DecoderProfile &profile = varq::decoder_profile();
    const auto frames = static_cast<int>(c.frequencies.size());
    EXPECT_EQ(profile.look_back_runs, c.look_backs);
    EXPECT_EQ(profile.subtractions, frames);
    EXPECT_EQ(profile.removed_before_search, frames * c.look_backs);
  }
}

// A frame the window's own run decoded, seen again by the look-back run from
// the next window, is removed before that search rather than decoded again.
TEST(DecoderRun, LookBackRunsRemoveKnownFramesInTheirReach) {
  decoder_audio::Audio audio(static_cast<std::size_t>(kHop + kWindow));
  audio.add_message("CQ 0A1BC CQ", 600.0 / varq::kInputRate, 1400.0f, -5.0f);      // window 1's
  audio.add_message("QSL TU", (kHop + 600.0) / varq::kInputRate, 1600.0f, -5.0f);  // window 2's
  audio.add_noise(3, 1000.0f);
  const std::vector<std::int16_t> samples = audio.samples();
  varq::reset_decoder_state();
  run(samples, 1024);  // arms the schedule
  run(samples, samples.size());
  const varq::DecoderProfile &profile = varq::decoder_profile();
  EXPECT_EQ(profile.runs, 2);
  EXPECT_EQ(profile.look_back_runs, 1);  // from window 2 back to window 1
  EXPECT_EQ(profile.subtractions, 2);    // each frame decoded once
  EXPECT_EQ(profile.removed_before_search, 2);
}

}  // namespace
