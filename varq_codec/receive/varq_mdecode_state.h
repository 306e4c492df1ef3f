#pragma once
// The state of one decoder run (varq_mdecode.h) and the sub-mode geometry it
// works in.
//
// Everything one run touches lives in one object, DecoderRunState, reached
// through decoder_run_state(): the per-sub-mode tables (kept between runs and
// rebuilt when the samples per symbol change), the window's sizes and search
// parameters, the pass bands, the flags the passes exchange and the per-run
// lists. The run is not reentrant and runs on the decoder's thread. Defined
// in varq_mdecode_sync.cpp.

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/common/tbcc.h"
#include "varq_codec/common/varq_format.h"
#include "varq_codec/receive/varq_mdecode.h"

namespace varq {

// ============================================================================
// Constants and sub-mode geometry
// ============================================================================

// kInputRate (samples handed to a run) and kWorkingRate (the complex baseband)
// are in varq_format.h.
inline constexpr float kSamplePeriod = 1.0f / kWorkingRate;  // s at the working rate
inline constexpr int kSyncMapLength = 8192;  // points of the sync map's frequency grid
inline constexpr float kBinHz = kWorkingRate / kSyncMapLength;  // 0.732421875 Hz per map bin
inline constexpr int kSyncMapRows = kSyncMapLength / 2 + 1;     // bins 0..4096
inline constexpr int kLowestBandBin = 3;                  // lowest bin a search band may start at
inline constexpr int kHighestBandBin = kSyncMapRows - 3;  // 4094: last row minus 2
inline constexpr int kLagStep = 12;                       // samples at 6 kHz per lag, 2 ms
inline constexpr int kSmoothingReach = 2;         // bins each side in the 1 2 3 2 1 smoothing
inline constexpr int kChirpLimit = 4096;          // longest transform of the chirp path
inline constexpr int kMaxBasebandLength = 65536;  // complex values, largest window transform
inline constexpr int kUnsetSubMode = -999;        // samples per symbol before the first run

// Search bands. Pass 0 is the narrow band around the working frequency (its
// centre and half-width come with the run); passes 1 and 2 cover the wide
// bands below and above 1500 Hz.
inline constexpr int kPasses = 3;
inline constexpr std::array<float, kPasses> kWidePassCentreHz{
    0.0f, (kSearchLowHz + kBaseFrequencyHz) / 2, (kBaseFrequencyHz + kSearchHighHz) / 2};
inline constexpr float kWidePassHalfWidthHz = (kSearchHighHz - kSearchLowHz) / 4;

// Limits the candidate passes work to.
inline constexpr int kNeighbourhoodBins =
    14;  // lround(10 Hz / kBinHz): half-width of a peak's neighbourhood
inline constexpr int kLagHalfWidth = 8;  // lags each side of a peak excluded after it is tried
inline constexpr int kWidePassCandidates = 2;  // peaks tried per wide pass
inline constexpr int kMaxPass0Decodes = 16;
inline constexpr int kMaxRunDecodes = 16;

// A strong frame's sync map does not fall to the noise beside its peak: the
// sync symbols matched in part, through grids shifted from the frame's own,
// leave a skirt 8 to 15 dB below the peak for some 15 Hz each side and up to
// half a symbol either way. The map reaches this far beyond the bands the
// passes search and beyond their last lag, so that a peak on such a skirt
// can be told from a frame of its own (see varq_mdecode_candidates.h).
inline constexpr int kSkirtBins = 27;  // lround(20 Hz / kBinHz)
inline constexpr int kSkirtLags = 8;   // 16 ms

/// Geometry of one sub-mode, all at the working rate.
struct SubModeGeometry {
  int nsps = 0;            ///< samples per symbol at 12 kHz
  int symbol_samples = 0;  ///< N = nsps / 2
  int frame_samples = 0;   ///< 59 N
  int hop = 0;             ///< 59 N / 4 (integer division)
  int last_lag = 0;        ///< L = 59 N / 48 (integer division): lags 0..L cover a quarter frame
  int sync_samples = 0;    ///< 13 N, the sync waveform
};

/// The last lag of the sync map: kSkirtLags beyond the last lag a peak is taken at.
constexpr int map_last_lag(const SubModeGeometry &geometry) {
  return geometry.last_lag + kSkirtLags;
}

constexpr SubModeGeometry sub_mode_geometry(int nsps) {
  const int n = nsps / 2;
  return {
      nsps, n, kFrameSymbols * n, kFrameSymbols * n / 4, kFrameSymbols * n / 48, kSyncSymbols * n};
}

/// The four sub-modes the receiver accepts; 384 is the one this program sends.
inline constexpr std::array<SubModeGeometry, 4> kSubModes{
    sub_mode_geometry(240), sub_mode_geometry(320), sub_mode_geometry(384), sub_mode_geometry(480)};

/// Samples at 6 kHz of a window of W samples at 12 kHz (rounded down).
constexpr int baseband_points(int window_length) { return window_length / 2; }

/// Transform length of a window of W samples: 2^lround(log2(W) + 0.5), in
/// single precision; the smallest power of two above W for every window the
/// scheduler makes (32,768 for 240, 320 and 384 samples per symbol, 65,536 for 480).
int window_fft_length(int window_length);

// ============================================================================
// Run state
// ============================================================================

/// The band of the current pass, in sync-map bins.
struct PassBand {
  int ia = kLowestBandBin;     ///< first sync-map bin of the band (bins kBinHz apart)
  int ib = kHighestBandBin;    ///< last sync-map bin of the band (inclusive)
  float centre_hz = 0.0f;      ///< Hz
  float half_width_hz = 0.0f;  ///< Hz
  bool non_empty = false;      ///< ia <= ib
};

/// A frame decoded in pass 0, whose neighbourhood the wide passes skip.
struct Pass0Decode {
  float frequency = 0.0f;  ///< Hz, tone 0
  int low_bin = 0;         ///< round(frequency / kBinHz) - kNeighbourhoodBins
  int high_bin = 0;        ///< round(frequency / kBinHz) + kNeighbourhoodBins
  float time = 0.0f;       ///< s from the start of the receive buffer
};

/// A frame newly accepted by this run; the scheduler looks back from it.
struct RunDecode {
  float frequency = 0.0f;                  ///< Hz, tone 0
  float time = 0.0f;                       ///< s from the start of the receive buffer
  std::array<int, kFrameSymbols> tones{};  ///< the frame as sent: sync, then payload
};

/// A frame accepted by a recent run, kept so that a later candidate which is
/// only a view of it, through another time or frequency grid, can be told
/// from a frame of its own.
struct KnownFrame {
  float frequency = 0.0f;                  ///< Hz, tone 0
  float time = 0.0f;                       ///< s from the start of the receive buffer
  float snr = 0.0f;                        ///< dB, frame SNR once decoded
  std::array<int, kFrameSymbols> tones{};  ///< the frame as sent: sync, then payload
};
inline constexpr int kMaxKnownFrames = 64;
/// Frames the look-back runs can still see: a run reaches three quarter
/// frames before its window, and a known frame matters while it overlaps.
inline constexpr float kKnownFrameMemoryFrames = 2.0f;

/// The frames to remove before a look-back run searches the window: all
/// that the run of the window it looks back from accepted.
struct LookBackRequest {
  bool set = false;
  std::vector<RunDecode> frames;
};

/// Sync map: one value per bin 0..4096 and lag 0..L + kSkirtLags; the bin
/// varies fastest. Only rows of the union band and kSkirtBins beside it
/// are written (map_bins).
template <class T>
struct BinLagGrid {
  int lags = 0;  ///< L + 1 + kSkirtLags
  std::vector<T> values;

  void resize(int lag_count) {
    lags = lag_count;
    values.assign(static_cast<std::size_t>(kSyncMapRows) * static_cast<std::size_t>(lag_count),
                  T{});
  }
  void clear() { std::fill(values.begin(), values.end(), T{}); }
  T &at(int bin, int lag) {
    return values[static_cast<std::size_t>(lag) * kSyncMapRows + static_cast<std::size_t>(bin)];
  }
  const T &at(int bin, int lag) const {
    return values[static_cast<std::size_t>(lag) * kSyncMapRows + static_cast<std::size_t>(bin)];
  }
};
using SyncMap = BinLagGrid<float>;
using ExclusionMask = BinLagGrid<std::int32_t>;  ///< 0 or 1 per position

/// Tables of the current sub-mode. The two arrays that FFT plans are made on
/// (window baseband, direct transform buffer) are allocated once at their
/// largest size and never reallocated: a plan is tied to its array's address.
struct SubModeTables {
  SubModeGeometry geometry{kUnsetSubMode, 0, 0, 0, 0, 0};  ///< nsps = -999 until the first run
  std::vector<Complex> sync_waveform;                      ///< 13 N, see make_sync_waveform
  std::array<std::vector<Complex>, kTones>
      tone_references;                      ///< [t][n] = exp(+i 2 pi t n / N), n < N
  AlignedBuffer<Complex> window_baseband;   ///< kMaxBasebandLength; the window at 6 kHz
  AlignedBuffer<Complex> direct_buffer;     ///< kSyncMapLength; last-resort sync map path
  std::vector<Complex> candidate_baseband;  ///< kMaxBasebandLength / 2; one candidate mixed down
  std::vector<Complex> view_baseband;  ///< kMaxBasebandLength; the window without the known frames
  SyncMap sync_map;
  ExclusionMask exclusion_mask;
};

enum class SyncMapPath;

/// A sync map kept beside the baseband samples it was computed from. Column
/// j of the map depends only on the baseband samples 12 j .. 12 j + 13 N - 1,
/// the sub-mode, the union band and the transform path and plans, so a later
/// map with the same keys takes every column whose samples are bit for bit
/// the same instead of transforming them again. This spares the maps after a
/// subtraction, and the look-back runs (a window seen before, with frames
/// removed) the lags those frames leave alone, and their values stay exactly those
/// a full computation gives.
struct StoredSyncMap {
  bool valid = false;
  std::int64_t window_start = 0;  ///< of the run that computed it
  int nsps = 0;
  int ia_all = 0;  ///< first sync-map bin of the union band (the map covers map_bins of it)
  int ib_all = 0;  ///< last sync-map bin of that band (inclusive)
  SyncMapPath path{};
  std::uint64_t plan_generation = 0;  ///< FourierPlans::slot_plan_generation when computed
  std::vector<Complex> baseband;  ///< the samples the lags read, 12 (L + kSkirtLags) + 13 N values
  std::vector<float> columns;     ///< per lag, the bins of map_bins
};

/// Maps kept for reuse: the first map of each of the last few windows (before
/// anything was subtracted; the look-back runs of a later window search these
/// windows again) and the latest map computed.
inline constexpr int kStoredWindowMaps = 4;  // the current window and three quarter frames back
struct SyncMapStore {
  std::array<StoredSyncMap, kStoredWindowMaps> first_of_window;
  StoredSyncMap latest;
  int next_slot = 0;  ///< of first_of_window, replaced in turn
};

/// Everything a decoder run shares between its steps.
struct DecoderRunState {
  // ---- tables kept between runs ----
  SubModeTables tables;

  // ---- the window ----
  std::int64_t window_start =
      1;                  ///< 1-based index of the window's first sample in the receive buffer
  int window_length = 0;  ///< W, samples at 12 kHz
  int npts = 0;  ///< valid samples of the window baseband at 6 kHz: W / 2 (baseband_points)
  int nfft = 0;  ///< points of the window's transform (complex values), see window_fft_length
  SearchParameters search;

  // ---- passes ----
  int pass = 0;                  ///< 0, 1 or 2
  int pass_group_iteration = 0;  ///< 0 or 1 within the current pass group
  PassBand band;                 ///< band of the current pass (band_limits)
  int ia_all = kHighestBandBin;  ///< union of the pass bands, sync-map bins ia_all..ib_all
  int ib_all = kLowestBandBin;
  int last_lag = 0;           ///< L, the last lag a peak is taken at (the map reaches further)
  bool map_valid = false;     ///< set by compute_sync_map, cleared after a subtraction
  bool subtracted = false;    ///< a decoded frame was removed from the baseband
  bool pass_decoded = false;  ///< the current pass decoded a frame
  int neighbourhood_bins = kNeighbourhoodBins;
  int lag_half_width = kLagHalfWidth;
  int wide_pass_candidates = kWidePassCandidates;
  int run_maps = 0;        ///< sync maps computed in this run so far
  SyncMapStore map_store;  ///< earlier maps whose columns a new map may take

  // ---- per-run lists ----
  std::vector<Pass0Decode> pass0_decodes;  ///< at most kMaxPass0Decodes
  std::vector<RunDecode> run_decodes;      ///< at most kMaxRunDecodes; read by the scheduler

  // ---- look-back ----
  LookBackRequest look_back_request;  ///< set by the scheduler before a look-back run
  LookBackRequest look_back;          ///< this run's copy; the request is cleared on entry

  // ---- frames accepted by recent runs ----
  std::vector<KnownFrame> known_frames;  ///< oldest first, at most kMaxKnownFrames

  // ---- counters kept across runs ----
  int decode_count = 0;  ///< frames that reached text conversion since the last restart

  /// s from the start of the receive buffer to the window's first sample.
  float window_time() const { return static_cast<float>(window_start - 1) / float(kInputRate); }
  /// The window baseband, nfft values (npts of them valid).
  std::span<Complex> baseband() {
    return tables.window_baseband.span().first(static_cast<std::size_t>(nfft));
  }
  /// The candidate buffer, npts values.
  std::span<Complex> candidate() {
    return std::span(tables.candidate_baseband).first(static_cast<std::size_t>(npts));
  }

  /// Back to the state before the first run, with every array's contents
  /// cleared; the arrays FFT plans are made on stay where they are.
  void reset();
  /// The receive buffer lost `seconds` from its front: known frames move
  /// that much earlier, and the kept sync maps, whose windows are named by
  /// their place in the buffer, are forgotten.
  void shift_times(float seconds);
};

/// The decoder's one run state.
DecoderRunState &decoder_run_state();

}  // namespace varq
