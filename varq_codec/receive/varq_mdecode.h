#pragma once
// One decoder run over one analysis window of received audio.
//
// The window's 12 kHz samples become a complex analytic baseband at 6 kHz; the
// 13 sync symbols of the frame are correlated against it over a grid of
// frequency bins (0.732 Hz apart) and time lags (2 ms apart) to give the sync
// map; the candidate passes take the map's peaks, measure and decode their
// symbols, subtract every accepted frame and reassemble multi-frame messages.
//
// Everything one run touches lives in one object, DecoderRunState, reached
// through decoder_run_state(): the per-sub-mode tables (kept between runs and
// rebuilt when the samples per symbol change), the window's sizes and search
// parameters, the pass bands, the flags the passes exchange and the per-run
// lists. The run is not reentrant and runs on the decoder's thread.
//
// Sections: constants and sub-mode geometry; run state; sync map and search
// bands; message reassembly.

#include <array>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/common/tbcc.h"
#include "varq_codec/common/text_field.h"
#include "varq_codec/transmit/genvarq.h"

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

/// Geometry of one sub-mode, all at the working rate.
struct SubModeGeometry {
  int nsps = 0;            ///< samples per symbol at 12 kHz
  int symbol_samples = 0;  ///< N = nsps / 2
  int frame_samples = 0;   ///< 59 N
  int hop = 0;             ///< 59 N / 4 (integer division)
  int last_lag = 0;        ///< L = 59 N / 48 (integer division): lags 0..L cover a quarter frame
  int sync_samples = 0;    ///< 13 N, the sync waveform
};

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

/// Values a run is called with, stored for the passes.
struct SearchParameters {
  float lowest_hz = kSearchLimitLowHz;       ///< Hz, lower edge of the wide bands
  float highest_hz = kSearchLimitHighHz;     ///< Hz, upper edge of the wide bands
  float centre_hz = kBaseFrequencyHz;        ///< Hz, centre of the narrow band (pass 0)
  float half_width_hz = kNarrowHalfWidthHz;  ///< Hz, half-width of the narrow band
  float sync_threshold_db = 4.6f;            ///< dB, sync SNR gate of pass 0
  int diagnostics = -1;                      ///< verbosity; below 0 writes nothing
};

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
  float frequency = 0.0f;                    ///< Hz, tone 0
  float time = 0.0f;                         ///< s from the start of the receive buffer
  std::array<int, kInformationBits> bits{};  ///< the 34 frame bits, each 0 or 1, bit 1 first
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

/// A frame to remove before a look-back run searches the window.
struct LookBackRequest {
  bool set = false;
  float frequency = 0.0f;                    ///< Hz, tone 0
  float start_time = 0.0f;                   ///< s from the start of the receive buffer
  std::array<int, kInformationBits> bits{};  ///< the frame's 34 bits
};

/// Sync map: one value per bin 0..4096 and lag 0..L; the bin varies fastest.
/// Only rows of the union band are written.
template <class T>
struct BinLagGrid {
  int lags = 0;  ///< L + 1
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
/// the same instead of transforming them again. This spares the look-back
/// runs (a window seen before, with one frame removed) and the maps after a
/// subtraction most of their transforms, and their values stay exactly those
/// a full computation gives.
struct StoredSyncMap {
  bool valid = false;
  std::int64_t window_start = 0;  ///< of the run that computed it
  int nsps = 0;
  int ia_all = 0;
  int ib_all = 0;
  SyncMapPath path{};
  std::uint64_t plan_generation = 0;  ///< FourierPlans::slot_plan_generation when computed
  std::vector<Complex> baseband;      ///< the samples the lags read, 12 L + 13 N values
  std::vector<float> columns;         ///< per lag, bins ia_all..ib_all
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
  int npts = 0;           ///< W / 2, valid baseband samples
  int nfft = 0;           ///< transform length of the window, see window_fft_length
  SearchParameters search;

  // ---- passes ----
  int pass = 0;                  ///< 0, 1 or 2
  int pass_group_iteration = 0;  ///< 0 or 1 within the current pass group
  PassBand band;                 ///< band of the current pass (band_limits)
  int ia_all = kHighestBandBin;  ///< union of the three pass bands; the sync map covers it
  int ib_all = kLowestBandBin;
  int last_lag = 0;           ///< L of the map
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

// ============================================================================
// Sync map and search bands
// ============================================================================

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

/// How compute_sync_map transforms each lag, in the order it tries them.
enum class SyncMapPath {
  chirp,  ///< chirp filter on a 4096-point slot (at most), one forward and one backward per lag
  direct_slot,    ///< 8192-point transform on its slot, one forward per lag
  direct_four2a,  ///< 8192-point in-place four2a transform on the direct buffer
};

/// Fills the sync map over the union band for lags 0..L, sets last_lag and
/// map_valid, and returns the path it took. It starts from `first_choice`
/// (tests and benchmarks name a later one); a path that cannot be prepared
/// falls through to the next.
SyncMapPath compute_sync_map(DecoderRunState &state, SyncMapPath first_choice = SyncMapPath::chirp);

// ============================================================================
// Message reassembly
// ============================================================================
//
// Joins the frames of multi-frame messages as they are decoded and posts new
// and grown messages to the result queue (rvarq_sub.h). Every accepted frame
// is a duplicate, the first frame of a new message, or the next frame of a
// message in progress. Frames of a message follow each other without a gap,
// one frame period Tf = 59 * nsps / 12000 s apart (nsps the samples per symbol
// at 12 kHz). Times are seconds from the first sample of the receive buffer.
// The tables persist from run to run; a restart at the beginning of the
// sample stream empties them (ids keep counting). Defined in
// varq_mdecode_reassembly.cpp.
//
// Text marks: "~~~~~" between two fragments stands for frames never received;
// a single "~" inside raw characters is a blank. A message whose first
// fragment begins with "599 " carries a "~" mark in front; the mark is held
// beside the text (`leading_mark`) so that it never costs the message a column.

inline constexpr int kMaxCandidateRecords = 100;           // per decoder run
inline constexpr int kMaxRecentFrames = 480;               // frames remembered as used
inline constexpr int kMaxPendingMessages = 30;             // messages in progress
inline constexpr float kRecentFrequencyTolerance = 12.0f;  // Hz, a frame already used
inline constexpr float kRecentTimeTolerance = 0.05f;       // s, a frame already used
inline constexpr int kMaxFramesAhead = 3;               // frame periods a next frame may lie ahead
inline constexpr float kNextFrameTimeTolerance = 0.1f;  // s, off the frame grid
inline constexpr float kNextFrameFrequencyTolerance = 10.0f;  // Hz, one frame ahead
inline constexpr float kDriftPerMissedFrame = 3.0f;           // Hz, added per frame period missed
inline constexpr int kMaxQuarterShift = 3;  // quarter frames a window may be shifted by
inline constexpr float kDuplicateFrequencyTolerance = 10.0f;  // Hz
inline constexpr float kDuplicateTimeTolerance = 0.003f;      // s, off the quarter-frame grid
inline constexpr float kStaleFrames = 3.0f;  // frame periods a message may wait for its next frame
inline constexpr float kWindowLead =
    0.75f;  // frame periods from a window's start to its reference time

/// Frame period Tf in seconds for `nsps` samples per symbol at 12 kHz.
constexpr float frame_period(int nsps) {
  return float{kFrameSymbols} * static_cast<float>(nsps) / float{kInputRate};
}

// ---- reassembly records and tables ----

/// One attempted candidate of a decoder run, filled by the candidate decode.
struct CandidateRecord {
  float frequency = 0.0f;  ///< Hz, tone 0 of the frame
  float dt = 0.0f;         ///< s, frame start relative to the window start
  float time = 0.0f;       ///< s, absolute frame start: window start + dt
  float snr = 0.0f;        ///< dB (sync only, then the whole frame once decoded)
  float snr_2500 = 0.0f;   ///< dB in 2500 Hz, of the whole decoded frame
  MessageField text;       ///< text of the frame
  bool separator = false;  ///< structured atom: a joined next fragment follows a blank
  bool complete = false;   ///< the frame carries the last-frame flag
};

/// A message in progress.
struct PendingMessage {
  std::int64_t id = 0;          ///< message id, from `next_message_id`
  float frequency = 0.0f;       ///< Hz, of the latest frame
  float last_time = 0.0f;       ///< s, start of the latest frame
  float first_time = 0.0f;      ///< s, start of the first frame
  MessageField text;            ///< the message so far, blank-padded
  bool separator = false;       ///< separator flag of the latest frame
  bool leading_mark = false;    ///< a "~" stands in front of the text (it began with "599 ")
  float snr_sum = 0.0f;         ///< dB in 2500 Hz, summed over the frames joined so far
  int frames = 0;               ///< frames joined so far
  bool frames_missing = false;  ///< a frame between two joined ones was never received

  friend bool operator==(const PendingMessage &, const PendingMessage &) = default;
};

/// A frame already used for reassembly.
struct RecentFrame {
  float frequency = 0.0f;  ///< Hz
  float time = 0.0f;       ///< s
};

/// The reassembly tables, one instance per process.
struct ReassemblyState {
  std::vector<RecentFrame> recent_frames;        ///< oldest first, at most kMaxRecentFrames
  std::vector<PendingMessage> pending_messages;  ///< unordered, at most kMaxPendingMessages
  std::int64_t next_message_id = 1;              ///< id of the next new message

  /// Empties both tables, as a restart at the beginning of the stream does;
  /// message ids keep counting.
  void clear_tables();
  /// Back to the state at program start (ids from 1 again).
  void reset();
  /// Moves every time the tables hold `seconds` earlier: the receive buffer
  /// lost that much from its front.
  void shift_times(float seconds);
};

/// The process-wide reassembly tables.
ReassemblyState &reassembly_state();

// ---- reassembly steps ----

/// What `reassemble_frame` did with a frame, for the decoder's diagnostics.
struct ReassemblyOutcome {
  bool already_reported = false;  ///< used before, or a shifted copy of a pending message's frame
  int slot = -1;                  ///< 0-based pending slot the frame went to; -1 when not pending
  int pending_count = 0;          ///< messages in progress afterwards
  std::int64_t message_id = 0;  ///< the message the frame was joined to; 0 when dropped or reported
  MessageField text;            ///< that message's text so far (without the "599 " mark)
};

/// Result of matching a frame against a message in progress.
struct PendingMatch {
  bool match = false;      ///< the frame belongs to the message
  bool duplicate = false;  ///< ... as a copy of its latest frame seen from a shifted window
  int frames_ahead = 1;    ///< frame periods from the message's latest frame to this one
};

/// Files an accepted frame of a run whose frame period is `tf` seconds:
/// ignored when already used or a shifted copy, otherwise the next frame of
/// the nearest matching message in progress or the first frame of a new one.
ReassemblyOutcome reassemble_frame(const CandidateRecord &frame, float tf);

/// Whether `frame` continues `entry` (1 to 3 frame periods of `tf` seconds
/// later, within 0.1 s of the grid and 10 Hz plus 3 Hz per frame missed), or
/// is its latest frame again, seen from a window shifted by up to three
/// quarter frames (within 3 ms of the quarter-frame grid and 10 Hz).
PendingMatch match_pending(const PendingMessage &entry, const CandidateRecord &frame, float tf);

/// Opens a message with `frame` and queues it. A complete frame is a whole
/// message and never enters the table; an incomplete one is dropped (nothing
/// returned, nothing changed) when 30 messages are already in progress.
std::optional<PendingMessage> start_message(const CandidateRecord &frame);

/// Joins `frame` to the message in pending slot `slot` (0-based), `frames_ahead`
/// frame periods after its latest frame, and queues the grown message; a
/// complete frame ends the message and frees the slot. Nothing when `slot` is
/// not a pending slot.
std::optional<PendingMessage> continue_message(int slot, const CandidateRecord &frame,
                                               int frames_ahead);

/// Called before every window's run with that window's start t0 (s): forgets
/// used frames older than the window can see again and flushes, as incomplete,
/// messages whose next frame is more than three frame periods (plus 0.1 s)
/// overdue.
void age_messages(float t0, float tf);

// ============================================================================
// Candidate decode
// ============================================================================
//
// Each pass takes the strongest peaks of the sync map in its band, one at a
// time: the neighbourhood of a peak is excluded from later picks whatever
// its outcome; pass 0 refines the peak's time and frequency; the 13 sync
// symbols are measured and gated; the 46 payload symbols are correlated and
// list-decoded; a frame whose bits form valid text is checked against the
// frames of this run, subtracted from the window baseband and handed to the
// message reassembly. When a pass decodes nothing, one message in progress
// whose next frame is due at the window start is tried without sync.

inline constexpr int kMinPass0Candidates = 2;  // peaks tried in the narrow band, at least
inline constexpr int kMaxPass0Candidates = 8;  // ... and at most
inline constexpr int kPass0MinSyncSymbols =
    7;  // sync symbols right, of 13, to try a narrow-band peak
inline constexpr int kWideMinSyncSymbols = 9;        // ... a wide-band peak
inline constexpr float kWideSyncThresholdDb = 5.0f;  // dB, sync SNR gate of the wide passes
inline constexpr float kPowerFloor = 1.259e-10f;     // below this power_db gives kPowerFloorDb
inline constexpr float kPowerFloorDb = -99.0f;
inline constexpr float kNoNoiseSnrDb = -99.9f;  // sync SNR when the other tones hold no power
inline constexpr float kRunDuplicateSeconds =
    0.032f;  // same text this close in one run: a duplicate
inline constexpr float kPass0DuplicateHz =
    3.0f;  // a wide-pass frame this close to a pass-0 frame ...
inline constexpr float kPass0DuplicateSeconds = 0.05f;  // ... in frequency and time is a duplicate
inline constexpr float kContinuationSeconds =
    0.1f;                                      // s, a window this close to a message's next frame
inline constexpr int kContinuationIndex = -1;  // candidate index of a continuation attempt

/// 10 log10(x) dB, or -99 dB for x at or below 1.259e-10.
float power_db(float x);

inline constexpr float kSnrReferenceHz = 2500.0f;  // bandwidth the reported SNR is stated in
// Reported when the sent tones hold no more than the noise.
inline constexpr float kWeakestSnrDb = -40.0f;

/// SNR in dB in 2500 Hz of a frame whose sent tones hold `signal` and whose
/// other tones hold `noise` per tone, both summed over the frame's symbols
/// of `symbol_samples` samples at 6 kHz. The sent tones carry their share of
/// noise as well, which is taken off before the ratio; the per-tone noise
/// lies in the bandwidth of one symbol correlation, 6000 / N Hz.
float snr_in_reference_band(float signal, float noise, int symbol_samples);

/// Where the decoder's diagnostic lines go and how many: below 0 none, 0 one
/// line per new frame, 1 and more a line with the measurements of every
/// accepted frame. Off in the program; the command-line tool sets it.
struct DecoderDiagnostics {
  int level = -1;
  std::FILE *stream = stdout;

  /// Back to none, on standard output. Not part of reset_decoder_state: the
  /// setting outlives the decoder state the tool resets for every file.
  void reset() { *this = DecoderDiagnostics{}; }
};
DecoderDiagnostics &decoder_diagnostics();

/// The 13 sync symbols of the current candidate as measured.
struct SyncMeasurement {
  std::array<std::array<float, kTones>, kSyncSymbols> power{};  ///< |correlation|^2, [symbol][tone]
  float total = 0.0f;                                           ///< sum of all 52 powers
  float signal = 0.0f;  ///< sum of the powers at the sync tones
  int nsync = 0;        ///< symbols whose strongest tone is the sync tone; -1 when not measured
  /// dB: the 13 sync correlations added coherently at the refined start and
  /// frequency, over 13 times the mean power of one off-sync tone (about 13
  /// Es/N0 for a frame); kNoNoiseSnrDb when not measured
  float coherent_snr = kNoNoiseSnrDb;
};

/// How far a decoded frame's measured symbols stray from the tones of the
/// codeword the list decoder chose. `disagreement` is the power by which the
/// strongest tone of each symbol exceeds the codeword's tone, summed over the
/// frame, over the power of all the tones off the codeword: 0 when every
/// symbol's strongest tone is the codeword's, about 1/3 for noise, near 1
/// when strong tones sit where the codeword has none (another frame seen
/// through a shifted grid).
///
/// `most_errors` is how many of the frame's symbols may have their strongest
/// tone off the codeword at its SNR: four standard deviations and three
/// symbols above the count expected for non-coherent 4-FSK at the per-symbol
/// SNR the frame's SNR implies.
struct FrameAgreement {
  float disagreement = 0.0f;
  float most_errors = 0.0f;
};

/// The candidates of the current run and their module-wide bookkeeping.
struct CandidateDecodeState {
  std::vector<CandidateRecord> records;  ///< this run's attempts, in creation order, at most 100
  SyncMeasurement sync;                  ///< of the latest record
  int candidate_index = 0;  ///< 1-based loop index of the latest record, -1 continuation

  /// Empties the records and counters.
  void reset();
};
CandidateDecodeState &candidate_decode_state();

/// Counts and CPU time (of the decoder's thread) of the decoder's costly
/// steps, kept for the benchmark and the tests; reset with the rest of the
/// decoder state.
struct DecoderProfile {
  int runs = 0;                      ///< decoder runs over a window, look-backs excluded
  int look_back_runs = 0;            ///< runs with a frame removed first
  int sync_maps = 0;                 ///< sync map computations
  long sync_map_lags = 0;            ///< map columns transformed
  long sync_map_lags_reused = 0;     ///< map columns taken from an earlier map of the same samples
  int list_decodes = 0;              ///< candidates handed to the list decoder
  int subtractions = 0;              ///< frames removed from a window baseband
  double run_seconds = 0.0;          ///< s in runs, look-backs excluded
  double look_back_seconds = 0.0;    ///< s in look-back runs
  double sync_map_seconds = 0.0;     ///< s computing sync maps (within the runs)
  double list_decode_seconds = 0.0;  ///< s in the list decoder (within the runs)
  double subtraction_seconds = 0.0;  ///< s subtracting frames (within the runs)

  void reset() { *this = DecoderProfile{}; }
};
DecoderProfile &decoder_profile();
/// CPU seconds the calling thread has used, the clock of DecoderProfile.
double thread_cpu_seconds();

/// How far a candidate got through the decoder.
enum class CandidateStage {
  gate_refused,  ///< the sync measurement failed the gate
  list_failed,   ///< the list decoder found no codeword
  text_failed,   ///< the codeword's bits render no text
  not_a_frame,   ///< decoded, then refused by the checks against false frames
  duplicate,     ///< decoded again within the run
  accepted,      ///< subtracted and handed to reassembly
};

/// One candidate as the decoder saw it: where its map peak was, where the
/// refinement put it and how far it got. Times in s from the buffer start.
struct TracedCandidate {
  int pass = 0;
  bool look_back = false;
  bool continuation = false;
  float peak_frequency = 0.0f;  ///< Hz, of the map peak (the pending frequency for a continuation)
  float peak_time = 0.0f;       ///< s, of the map peak's lag
  float frequency = 0.0f;       ///< Hz, after refinement
  float time = 0.0f;            ///< s, after refinement
  float sync_snr = 0.0f;        ///< dB
  float coherent_sync_snr = 0.0f;  ///< dB, the 13 sync symbols added coherently (refined peaks)
  int nsync = 0;
  int errors = 0;             ///< symbols (sync and payload) off the decoded frame's tones
  float disagreement = 0.0f;  ///< see FrameAgreement
  float frame_snr = 0.0f;     ///< dB, over the whole frame once decoded
  CandidateStage stage = CandidateStage::gate_refused;
};

/// Every candidate of every run, kept only while `enabled` (the benchmark's
/// stage table); reset with the rest of the decoder state, tracing off.
struct CandidateTrace {
  bool enabled = false;
  std::vector<TracedCandidate> candidates;

  void reset() { *this = CandidateTrace{}; }
};
CandidateTrace &candidate_trace();

// Checks against false frames, after a frame decoded to valid text. A strong
// signal seen through a grid shifted from its own (in time by whole or part
// symbols, in frequency by part of a tone) can list-decode to a codeword that
// is nobody's; such a frame is refused, neither subtracted nor reassembled.

/// Step 1: a frame whose strongest tones sit off its codeword's tones in
/// nearly every symbol where any power lies off them is not a frame: noise
/// gives about 1/3, a real frame at most that.
inline constexpr float kMaxDisagreement = 0.75f;

/// Step 1b: ... and one with more symbols off its codeword than its SNR
/// allows (FrameAgreement::most_errors).
inline constexpr float kErrorAllowanceDeviations = 4.0f;
inline constexpr float kErrorAllowanceSymbols = 3.0f;

/// Step 0: the frame SNR once decoded (all its symbols, the codeword's tones
/// against the others). Noise decodes to text at 2 to 4.5 dB, real frames
/// near the threshold mostly at 4.5 to 7 dB (bench_decoder --only gates).
inline constexpr float kMinFrameSnrDb = 5.0f;

/// Step 2: a frame is a view of known frames when, with every known frame
/// that overlaps it in time and tones removed from a copy of the window, the
/// list decoder no longer finds its codeword at its time and frequency. Two
/// frames overlap in tones when their tone 0 lie less than four tone
/// spacings apart. Only a known frame well above the frame's own SNR can
/// show through a shifted grid as a frame: the check runs only when one
/// overlaps it. Known frames closer than these are the frame itself, seen
/// again.
inline constexpr float kViewMarginDb = 6.0f;
inline constexpr float kSameFrameHz = 12.0f;
inline constexpr float kSameFrameSeconds = 0.05f;

/// Forgets known frames too old for the run starting at `t0` to see.
void age_known_frames(DecoderRunState &state, float t0, float tf);

/// Runs the candidate pass `state.pass` of the current run.
void decode_candidates(DecoderRunState &state);

/// Demodulates, decodes and files the latest candidate record; true when
/// list decoding and text conversion succeeded (a duplicate counts).
bool decode_frame(DecoderRunState &state, int candidate_index);

// ============================================================================
// Decoder run
// ============================================================================

/// One decoder run over `window` (W samples at 12 kHz from 1-based buffer
/// index `window_start`): baseband, look-back subtraction when the request is
/// set, then pass 0 (twice when it subtracted something) and passes 1 and 2
/// (twice likewise). An all-zero window does nothing. The run that starts at
/// `first_window_index`, unless a look-back, empties the messages in
/// progress first.
void varq_mdecode(std::int64_t window_start, std::int64_t first_window_index,
                  std::span<const std::int16_t> window, int nsps, const SearchParameters &search);

}  // namespace varq
