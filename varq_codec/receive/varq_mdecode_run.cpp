// The decoder run over one analysis window: run state, baseband, look-back
// subtraction and the two groups of candidate passes.

#include <algorithm>

#include "varq_codec/common/tbcc.h"
#include "varq_codec/receive/subtract_varq.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_candidates.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/transmit/genvarq.h"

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

// Removes the frame the look-back was asked for before anything is searched.
void subtract_requested_frame(DecoderRunState &state) {
  const LookBackRequest &request = state.look_back;
  InformationBits bits{};
  std::transform(request.bits.begin(), request.bits.end(), bits.begin(),
                 [](int b) { return static_cast<std::uint8_t>(b != 0 ? 1 : 0); });
  const PayloadSymbols payload = tbcc_encode(bits, kTbccProfile1);
  std::array<int, kFrameSymbols> tones{};
  std::copy(varq_sync_tones.begin(), varq_sync_tones.end(), tones.begin());
  std::copy(payload.begin(), payload.end(), tones.begin() + kSyncSymbols);
  subtract_varq(state.baseband(), state.npts, tones, state.tables.geometry.symbol_samples,
                request.frequency, request.start_time - state.window_time());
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
  if (state.look_back.set) subtract_requested_frame(state);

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
