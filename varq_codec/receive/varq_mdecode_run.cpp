// The decoder run over one analysis window: run state, baseband, look-back
// subtraction and the two groups of candidate passes.

#include <algorithm>

#include "varq_codec/receive/subtract_varq.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_candidates.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_payload_correlators.h"

namespace varq {

namespace {

constexpr int kPassGroupIterations = 2;  // a group runs again only after a subtraction

double seconds_since(double start) { return thread_cpu_seconds() - start; }

void ensure_sync_map(DecoderRunState &state) {
  if (state.map_valid) return;
  const double start = thread_cpu_seconds();
  compute_sync_map(state);
  DecoderProfile &profile = decoder_profile();
  profile.sync_map_seconds += seconds_since(start);
  ++profile.sync_maps;
}

void start_run(DecoderRunState &state, std::int64_t window_start, std::int64_t first_window_index) {
  state.look_back = state.look_back_request;
  state.look_back_request.set = false;
  state.run_decodes.clear();
  candidate_decode_state().records.clear();
  if (window_start == first_window_index && !state.look_back.set) {
    reassembly_state().clear_tables();
    state.decode_count = 0;
    state.known_frames.clear();
  }
}

bool silent(std::span<const std::int16_t> window) {
  return std::all_of(window.begin(), window.end(), [](std::int16_t s) { return s == 0; });
}

// Whether a known frame is one the look-back run was asked to remove.
bool requested(const LookBackRequest &request, const KnownFrame &known) {
  return std::any_of(request.frames.begin(), request.frames.end(), [&](const RunDecode &frame) {
    return same_frame(known, frame.frequency, frame.time);
  });
}

void remove_requested_frames(DecoderRunState &state) {
  for (const RunDecode &frame : state.look_back.frames) {
    subtract_varq(state.baseband(), state.npts, frame.tones, state.tables.geometry.symbol_samples,
                  frame.frequency, frame.time - state.window_time());
    ++decoder_profile().removed_before_search;
  }
}

void remove_known_frames_in_reach(DecoderRunState &state) {
  const SubModeGeometry &geometry = state.tables.geometry;
  const float latest_start =
      static_cast<float>(geometry.last_lag * kLagStep) / kWorkingRate + kSameFrameSeconds;
  for (const KnownFrame &known : state.known_frames) {
    const float dt = known.time - state.window_time();
    if (dt < -kSameFrameSeconds || dt > latest_start || requested(state.look_back, known)) continue;
    subtract_varq(state.baseband(), state.npts, known.tones, geometry.symbol_samples,
                  known.frequency, dt);
    ++decoder_profile().removed_before_search;
  }
}

// A look-back run searches a window its own run has searched already, with
// the frames of a later window removed first. The frames known to start
// where this window's candidates can would only be found, decoded and
// removed again, each removal costing a fresh sync map: they are removed
// before the search as well. The other known frames stay, as in the
// window's own run.
void remove_frames_before_search(DecoderRunState &state) {
  const double start = thread_cpu_seconds();
  remove_requested_frames(state);
  remove_known_frames_in_reach(state);
  decoder_profile().subtraction_seconds += seconds_since(start);
}

// Pass 0, again on a fresh map when it removed a frame.
void narrow_pass_group(DecoderRunState &state) {
  for (int iteration = 0; iteration < kPassGroupIterations; ++iteration) {
    if (iteration > 0 && !state.subtracted) break;
    state.pass_group_iteration = iteration;
    ensure_sync_map(state);
    state.pass = 0;
    decode_candidates(state);
  }
}

// Passes 1 and 2 on one map, again on a fresh one when they removed a
// frame. When pass 0 removed nothing its map is still valid and is reused.
void wide_pass_group(DecoderRunState &state) {
  state.subtracted = false;
  for (int iteration = 0; iteration < kPassGroupIterations; ++iteration) {
    if (iteration > 0 && !state.subtracted) break;
    state.pass_group_iteration = iteration;
    ensure_sync_map(state);
    for (const int pass : {1, 2}) {
      state.pass = pass;
      decode_candidates(state);
    }
    state.map_valid = false;
  }
}

// Everything of a run after its bookkeeping; an empty or silent window does nothing.
void run_window(DecoderRunState &state, std::int64_t window_start,
                std::span<const std::int16_t> window, int nsps, const SearchParameters &search) {
  if (window.empty() || silent(window)) return;
  const int length = static_cast<int>(window.size());
  prepare_sub_mode(state, nsps);
  set_window(state, window_start, length);
  state.search = search;
  prepare_payload_correlator(payload_correlator(), state.tables.geometry.symbol_samples);

  const std::span<Complex> baseband = state.tables.window_baseband.span();
  analytic_downsample(window, length, baseband.data(), state.nfft);
  std::fill(baseband.begin() + state.npts, baseband.begin() + state.nfft, Complex{});
  if (state.look_back.set) remove_frames_before_search(state);

  union_band(state);
  state.neighbourhood_bins = kNeighbourhoodBins;
  state.lag_half_width = kLagHalfWidth;
  state.wide_pass_candidates = kWidePassCandidates;
  state.pass0_decodes.clear();
  state.map_valid = false;
  state.subtracted = false;
  state.run_maps = 0;

  narrow_pass_group(state);
  wide_pass_group(state);
}

}  // namespace

void varq_mdecode(std::int64_t window_start, std::int64_t first_window_index,
                  std::span<const std::int16_t> window, int nsps, const SearchParameters &search) {
  const double start = thread_cpu_seconds();
  DecoderRunState &state = decoder_run_state();
  start_run(state, window_start, first_window_index);
  run_window(state, window_start, window, nsps, search);
  DecoderProfile &profile = decoder_profile();
  if (state.look_back.set) {
    ++profile.look_back_runs;
    profile.look_back_seconds += seconds_since(start);
  } else {
    ++profile.runs;
    profile.run_seconds += seconds_since(start);
  }
}

}  // namespace varq
