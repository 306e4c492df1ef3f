#pragma once
// Signal side of a decoder run: sub-mode tables, the window's 6 kHz analytic
// baseband, the search bands and the sync map.

#include <cstdint>
#include <span>

#include "varq_codec/receive/varq_mdecode_state.h"

namespace varq {

/// Builds the tables of sub-mode `nsps` unless they are already built for it
/// (sync waveform, tone references, map and mask at L + 1 lags, zeroed).
/// The first call also allocates the baseband arrays. Returns true when it rebuilt.
bool prepare_sub_mode(DecoderRunState &state, int nsps);

/// Sets the window's start, length W, npts and nfft. A window whose transform
/// would exceed kMaxBasebandLength cannot come from the scheduler and stops
/// the program.
void set_window(DecoderRunState &state, std::int64_t window_start, int window_length);

/// Continuous-phase reference of the 13 sync symbols, N samples each at 6 kHz:
/// out must hold 13 N values.
void make_sync_waveform(std::span<Complex> out, int symbol_samples);

/// Turns W samples at 12 kHz into the analytic baseband of their 0..3000 Hz
/// content at 6 kHz, in x (nfft values, nfft > W; x must live as long as the
/// process, see four2a). A full-scale sine becomes a complex exponential of
/// magnitude 1; x[m] is the sample m / 6000 s after the window start.
void analytic_downsample(std::span<const std::int16_t> samples, int window_length, Complex *x,
                         int nfft);

/// Sets state.band for pass state.pass.
void band_limits(DecoderRunState &state);

/// Sets the three pass bands in turn and stores their union in ia_all..ib_all.
void union_band(DecoderRunState &state);

/// Sync-map bins first..last (inclusive).
struct MapBins {
  int first = 0;
  int last = -1;
  int width() const { return last - first + 1; }
};

/// The bins the sync map is computed over: the union band and kSkirtBins
/// each side of it, within kLowestBandBin..kHighestBandBin.
MapBins map_bins(const DecoderRunState &state);

/// How compute_sync_map transforms each lag, in the order it tries them.
enum class SyncMapPath {
  chirp,  ///< chirp filter on a 4096-point slot (at most), one forward and one backward per lag
  direct_slot,    ///< 8192-point transform on its slot, one forward per lag
  direct_four2a,  ///< 8192-point in-place four2a transform on the direct buffer
};

/// Fills the sync map over map_bins for lags 0..L + kSkirtLags, sets
/// last_lag (L) and map_valid, and returns the path it took. It starts from `first_choice`
/// (tests and benchmarks name a later one); a path that cannot be prepared
/// falls through to the next.
SyncMapPath compute_sync_map(DecoderRunState &state, SyncMapPath first_choice = SyncMapPath::chirp);

}  // namespace varq
