#pragma once
// varq_mdecode: one decoder run over one analysis window of received audio.
//
// The window's 12 kHz samples become a complex analytic baseband at 6 kHz; the
// 13 sync symbols of the frame are correlated against it over a grid of
// frequency bins (0.732 Hz apart) and time lags (2 ms apart) to give the sync
// map; the candidate passes take the map's peaks, measure and decode their
// symbols, subtract every accepted frame and reassemble multi-frame messages.
//
// The run's parts: varq_mdecode_state.h (the state one run shares between its
// steps), varq_mdecode_sync.h (baseband, search bands, sync map),
// varq_mdecode_candidates.h (candidate decode), varq_mdecode_reassembly.h
// (multi-frame messages), varq_mdecode_diagnostics.h (diagnostic lines,
// profile, candidate trace).

#include <cstdint>
#include <span>

#include "varq_codec/common/varq_format.h"

namespace varq {

inline constexpr float kNarrowSyncThresholdDb = 4.6f;  // dB, sync gate of the narrow first band

/// Values a run is called with, stored for the passes.
struct SearchParameters {
  float lowest_hz = kSearchLimitLowHz;               ///< Hz, lower edge of the wide bands
  float highest_hz = kSearchLimitHighHz;             ///< Hz, upper edge of the wide bands
  float centre_hz = kBaseFrequencyHz;                ///< Hz, centre of the narrow band (pass 0)
  float half_width_hz = kNarrowHalfWidthHz;          ///< Hz, half-width of the narrow band
  float sync_threshold_db = kNarrowSyncThresholdDb;  ///< dB, sync SNR gate of pass 0
  int diagnostics = -1;                              ///< verbosity; below 0 writes nothing
};

/// One decoder run over `window` (W samples at 12 kHz from 1-based buffer
/// index `window_start`): baseband, the look-back's removals when the
/// request is set, then pass 0 (twice when it subtracted something) and passes 1 and 2
/// (twice likewise). An all-zero window does nothing. The run that starts at
/// `first_window_index`, unless a look-back, empties the messages in
/// progress first.
void varq_mdecode(std::int64_t window_start, std::int64_t first_window_index,
                  std::span<const std::int16_t> window, int nsps, const SearchParameters &search);

}  // namespace varq
