#pragma once
// Candidate decode: from the peaks of the sync map to accepted frames, within
// one decoder run.
//
// Each pass takes the strongest peaks of the sync map in its band, one at a
// time: the neighbourhood of a peak is excluded from later picks whatever
// its outcome; a peak on the skirt of a stronger frame beyond the pass's
// band or last lag is not tried, or in pass 0 tried at that frame's peak;
// pass 0 refines the peak's time and frequency; the 13 sync
// symbols are measured and gated; the 46 payload symbols are correlated and
// list-decoded; a frame whose bits form valid text is checked against the
// frames of this run, subtracted from the window baseband and handed to the
// message reassembly. When the peaks give a pass nothing, one candidate more
// is tried where the map summed over a fading frame's spread peaks; when a
// pass decodes nothing, one message in progress whose next frame is due at
// the window start is tried without sync.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mdecode_state.h"

namespace varq {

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
/// A peak whose map value a value beyond its pass's band, within a skirt's
/// reach (kSkirtBins), exceeds this many times lies on that frame's skirt.
inline constexpr float kSkirtMargin = 2.0f;  // 3 dB

/// A frame through a fast-fading path (flutter: a Doppler spread of some
/// 10 Hz) does not hold one frequency through the 0.42 s of its sync: the
/// coherent sum spreads its power over the spread, in a speckle whose
/// largest value lies up to 5 Hz off the frame's middle, beyond the
/// refinements' reach. Summed over this many bins each side (5 Hz), the
/// map measures the frame's energy over its spread.
inline constexpr int kSpreadBins = 7;

/// What the 13 sync symbols show at one place of the receive buffer.
struct SyncAtPlace {
  float snr_db = kNoNoiseSnrDb;  ///< sync SNR, as the first gate measures it
  float coherence = 0.0f;        ///< the sync symbols' phase coherence (FrameCoherence::ratio)
};

/// The sync of a frame at tone 0 `frequency` (Hz) starting `time` s into the
/// receive buffer `samples` (12 kHz), measured in an analysis window of
/// `window_length` samples of sub-mode `nsps` that begins `lead` s before
/// it; nothing when that window does not lie in the buffer. It works in the
/// run state's baseband, so it is called between runs only.
std::optional<SyncAtPlace> sync_at_place(DecoderRunState &state,
                                         std::span<const std::int16_t> samples, int window_length,
                                         int nsps, float frequency, float time, float lead);

/// 10 log10(x) dB, or -99 dB for x at or below 1.259e-10.
float power_db(float x);

// Reported when the sent tones hold no more than the noise.
inline constexpr float kWeakestSnrDb = -40.0f;

/// SNR in dB in 2500 Hz of a frame whose sent tones hold `signal` and whose
/// other tones hold `noise` per tone, both summed over the frame's symbols
/// of `symbol_samples` samples at 6 kHz. The sent tones carry their share of
/// noise as well, which is taken off before the ratio; the per-tone noise
/// lies in the bandwidth of one symbol correlation, 6000 / N Hz.
float snr_in_reference_band(float signal, float noise, int symbol_samples);

/// The 13 sync symbols of the current candidate as measured.
struct SyncMeasurement {
  std::array<std::array<float, kTones>, kSyncSymbols> power{};  ///< |correlation|^2, [symbol][tone]
  float total = 0.0f;                                           ///< sum of all 52 powers
  float signal = 0.0f;  ///< sum of the powers at the sync tones
  int nsync = 0;        ///< symbols whose strongest tone is the sync tone; -1 when not measured
  std::array<Complex, kSyncSymbols> at_sync_tone{};  ///< correlation at each symbol's sync tone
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
///
/// `shortfall` looks at the payload alone, where a frame that is no codeword
/// differs from a real one: the power by which each payload symbol's
/// strongest tone exceeds the codeword's, over the power of the strongest
/// tones. A real frame's codeword holds its strongest tones but where noise
/// or a fade wins over them, and there the strongest tone is weak: a few
/// hundredths above -14 dB, up to about 0.2 at the decoding threshold. The
/// codeword a list decoder finds for random payload tones (a corrupted or
/// foreign frame behind a true sync) matches half to three quarters of them,
/// so such a frame leaves 0.15 to 0.3 of its power off the codeword,
/// whatever its level; noise about 1/3. `payload_snr` is the payload's
/// strongest tones over the mean of the other three, in dB: measured
/// without the codeword, it tells how strong the payload is whatever
/// codeword was found. `most_shortfall` is the shortfall a real frame may
/// show at that SNR.
struct FrameAgreement {
  float disagreement = 0.0f;
  float most_errors = 0.0f;
  float shortfall = 0.0f;
  float payload_snr = 0.0f;
  float most_shortfall = 0.0f;
};

/// How well the phases of a decoded frame's symbols hold together. The
/// transmitter's tones lie a whole symbol rate apart and its phase runs on
/// across symbols, so a real frame's correlation at its codeword's tone in
/// symbol j, z_j, keeps one phase through the frame, turned only by the
/// residual frequency error (the same step every symbol) and by the residual
/// timing error (a step per tone). Noise, and the tones a list decoder picks
/// out of noise, have random phases. `ratio` is the largest
/// |sum_j z_j exp(-i (w j + 2 pi e_j tau / N))|^2 / sum_j |z_j|^2 over the
/// frequency errors w and timing errors tau searched: about 1 to 4 for
/// noise, the number of symbols times Es / (Es + N0) for a frame.
struct FrameCoherence {
  float ratio = 0.0f;
  float frequency_error_hz = 0.0f;   ///< Hz, of the best fit, at the frame's middle
  int timing_error = 0;              ///< samples at 6 kHz, of the best fit
  float drift_hz_per_second = 0.0f;  ///< Hz/s, of the best fit
};

// The phase-coherence search: frequency errors up to the refinement's
// reach, in steps well inside the frame's resolution of about 0.5 Hz, and
// timing errors up to half a sync-map lag.
inline constexpr float kCoherenceSearchHz = 3.0f;
inline constexpr float kCoherenceStepHz = 0.1f;
inline constexpr int kCoherenceSearchSamples = 6;  // samples at 6 kHz each side
/// ... and, over the whole frame, linear drifts: a transmitter warming up
/// drifts by a hertz or two over a frame, which turns the phase at the
/// frame's ends by pi rate (0.94 s)^2, 3 rad at 1 Hz/s, and scatters the
/// coherent sum. Steps of 0.5 Hz/s leave at most 0.7 rad at the ends.
inline constexpr float kCoherenceDriftStep = 0.5f;  // Hz/s
inline constexpr int kCoherenceDriftSteps = 3;      // each way: up to 1.5 Hz/s

/// Sync-gate outcome of a candidate.
enum class SyncGate {
  refused,        ///< not decoded
  coherent_only,  ///< decoded; accepted only on its phase coherence
  passed,         ///< decoded; accepted on its frame SNR or its phase coherence
};

/// The coherent gate: a candidate refused by the sync gate is still decoded,
/// outside look-back runs, when its sync SNR and the phase coherence of its
/// 13 sync symbols reach these, and its coherent sync SNR (the 13 sync
/// correlations added at the coherently refined position) reaches 12 dB.
/// Set for time: each noise peak let through costs a list decode, and the
/// coherent SNR holds back three in four of them (bench_decoder --only speed:
/// 44 list decodes in two minutes of noise instead of 194) for 0.1 dB at the
/// 50 % point (--only stages).
inline constexpr float kCoherentSyncThresholdDb = 2.0f;
inline constexpr float kMinSyncCoherence = 7.0f;
inline constexpr float kMinCoherentSyncSnrDb = 12.0f;  // dB, about 13 Es/N0

/// The candidates of the current run and their module-wide bookkeeping.
struct CandidateDecodeState {
  std::vector<CandidateRecord> records;  ///< this run's attempts, in creation order, at most 100
  SyncMeasurement sync;                  ///< of the latest record
  SyncGate gate = SyncGate::refused;     ///< of the latest record
  int candidate_index = 0;  ///< 1-based loop index of the latest record, -1 continuation

  /// Empties the records and counters.
  void reset();
};
CandidateDecodeState &candidate_decode_state();

// Checks against false frames, after a frame decoded to valid text. A strong
// signal seen through a grid shifted from its own (in time by whole or part
// symbols, in frequency by part of a tone) can list-decode to a codeword that
// is nobody's; such a frame is refused, neither subtracted nor reassembled.

/// Step 1: a frame whose strongest tones sit off its codeword's tones in
/// nearly every symbol where any power lies off them is not a frame: noise
/// gives about 1/3, a real frame at most that.
inline constexpr float kMaxDisagreement = 0.75f;

/// Step 1b: ... and one with more symbols off its codeword than its SNR
/// allows (FrameAgreement::most_errors). The allowance is white noise's; a
/// fading frame loses symbols in its fades, many more at a strong SNR than
/// white noise would take (flutter at -6 dB: 5 to 13 of 59 where 4 are
/// allowed), but there its strongest tone is weak. So a symbol counts only
/// where its strongest tone holds at least this share of the frame's mean
/// power per symbol at the codeword's tones, as a symbol of another frame or
/// of a payload that is no codeword does.
inline constexpr float kErrorAllowanceDeviations = 4.0f;
inline constexpr float kErrorAllowanceSymbols = 3.0f;
inline constexpr float kStrongErrorShare = 0.3f;

/// Step 1c: ... and one whose payload leaves more of its power off its
/// codeword than a real frame does at the payload's SNR
/// (FrameAgreement::most_shortfall). Real frames, in white noise and through
/// fading and drift, stay below 0.26 x 10^(-(SNR - 5.5 dB) / 7 dB), falling
/// from 0.26 at the decoding threshold to 0.04 at 11 dB (bench_decoder
/// --only stages and --only channels); the allowance is twice that, and
/// never below 0.05 where a real frame's leakage through fast fading
/// lingers. A corrupted frame of -10 dB or more shows 9.5 dB or more and a
/// shortfall of at least 0.15 (--only corrupted).
inline constexpr float kShortfallReferenceDb = 5.5f;
inline constexpr float kShortfallAtReference = 0.52f;
inline constexpr float kShortfallDecadeDb = 7.0f;  // dB per tenfold fall of the allowance
inline constexpr float kMinShortfallAllowed = 0.05f;

/// Step 0: enough evidence. A candidate through the sync gate may be
/// accepted on its frame SNR once decoded (all its symbols, the codeword's
/// tones against the others): noise decodes to text at 2 to 4.5 dB, real
/// frames near the threshold mostly at 4 to 7 dB (bench_decoder --only
/// gates).
inline constexpr float kMinFrameSnrDb = 5.0f;
/// Any decoded candidate may be accepted on its phase coherence
/// (FrameCoherence) at a lower frame SNR. Noise decodes to text with a
/// coherence of 1 to 16, real frames from -18 dB up at 25 to 59.
inline constexpr float kMinFrameCoherence = 20.0f;
inline constexpr float kMinCoherentFrameSnrDb = 3.0f;

/// Step 2: a frame is a view of known frames when, with every known frame
/// that overlaps it in time and tones removed from a copy of the window, the
/// list decoder no longer finds its codeword at its time and frequency. Two
/// frames overlap in tones when their tone 0 lie less than four tone
/// spacings apart. Only a known frame well above the frame's own SNR can
/// show through a shifted grid as a frame: the check runs only when one
/// overlaps it. Known frames closer than these are the frame itself, seen
/// again.
inline constexpr float kViewMarginDb = 6.0f;
/// ... or when a known frame of any strength overlaps it at its own
/// frequency, within this, through a time grid shifted from its own; or,
/// for a frame accepted on its phase coherence alone, when any known frame
/// overlaps it.
inline constexpr float kViewSameFrequencyHz = 3.0f;
/// s: a frame at the same frequency overlapping less is the next or the
/// previous frame of the same message, not a view of it.
inline constexpr float kViewMinOverlapSeconds = 0.1f;
inline constexpr float kSameFrameHz = 12.0f;
inline constexpr float kSameFrameSeconds = 0.05f;

/// Whether a known frame is the frame at `frequency` (Hz) and `time` (s),
/// seen again.
bool same_frame(const KnownFrame &known, float frequency, float time);

/// Forgets known frames too old for the run starting at `window_start_time` (s) to see.
void age_known_frames(DecoderRunState &state, float window_start_time, float period);

/// Runs the candidate pass `state.pass` of the current run.
void decode_candidates(DecoderRunState &state);

/// Demodulates, decodes and files the latest candidate record; true when
/// list decoding and text conversion succeeded (a duplicate counts).
bool decode_frame(DecoderRunState &state, int candidate_index);

}  // namespace varq
