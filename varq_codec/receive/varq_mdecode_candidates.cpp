// Candidate decode: from the peaks of the sync map to accepted frames, within
// one decoder run.

#include "varq_codec/receive/varq_mdecode_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "varq_codec/common/tbcc.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/subtract_varq.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_mod.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/receive/varq_tbcc_list_decoder.h"

namespace varq {

namespace {

constexpr std::size_t as_size(int i) { return static_cast<std::size_t>(i); }

double seconds_since(double start) { return thread_cpu_seconds() - start; }

int round_half_away(float x) { return static_cast<int>(std::lround(x)); }

int frame_offset(float dt) { return round_half_away(dt * kWorkingRate); }

// The strongest tone of four powers, the lowest on ties; 0 when all are NaN.
int strongest_tone(const std::array<float, kTones> &power) {
  int best = 0;
  float best_power = -std::numeric_limits<float>::infinity();
  bool found = false;
  for (int t = 0; t < kTones; ++t) {
    const float p = power[as_size(t)];
    if (std::isnan(p)) continue;
    if (!found || p > best_power) {
      best = t;
      best_power = p;
      found = true;
    }
  }
  return best;
}

// ---- peaks ----------------------------------------------------------------

struct Peak {
  int bin = 0;
  int lag = 0;
};

// The largest map value of the band, lowest lag then lowest bin on ties; in
// pass 0 only where the exclusion mask still allows. NaN values never win.
std::optional<Peak> find_peak(const DecoderRunState &state) {
  const SyncMap &map = state.tables.sync_map;
  const ExclusionMask &mask = state.tables.exclusion_mask;
  const bool masked = state.pass == 0;
  const int ia = state.band.ia;
  const int width = state.band.ib - ia + 1;
  std::optional<Peak> peak;
  float best = -std::numeric_limits<float>::infinity();
  for (int lag = 0; lag <= state.last_lag; ++lag) {
    const float *row = &map.at(ia, lag);
    const std::int32_t *allowed = &mask.at(ia, lag);
    for (int i = 0; i < width; ++i) {
      if (row[i] > best && (!masked || allowed[i] != 0)) {
        best = row[i];
        peak = Peak{ia + i, lag};
      }
    }
  }
  if (!peak) {  // every value NaN or -inf: the first allowed position, as a scan would give
    for (int lag = 0; lag <= state.last_lag && !peak; ++lag)
      for (int bin = ia; bin <= state.band.ib && !peak; ++bin)
        if (!masked || mask.at(bin, lag) != 0) peak = Peak{bin, lag};
  }
  return peak;
}

// A peak's neighbourhood takes no further part in this pass, whatever its
// candidate's outcome: masked in pass 0, zeroed in the wide passes.
void exclude_neighbourhood(DecoderRunState &state, const Peak &peak) {
  const int bin_lo = std::max(state.band.ia, peak.bin + 1 - state.neighbourhood_bins);
  const int bin_hi = std::min(state.band.ib, peak.bin + 1 + state.neighbourhood_bins);
  const int lag_lo = std::max(0, peak.lag + 1 - state.lag_half_width);
  const int lag_hi = std::min(state.last_lag, peak.lag + 1 + state.lag_half_width);
  for (int lag = lag_lo; lag <= lag_hi; ++lag)
    for (int bin = bin_lo; bin <= bin_hi; ++bin) {
      if (state.pass == 0)
        state.tables.exclusion_mask.at(bin, lag) = 0;
      else
        state.tables.sync_map.at(bin, lag) = 0.0f;
    }
}

void prepare_pass_map(DecoderRunState &state) {
  if (state.pass == 0) {
    for (int lag = 0; lag <= state.last_lag; ++lag)
      for (int bin = state.band.ia; bin <= state.band.ib; ++bin)
        state.tables.exclusion_mask.at(bin, lag) = 1;
    return;
  }
  // The wide passes leave alone what the narrow pass decoded.
  for (const Pass0Decode &decoded : state.pass0_decodes) {
    const int bin_lo = std::max(state.band.ia, decoded.low_bin);
    const int bin_hi = std::min(state.band.ib, decoded.high_bin);
    if (bin_lo > bin_hi) continue;
    for (int lag = 0; lag <= state.last_lag; ++lag)
      for (int bin = bin_lo; bin <= bin_hi; ++bin) state.tables.sync_map.at(bin, lag) = 0.0f;
  }
}

// ---- peaks on the skirt of a frame beyond the search ---------------------------

// What the sync map shows around a peak the pass found: the largest value
// within a skirt's reach of it (kSkirtBins, kSkirtLags) that lies beyond
// what the pass searches, beyond its band or its last lag.
struct BeyondThePeak {
  Peak at;
  float value = 0.0f;  // map value; 0 when nothing lies beyond within reach
  bool beyond_lags = false;
  bool in_union_band = false;
};

BeyondThePeak look_beyond(const DecoderRunState &state, const Peak &peak) {
  const SyncMap &map = state.tables.sync_map;
  const MapBins bins = map_bins(state);
  const int bin_lo = std::max(bins.first, peak.bin - kSkirtBins);
  const int bin_hi = std::min(bins.last, peak.bin + kSkirtBins);
  const int lag_lo = std::max(0, peak.lag - kSkirtLags);
  const int lag_hi = std::min(map_last_lag(state.tables.geometry), peak.lag + kSkirtLags);
  BeyondThePeak beyond;
  for (int lag = lag_lo; lag <= lag_hi; ++lag)
    for (int bin = bin_lo; bin <= bin_hi; ++bin) {
      const bool outside = lag > state.last_lag || bin < state.band.ia || bin > state.band.ib;
      if (outside && map.at(bin, lag) > beyond.value) {
        beyond.at = {bin, lag};
        beyond.value = map.at(bin, lag);
      }
    }
  beyond.beyond_lags = beyond.at.lag > state.last_lag;
  beyond.in_union_band = beyond.at.bin >= state.ia_all && beyond.at.bin <= state.ib_all;
  return beyond;
}

// Where a peak's candidate is tried: at the peak itself; or, for a peak on
// the skirt of a stronger frame beyond the pass's band, in the narrow pass,
// at that frame's own peak; or not at all.
//
// The narrow pass searches first, before any frame has been removed, so a
// strong frame just outside its band shows in it as its skirt: measured
// there, such a frame still decodes, 7 to 11 Hz off its place and 20 to 30
// dB low, and is subtracted where it is not, so that its own place is lost
// for the wide passes as well. The narrow pass takes the frame at its peak
// instead, and its second run over a fresh map then sees its own band
// without the skirt. For a wide pass a frame beyond its band is one that
// another pass tries at its place; beyond the last lag it starts in the
// next window's lags, and beyond the searched band nobody's search: the
// skirt is not tried at all. In time the skirt falls slowly (a start a few
// milliseconds off loses only that part of each symbol), so any larger
// value beyond the last lag counts, unless the refinement reaches it from
// the peak and so finds its frame where it is; in frequency the value
// beyond must be kSkirtMargin times the peak's, which leaves alone a frame
// of the band beside a noise peak beyond it, and a frame within a hertz or
// two of the band, whose own peak the refinements reach.
// From a point of a frame's skirt to the frame's own peak: the skirt of a
// frame farther than a skirt's reach beyond the band reaches into the band
// as well, and its largest value there is itself skirt.
Peak climb_to_peak(const DecoderRunState &state, Peak at) {
  const SyncMap &map = state.tables.sync_map;
  const MapBins bins = map_bins(state);
  for (;;) {
    Peak top = at;
    for (int lag = std::max(0, at.lag - kSkirtLags);
         lag <= std::min(map_last_lag(state.tables.geometry), at.lag + kSkirtLags); ++lag)
      for (int bin = std::max(bins.first, at.bin - kSkirtBins);
           bin <= std::min(bins.last, at.bin + kSkirtBins); ++bin)
        if (map.at(bin, lag) > map.at(top.bin, top.lag)) top = {bin, lag};
    if (top.bin == at.bin && top.lag == at.lag) return at;
    at = top;  // the values rise strictly, so the climb ends
  }
}

constexpr int kRefinementReachLags =
    static_cast<int>(kCoherentTimeReach * kWorkingRate / kLagStep + 0.5f);  // 2 lags, 4 ms

std::optional<Peak> peak_to_try(DecoderRunState &state, const Peak &peak) {
  const BeyondThePeak beyond = look_beyond(state, peak);
  const float value = state.tables.sync_map.at(peak.bin, peak.lag);
  if (beyond.beyond_lags)
    return beyond.value > value && beyond.at.lag > peak.lag + kRefinementReachLags
               ? std::nullopt
               : std::optional(peak);
  if (!(beyond.value > kSkirtMargin * value)) return peak;
  if (state.pass != 0 || !beyond.in_union_band) return std::nullopt;
  const Peak top = climb_to_peak(state, beyond.at);
  const bool in_union_band = top.bin >= state.ia_all && top.bin <= state.ib_all;
  if (!in_union_band || top.lag > state.last_lag + kRefinementReachLags) return std::nullopt;
  exclude_neighbourhood(state, top);
  return top;
}

// ---- peaks spread in frequency ------------------------------------------------

// The position of the pass's band where the map summed over the spread is
// largest, among those no tried peak's neighbourhood took: a second source
// of candidates beside the map's own peaks, for the frame whose coherent
// peak the speckle of its spread broke up or put below a partial match of
// the sync elsewhere. Nothing when every position was taken.
std::optional<Peak> find_spread_peak(const DecoderRunState &state) {
  const SyncMap &map = state.tables.sync_map;
  const ExclusionMask &mask = state.tables.exclusion_mask;
  const MapBins bins = map_bins(state);
  std::optional<Peak> peak;
  float best = 0.0f;
  for (int lag = 0; lag <= state.last_lag; ++lag) {
    // A running sum over kSpreadBins each side, within the bins the map holds.
    float sum = 0.0f;
    for (int k = std::max(bins.first, state.band.ia - kSpreadBins);
         k < std::min(bins.last + 1, state.band.ia + kSpreadBins); ++k)
      sum += map.at(k, lag);
    for (int bin = state.band.ia; bin <= state.band.ib; ++bin) {
      if (bin + kSpreadBins <= bins.last) sum += map.at(bin + kSpreadBins, lag);
      const bool taken = state.pass == 0 ? mask.at(bin, lag) == 0 : !(map.at(bin, lag) > 0.0f);
      if (!taken && sum > best) {
        best = sum;
        peak = Peak{bin, lag};
      }
      if (bin - kSpreadBins >= bins.first) sum -= map.at(bin - kSpreadBins, lag);
    }
  }
  return peak;
}

int pass_candidates(const DecoderRunState &state) {
  if (state.pass != 0) return state.wide_pass_candidates;
  const float spacing = static_cast<float>(state.neighbourhood_bins) * kBinHz;
  return std::clamp(round_half_away(state.band.half_width_hz / spacing), kMinPass0Candidates,
                    kMaxPass0Candidates);
}

// ---- phase coherence of a decoded frame --------------------------------------

// The phase a linear drift of `rate` Hz/s adds to symbol `symbol` of the
// frame, centred on the frame's middle so that the frequency search keeps
// the frequency there: pi rate t^2, t from the middle.
float drift_phase(float rate, int symbol, int symbol_samples) {
  const float t = (static_cast<float>(symbol) + 0.5f - 0.5f * static_cast<float>(kFrameSymbols)) *
                  static_cast<float>(symbol_samples) / kWorkingRate;
  return 0.5f * kTwoPi * rate * t * t;
}

// The best phase fit of `z`, symbol j's correlation at its tone tone[j],
// symbol j lying first_symbol + j symbols into the frame; with
// `drift_steps` > 0 also over linear drifts of up to that many steps of
// kCoherenceDriftStep Hz/s each way.
FrameCoherence phase_coherence(std::span<const Complex> z, std::span<const int> tone,
                               int first_symbol, int symbol_samples, int drift_steps) {
  double energy = 0.0;
  for (const Complex v : z) energy += static_cast<double>(std::norm(v));
  FrameCoherence best;
  if (!(energy > 0.0)) return best;
  const float n = static_cast<float>(symbol_samples);
  // Per frequency error: the turn from one symbol to the next, and at the first.
  constexpr int kSteps = static_cast<int>(kCoherenceSearchHz / kCoherenceStepHz + 0.5f);
  std::array<Complex, 2 * kSteps + 1> step{};
  std::array<Complex, 2 * kSteps + 1> start{};
  for (int k = -kSteps; k <= kSteps; ++k) {
    const float per_symbol = -kTwoPi * kCoherenceStepHz * static_cast<float>(k) * n / kWorkingRate;
    step[as_size(k + kSteps)] = std::polar(1.0f, per_symbol);
    start[as_size(k + kSteps)] = std::polar(1.0f, per_symbol * static_cast<float>(first_symbol));
  }
  std::array<Complex, kFrameSymbols> w{};
  for (int d = -drift_steps; d <= drift_steps; ++d) {
    const float rate = kCoherenceDriftStep * static_cast<float>(d);
    std::array<Complex, kFrameSymbols> undrift{};
    for (std::size_t j = 0; j < z.size(); ++j)
      undrift[j] =
          std::polar(1.0f, -drift_phase(rate, first_symbol + static_cast<int>(j), symbol_samples));
    for (int tau = -kCoherenceSearchSamples; tau <= kCoherenceSearchSamples; ++tau) {
      std::array<Complex, kTones> turn{};
      for (int t = 0; t < kTones; ++t)
        turn[as_size(t)] = std::polar(1.0f, -kTwoPi * static_cast<float>(t * tau) / n);
      for (std::size_t j = 0; j < z.size(); ++j) w[j] = z[j] * turn[as_size(tone[j])] * undrift[j];
      for (int k = -kSteps; k <= kSteps; ++k) {
        const Complex turn_per_symbol = step[as_size(k + kSteps)];
        Complex p = start[as_size(k + kSteps)];
        Complex sum{};
        for (std::size_t j = 0; j < z.size(); ++j) {
          sum += w[j] * p;
          p *= turn_per_symbol;
        }
        const float ratio = static_cast<float>(static_cast<double>(std::norm(sum)) / energy);
        if (ratio > best.ratio) best = {ratio, kCoherenceStepHz * static_cast<float>(k), tau, rate};
      }
    }
  }
  return best;
}

FrameCoherence sync_coherence(const SyncMeasurement &sync, int symbol_samples) {
  const std::array<int, kSyncSymbols> tones = varq_sync_tones;
  // Over the 0.42 s of the sync a drift turns the phase too little to matter.
  return phase_coherence(sync.at_sync_tone, tones, 0, symbol_samples, 0);
}

FrameCoherence frame_coherence(const SyncMeasurement &sync, const ListMetricArray &coherent,
                               const PayloadSymbols &payload_tones, int symbol_samples) {
  std::array<Complex, kFrameSymbols> z{};
  std::array<int, kFrameSymbols> tone{};
  std::size_t count = 0;
  if (sync.nsync >= 0)
    for (int k = 0; k < kSyncSymbols; ++k) {
      z[count] = sync.at_sync_tone[as_size(k)];
      tone[count++] = varq_sync_tones[as_size(k)];
    }
  for (int s = 0; s < kPayloadSymbols; ++s) {
    const int sent = payload_tones[as_size(s)];
    z[count] = coherent[as_size(list_metric_index(sent, s))];
    tone[count++] = sent;
  }
  // Without a sync measurement the first symbol is the payload's first.
  const std::span<const Complex> symbols = std::span(z).first(count);
  const std::span<const int> tones = std::span(tone).first(count);
  const int first_symbol = sync.nsync >= 0 ? 0 : kSyncSymbols;
  // The drift search costs seven times the steady one and matters only to a
  // frame whose phases do not hold one frequency well enough to be accepted
  // on them: a steady frame is taken as it is.
  const FrameCoherence steady = phase_coherence(symbols, tones, first_symbol, symbol_samples, 0);
  if (steady.ratio >= kMinFrameCoherence) return steady;
  return phase_coherence(symbols, tones, first_symbol, symbol_samples, kCoherenceDriftSteps);
}

// ---- measurements ---------------------------------------------------------

// Shifts the candidate's tone 0 to 0 Hz in the candidate buffer.
void mix_candidate(DecoderRunState &state, float frequency) {
  mix_down(state.baseband().first(as_size(state.npts)), state.candidate(), state.npts, kWorkingRate,
           -frequency);
}

SyncMeasurement measure_sync(DecoderRunState &state, float dt) {
  const int symbol_samples = state.tables.geometry.symbol_samples;
  const std::span<const Complex> x = state.candidate();
  const int start = frame_offset(dt);
  SyncMeasurement sync;
  for (int k = 0; k < kSyncSymbols; ++k) {
    const int first = start + k * symbol_samples;
    for (int t = 0; t < kTones; ++t) {
      const std::vector<Complex> &reference = state.tables.tone_references[as_size(t)];
      Complex sum{};
      for (int n = 0; n < symbol_samples; ++n) {
        const int i = first + n;
        if (i < 0 || i >= state.npts) continue;
        sum += std::conj(reference[as_size(n)]) * x[as_size(i)];
      }
      sync.power[as_size(k)][as_size(t)] = std::norm(sum);
      if (t == varq_sync_tones[as_size(k)]) sync.at_sync_tone[as_size(k)] = sum;
    }
    const auto &power = sync.power[as_size(k)];
    for (const float p : power) sync.total += p;
    const int tone = varq_sync_tones[as_size(k)];
    sync.signal += power[as_size(tone)];
    if (strongest_tone(power) == tone) ++sync.nsync;
  }
  return sync;
}

float sync_snr(const SyncMeasurement &sync) {
  const float noise = (sync.total - sync.signal) / 3.0f;
  return noise > 0.0f ? power_db(sync.signal / noise) : kNoNoiseSnrDb;
}

// The first sync gate: enough sync symbols right and enough sync SNR, for
// a candidate of the narrow band or of the wide ones.
bool passes_first_gate(const DecoderRunState &state, const SyncMeasurement &sync, float snr,
                       bool narrow) {
  return narrow ? sync.nsync >= kPass0MinSyncSymbols && snr >= state.search.sync_threshold_db
                : sync.nsync >= kWideMinSyncSymbols && snr >= kWideSyncThresholdDb;
}

// Whether a candidate the first gate refused may try the second at all. A
// look-back run searches a window already searched with fewer frames removed;
// what it adds is mostly frames the first gate passes, and the second one
// would cost busy bands more list decodes than the time allows.
bool may_try_second_gate(const DecoderRunState &state, float snr) {
  return !state.look_back.set && snr >= kCoherentSyncThresholdDb;
}

// The second sync gate, on the coherent sync SNR and then the sync
// symbols' phase coherence, the dearer measure last.
bool passes_second_gate(const DecoderRunState &state, const SyncMeasurement &sync) {
  return sync.coherent_snr >= kMinCoherentSyncSnrDb &&
         sync_coherence(sync, state.tables.geometry.symbol_samples).ratio >= kMinSyncCoherence;
}

CandidateRecord &new_record(float frequency, float dt, int index) {
  CandidateDecodeState &candidates = candidate_decode_state();
  candidates.records.push_back(CandidateRecord{});
  CandidateRecord &record = candidates.records.back();
  record.frequency = frequency;
  record.dt = dt;
  candidates.candidate_index = index;
  return record;
}

bool records_full() {
  return static_cast<int>(candidate_decode_state().records.size()) >= kMaxCandidateRecords;
}

void note_decoded(DecoderRunState &state, const CandidateRecord &record) {
  if (state.pass == 0 && static_cast<int>(state.pass0_decodes.size()) < kMaxPass0Decodes) {
    const int bin = round_half_away(record.frequency / kBinHz);
    state.pass0_decodes.push_back({record.frequency, bin - state.neighbourhood_bins,
                                   bin + state.neighbourhood_bins, record.time});
  }
  state.pass_decoded = true;
}

// ---- frame decode steps ---------------------------------------------------

// The payload symbols' correlations of the candidate in the candidate buffer.
struct PayloadMetrics {
  ListMetricArray coherent{};
  ListMetricArray halves{};
};

PayloadMetrics correlate_candidate_payload(DecoderRunState &state, float dt) {
  PayloadMetrics metrics;
  correlate_payload(payload_correlator(), state.candidate(),
                    frame_offset(dt) + kSyncSymbols * state.tables.geometry.symbol_samples,
                    ToneSymbolGrid{metrics.coherent, kTones, kPayloadSymbols},
                    ToneSymbolGrid{metrics.halves, kTones, kPayloadSymbols});
  return metrics;
}

// The list decode of a candidate, counted in the profile.
// A candidate through only the coherent gate must show its phases, which
// the phase-free half-symbol magnitudes cannot: they are not tried for it.
ListDecodeResult list_decode(const PayloadMetrics &metrics, SyncGate gate) {
  const double start = thread_cpu_seconds();
  const ListDecodeResult decoded =
      tbcc_list_decode(metrics.coherent, metrics.halves, gate == SyncGate::passed);
  DecoderProfile &profile = decoder_profile();
  profile.list_decode_seconds += seconds_since(start);
  ++profile.list_decodes;
  return decoded;
}

PayloadField bits_to_payload(const InformationBits &bits) {
  PayloadField payload;
  for (int i = 0; i < kInformationBits; ++i)
    payload[as_size(i)] = bits[as_size(i)] != 0 ? '1' : '0';
  return payload;
}

// Puts the text of the codeword's bits into the record; false when the bits
// form no text.
bool convert_bits(CandidateRecord &record, const InformationBits &bits) {
  const PayloadField payload = bits_to_payload(bits);
  const FrameText frame = frame_bits_to_text(std::span(&payload, 1));
  record.text = frame.text;
  record.separator = frame.separator;
  record.complete = frame.complete;
  return frame.ok;
}

bool duplicate_in_run(const DecoderRunState &state, const CandidateRecord &record) {
  const std::vector<CandidateRecord> &records = candidate_decode_state().records;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].text == record.text &&
        std::fabs(records[i].time - record.time) < kRunDuplicateSeconds)
      return true;
  }
  if (state.pass == 0) return false;
  for (const Pass0Decode &decoded : state.pass0_decodes) {
    if (std::fabs(decoded.frequency - record.frequency) < kPass0DuplicateHz &&
        std::fabs(decoded.time - record.time) < kPass0DuplicateSeconds)
      return true;
  }
  return false;
}

std::array<int, kFrameSymbols> frame_tones(const PayloadSymbols &payload) {
  std::array<int, kFrameSymbols> tones{};
  std::copy(varq_sync_tones.begin(), varq_sync_tones.end(), tones.begin());
  std::copy(payload.begin(), payload.end(), tones.begin() + kSyncSymbols);
  return tones;
}

void write_diagnostics(const DecoderRunState &state, const CandidateRecord &record,
                       const ReassemblyOutcome &outcome, bool matched, int errors) {
  const int level = state.search.diagnostics;
  if (level < 0) return;
  std::FILE *out = decoder_diagnostics().stream;
  if (out == nullptr) return;
  const MessageField shown =
      clean_result_text(outcome.already_reported ? record.text.view() : outcome.text.view());
  const std::string_view text = shown.trimmed();
  if (level == 0) {
    if (outcome.already_reported) return;
    std::fprintf(out, "%4d  %.*s\n", round_half_away(record.frequency),
                 static_cast<int>(text.size()), text.data());
    return;
  }
  const CandidateDecodeState &candidates = candidate_decode_state();
  std::fprintf(out, "%4d%4d%4d%4d%4d%4d%3s%3s%7.1f%7.3f%9.3f%5d%4d%4d  %.*s\n", state.pass,
               state.pass_group_iteration, candidates.candidate_index, state.decode_count,
               outcome.slot + 1, outcome.pending_count, matched ? "T" : "F",
               state.look_back.set ? "T" : "F", static_cast<double>(record.frequency),
               static_cast<double>(record.dt), static_cast<double>(record.time),
               round_half_away(record.snr - 20.0f), candidates.sync.nsync, errors,
               static_cast<int>(text.size()), text.data());
}

// Notes a candidate for the stage table; a no-op unless tracing is on.
void trace_candidate(const DecoderRunState &state, float peak_frequency, float peak_dt,
                     const CandidateRecord &record, const SyncMeasurement &sync,
                     bool continuation) {
  CandidateTrace &trace = candidate_trace();
  if (!trace.enabled) return;
  TracedCandidate traced;
  traced.pass = state.pass;
  traced.look_back = state.look_back.set;
  traced.continuation = continuation;
  traced.peak_frequency = peak_frequency;
  traced.peak_time = state.window_time() + peak_dt;
  traced.frequency = record.frequency;
  traced.time = state.window_time() + record.dt;
  traced.sync_snr = record.snr;
  traced.nsync = sync.nsync;
  traced.coherent_sync_snr = sync.coherent_snr;
  trace.candidates.push_back(traced);
}

void trace_stage(CandidateStage stage) {
  CandidateTrace &trace = candidate_trace();
  if (trace.enabled && !trace.candidates.empty()) trace.candidates.back().stage = stage;
}

// Symbol error rate of non-coherent 4-FSK at `es_n0` (linear, per symbol):
// the chance that one of three noise-only tones beats the signal's tone.
double four_fsk_symbol_error(double es_n0) {
  double p = 0.0;
  constexpr std::array<double, 4> kChoose{1.0, 3.0, 3.0, 1.0};
  for (int k = 1; k <= 3; ++k) {
    const double sign = (k % 2 == 1) ? 1.0 : -1.0;
    p += sign * kChoose[as_size(k)] / (k + 1) * std::exp(-k * es_n0 / (k + 1));
  }
  return std::clamp(p, 0.0, 0.75);
}

// How well the measured symbols agree with the frame the list decoder chose;
// `frame_snr` in dB, `symbols` measured.
FrameAgreement frame_agreement(const SyncMeasurement &sync, const ListMetricArray &coherent,
                               const PayloadSymbols &payload_tones, float frame_snr) {
  FrameAgreement agreement;
  double excess = 0.0;
  double others = 0.0;
  auto add_symbol = [&](const std::array<float, 4> &power, int sent) {
    const float strongest = power[as_size(strongest_tone(power))];
    excess += static_cast<double>(std::max(0.0f, strongest - power[as_size(sent)]));
    for (int t = 0; t < 4; ++t)
      if (t != sent) others += static_cast<double>(power[as_size(t)]);
  };
  if (sync.nsync >= 0)
    for (int k = 0; k < kSyncSymbols; ++k)
      add_symbol(sync.power[as_size(k)], varq_sync_tones[as_size(k)]);
  const double sync_excess = excess;
  double strongest_payload = 0.0;
  double payload_total = 0.0;
  for (int s = 0; s < kPayloadSymbols; ++s) {
    std::array<float, 4> power{};
    for (int t = 0; t < 4; ++t)
      power[as_size(t)] = std::norm(coherent[as_size(list_metric_index(t, s))]);
    add_symbol(power, payload_tones[as_size(s)]);
    strongest_payload += static_cast<double>(power[as_size(strongest_tone(power))]);
    for (const float p : power) payload_total += static_cast<double>(p);
  }
  const double payload_rest = (payload_total - strongest_payload) / 3.0;
  agreement.payload_snr =
      payload_rest > 0.0 ? power_db(static_cast<float>(strongest_payload / payload_rest)) : 0.0f;
  agreement.most_shortfall = std::max(
      kMinShortfallAllowed,
      kShortfallAtReference *
          std::pow(10.0f, -(agreement.payload_snr - kShortfallReferenceDb) / kShortfallDecadeDb));
  agreement.disagreement = others > 0.0 ? static_cast<float>(excess / others) : 0.0f;
  agreement.shortfall = strongest_payload > 0.0
                            ? static_cast<float>((excess - sync_excess) / strongest_payload)
                            : 0.0f;
  // The frame SNR is the codeword's power over the mean power of one other
  // tone, (Es + N0) / N0 per symbol.
  const double es_n0 = std::max(0.0, std::pow(10.0, static_cast<double>(frame_snr) / 10.0) - 1.0);
  const double symbols = sync.nsync >= 0 ? kFrameSymbols : kPayloadSymbols;
  const double p = four_fsk_symbol_error(es_n0);
  agreement.most_errors = static_cast<float>(symbols * p +
                                             static_cast<double>(kErrorAllowanceDeviations) *
                                                 std::sqrt(symbols * p * (1.0 - p)) +
                                             static_cast<double>(kErrorAllowanceSymbols));
  return agreement;
}

void trace_agreement(int errors, const FrameAgreement &agreement, float frame_snr) {
  CandidateTrace &trace = candidate_trace();
  if (!trace.enabled || trace.candidates.empty()) return;
  TracedCandidate &traced = trace.candidates.back();
  traced.errors = errors;
  traced.disagreement = agreement.disagreement;
  traced.shortfall = agreement.shortfall;
  traced.payload_snr = agreement.payload_snr;
  traced.frame_snr = frame_snr;
}

void trace_list_decode(const ListDecodeResult &decoded, const FrameCoherence &coherence) {
  CandidateTrace &trace = candidate_trace();
  if (!trace.enabled || trace.candidates.empty()) return;
  TracedCandidate &traced = trace.candidates.back();
  traced.attempt = decoded.attempt;
  traced.rank = decoded.rank;
  traced.coherence = coherence.ratio;
}

// The whole decoded frame measured against the codeword's tones.
struct FrameMeasurement {
  int errors = 0;         // symbols, sync and payload, whose strongest tone is not the sent one
  int strong_errors = 0;  // ... of the symbols measured (a continuation has no sync), those
                          // whose strongest tone is strong for the frame
  FrameAgreement agreement;
};

// Sets the record's frame SNR (snr, snr_2500) from all the frame's symbols.
FrameMeasurement measure_frame(CandidateRecord &record, const SyncMeasurement &sync,
                               const ListMetricArray &coherent, const PayloadSymbols &payload_tones,
                               int symbol_samples) {
  FrameMeasurement measured;
  std::array<std::array<float, kTones>, kPayloadSymbols> payload_power{};
  float frame_total = sync.total;
  float frame_signal = sync.signal;
  for (int s = 0; s < kPayloadSymbols; ++s) {
    std::array<float, kTones> &power = payload_power[as_size(s)];
    for (int t = 0; t < kTones; ++t) {
      power[as_size(t)] = std::norm(coherent[as_size(list_metric_index(t, s))]);
      frame_total += power[as_size(t)];
    }
    frame_signal += power[as_size(payload_tones[as_size(s)])];
  }
  // A symbol off the codeword counts against the frame only where its
  // strongest tone is strong for the frame (see kStrongErrorShare).
  const int measured_symbols = sync.nsync >= 0 ? kFrameSymbols : kPayloadSymbols;
  const float strong = kStrongErrorShare * frame_signal / static_cast<float>(measured_symbols);
  int strong_errors = 0;
  measured.errors = kSyncSymbols - sync.nsync;
  auto strong_error = [&](const std::array<float, kTones> &power, int sent) {
    const int best = strongest_tone(power);
    return best != sent && power[as_size(best)] >= strong;
  };
  // A continuation attempt measured no sync: only its payload symbols count.
  if (sync.nsync >= 0)
    for (int k = 0; k < kSyncSymbols; ++k)
      if (strong_error(sync.power[as_size(k)], varq_sync_tones[as_size(k)])) ++strong_errors;
  for (int s = 0; s < kPayloadSymbols; ++s) {
    const std::array<float, kTones> &power = payload_power[as_size(s)];
    if (strongest_tone(power) != payload_tones[as_size(s)]) ++measured.errors;
    if (strong_error(power, payload_tones[as_size(s)])) ++strong_errors;
  }
  const float frame_noise = (frame_total - frame_signal) / 3.0f;
  if (frame_noise > 0.0f) record.snr = power_db(frame_signal / frame_noise);
  record.snr_2500 = snr_in_reference_band(frame_signal, frame_noise, symbol_samples);
  measured.agreement = frame_agreement(sync, coherent, payload_tones, record.snr);
  measured.strong_errors = strong_errors;
  return measured;
}

// ---- checks against false frames -------------------------------------------

// Step 2: removes from a copy of the window every known frame that overlaps
// the candidate and decodes the candidate there again. False when there was
// nothing to remove or the same codeword comes out.
bool view_of_known_frames(DecoderRunState &state, const CandidateRecord &record,
                          const InformationBits &bits, bool on_coherence) {
  const SubModeGeometry &geometry = state.tables.geometry;
  const float period = frame_period(geometry.nsps);
  const float tone_span = 4.0f * kWorkingRate / static_cast<float>(geometry.symbol_samples);
  const float window_start_time = state.window_time();
  std::vector<Complex> &view = state.tables.view_baseband;
  auto overlaps = [&](const KnownFrame &known) {
    return std::fabs(known.time - record.time) < period &&
           std::fabs(known.frequency - record.frequency) < tone_span &&
           !same_frame(known, record.frequency, record.time);
  };
  // A known frame can show through as this one when it is well stronger, or
  // at this one's own frequency through a shifted time grid, whatever its
  // strength; a frame accepted on its coherence alone is checked against
  // every known frame it overlaps.
  const bool could_be_view = std::any_of(
      state.known_frames.begin(), state.known_frames.end(), [&](const KnownFrame &known) {
        return overlaps(known) &&
               (on_coherence || known.snr >= record.snr + kViewMarginDb ||
                (std::fabs(known.frequency - record.frequency) < kViewSameFrequencyHz &&
                 std::fabs(known.time - record.time) < period - kViewMinOverlapSeconds));
      });
  if (!could_be_view) return false;
  bool copied = false;
  for (const KnownFrame &known : state.known_frames) {
    if (!overlaps(known)) continue;
    if (!copied) {
      view.assign(state.baseband().begin(), state.baseband().end());
      copied = true;
    }
    subtract_varq(std::span(view), state.npts, known.tones, geometry.symbol_samples,
                  known.frequency, known.time - window_start_time);
  }
  if (!copied) return false;
  mix_down(std::span<const Complex>(view).first(as_size(state.npts)), state.candidate(), state.npts,
           kWorkingRate, -record.frequency);
  const PayloadMetrics metrics = correlate_candidate_payload(state, record.dt);
  const ListDecodeResult again = tbcc_list_decode(metrics.coherent, metrics.halves);
  return !again.ok || again.bits != bits;
}

// The checks against false frames, in order.
// Step 0: enough evidence for a frame. A frame strong enough for both gates
// may be accepted on its SNR alone, as a fading or drifting one must; any
// frame may be accepted on its phases holding together through the frame,
// which noise, and the codewords a list decoder draws out of noise, never do.
enum class Evidence { none, frame_snr, coherence };

Evidence frame_evidence(const CandidateRecord &record, const FrameCoherence &coherence,
                        SyncGate gate) {
  if (gate == SyncGate::passed && record.snr >= kMinFrameSnrDb) return Evidence::frame_snr;
  if (coherence.ratio >= kMinFrameCoherence && record.snr >= kMinCoherentFrameSnrDb)
    return Evidence::coherence;
  return Evidence::none;
}

bool is_a_frame(DecoderRunState &state, const CandidateRecord &record, const InformationBits &bits,
                const FrameAgreement &agreement, int errors, const FrameCoherence &coherence,
                SyncGate gate) {
  const Evidence evidence = frame_evidence(record, coherence, gate);
  if (evidence == Evidence::none) return false;
  if (agreement.disagreement > kMaxDisagreement) return false;
  if (static_cast<float>(errors) > agreement.most_errors) return false;
  if (agreement.shortfall > agreement.most_shortfall) return false;
  return !view_of_known_frames(state, record, bits, evidence == Evidence::coherence);
}

void remember_known_frame(DecoderRunState &state, const CandidateRecord &record,
                          const std::array<int, kFrameSymbols> &tones) {
  if (static_cast<int>(state.known_frames.size()) >= kMaxKnownFrames)
    state.known_frames.erase(state.known_frames.begin());
  state.known_frames.push_back({record.frequency, record.time, record.snr, tones});
}

// Removes an accepted frame from the window baseband, counted in the
// profile; the sync map no longer shows the window.
void subtract_frame(DecoderRunState &state, const CandidateRecord &record,
                    const std::array<int, kFrameSymbols> &tones) {
  remember_known_frame(state, record, tones);
  const double start = thread_cpu_seconds();
  subtract_varq(state.baseband(), state.npts, tones, state.tables.geometry.symbol_samples,
                record.frequency, record.dt);
  DecoderProfile &profile = decoder_profile();
  profile.subtraction_seconds += seconds_since(start);
  ++profile.subtractions;
  state.map_valid = false;
  state.subtracted = true;
}

// Lists an accepted frame for the scheduler's look-back runs.
void note_run_decode(DecoderRunState &state, const CandidateRecord &record,
                     const std::array<int, kFrameSymbols> &tones) {
  if (static_cast<int>(state.run_decodes.size()) >= kMaxRunDecodes) return;
  state.run_decodes.push_back({record.frequency, record.time, tones});
}

// What the reassembly did with an accepted frame; `matched` when the frame
// joined a message that existed before it or was already reported.
struct FiledFrame {
  ReassemblyOutcome outcome;
  bool matched = false;
};

FiledFrame file_frame(const DecoderRunState &state, const CandidateRecord &record) {
  const std::int64_t next_id = reassembly_state().next_message_id;
  FiledFrame filed;
  filed.outcome = reassemble_frame(record, frame_period(state.tables.geometry.nsps));
  filed.matched = filed.outcome.already_reported ||
                  (filed.outcome.message_id > 0 && filed.outcome.message_id < next_id);
  return filed;
}

// ---- candidates ----------------------------------------------------------

// Where a peak's candidate is measured and decoded. The sync gate measures
// where each pass has always measured it, since its thresholds are set on
// that statistic: the narrow pass at its energy-refined position, the wide
// passes at the map peak, where the coherence gate sees real frames best
// (refining the wide passes' gate position cost 0.6 dB there). The payload
// is taken where the coherent sum of the sync symbols peaks, in every pass:
// the energy search of the narrow pass tries 0.5 Hz steps but cannot tell
// them apart within a symbol's 31 Hz, so it leaves the payload up to 2.5 Hz
// off, and the wide passes had only the map's 2 ms and 0.73 Hz grid. A
// frame the narrow pass takes beyond its band is measured and gated as the
// wide passes would.
struct CandidatePlace {
  float peak_frequency = 0.0f;  // Hz, of the peak's bin
  float peak_dt = 0.0f;         // s from the window start, of the peak's lag
  float gate_frequency = 0.0f;  // Hz, tone 0 where the sync gate measures
  float gate_dt = 0.0f;         // s from the window start, likewise
  bool narrow = false;          // a peak of the narrow band
};

CandidatePlace place_candidate(DecoderRunState &state, const Peak &peak) {
  CandidatePlace place;
  place.peak_frequency = static_cast<float>(peak.bin) * kBinHz;
  place.peak_dt = static_cast<float>(peak.lag * kLagStep) / kWorkingRate;
  place.gate_frequency = place.peak_frequency;
  place.gate_dt = place.peak_dt;
  place.narrow = state.pass == 0 && peak.bin >= state.band.ia && peak.bin <= state.band.ib;
  if (place.narrow) {
    const SyncRefinement energy = refine_sync(
        state.baseband().first(as_size(state.npts)), state.candidate(), state.tables.sync_waveform,
        state.npts, state.tables.geometry.symbol_samples, place.peak_dt, place.peak_frequency);
    place.gate_frequency = energy.frequency;
    place.gate_dt = energy.dt;
  }
  return place;
}

// The sync's coherent power over the noise of one symbol correlation times
// 13, in dB: 13 Es/N0 for a frame, about 0 dB for noise (before the search
// takes its largest value).
float coherent_sync_snr(float coherent_power, const SyncMeasurement &sync) {
  const float noise = (sync.total - sync.signal) / static_cast<float>(kTones - 1);
  return noise > 0.0f ? power_db(coherent_power / noise) : kNoNoiseSnrDb;
}

// Moves the record to the payload's position, refined coherently from the
// peak, and sets the sync's coherent SNR. The refinement works in the
// candidate buffer: what was mixed down there is gone.
void refine_payload_place(DecoderRunState &state, const CandidatePlace &place,
                          CandidateRecord &record, SyncMeasurement &sync) {
  const SyncRefinement coherent = refine_sync_coherent(
      state.baseband().first(as_size(state.npts)), state.candidate(), state.tables.sync_waveform,
      state.npts, state.tables.geometry.symbol_samples, place.peak_dt, place.peak_frequency);
  record.frequency = coherent.frequency;
  record.dt = coherent.dt;
  sync.coherent_snr = coherent_sync_snr(coherent.coherent_power, sync);
}

// Opens the candidate's record, measures its sync symbols and gates them:
// true when the candidate goes on to the frame decode, its baseband then
// mixed down for the payload. The coherent refinement is the dearest step
// before the list decoder, so it is made only for a candidate that goes on
// or whose second gate needs it (and for every one when tracing).
bool measure_candidate(DecoderRunState &state, const CandidatePlace &place, int index) {
  CandidateRecord &record = new_record(place.gate_frequency, place.gate_dt, index);
  mix_candidate(state, place.gate_frequency);
  SyncMeasurement &sync = candidate_decode_state().sync;
  sync = measure_sync(state, place.gate_dt);
  record.snr = sync_snr(sync);
  bool refined = false;
  auto refine = [&] {
    if (!refined) refine_payload_place(state, place, record, sync);
    refined = true;
  };
  if (candidate_trace().enabled) {
    refine();
    trace_candidate(state, place.peak_frequency, place.peak_dt, record, sync, false);
    candidate_trace().candidates.back().sync_coherence =
        sync_coherence(sync, state.tables.geometry.symbol_samples).ratio;
  }
  SyncGate &gate = candidate_decode_state().gate;
  gate = SyncGate::refused;
  if (passes_first_gate(state, sync, record.snr, place.narrow)) {
    gate = SyncGate::passed;
  } else if (may_try_second_gate(state, record.snr)) {
    refine();
    if (passes_second_gate(state, sync)) gate = SyncGate::coherent_only;
  }
  if (gate == SyncGate::refused) return false;
  refine();
  mix_candidate(state, record.frequency);
  return true;
}

// When a pass decoded nothing: the first message in progress of the pass's
// band whose next frame is due at the window start is tried there without
// a sync measurement.
void try_continuation(DecoderRunState &state) {
  const float period = frame_period(state.tables.geometry.nsps);
  const float window_start_time = state.window_time();
  const float lo = state.band.centre_hz - state.band.half_width_hz;
  const float hi = state.band.centre_hz + state.band.half_width_hz;
  for (const PendingMessage &pending : reassembly_state().pending_messages) {
    if (pending.frequency < lo || pending.frequency > hi) continue;
    if (std::fabs((window_start_time - pending.last_time) - period) > kContinuationSeconds)
      continue;
    const float dt = pending.last_time + period - window_start_time;
    if (dt < 0.0f) continue;
    if (records_full()) return;
    const float frequency = pending.frequency;  // the entry may change in decode_frame
    new_record(frequency, dt, kContinuationIndex);
    mix_candidate(state, frequency);
    SyncMeasurement &sync = candidate_decode_state().sync;
    sync = SyncMeasurement{};
    sync.nsync = -1;
    candidate_decode_state().gate = SyncGate::passed;
    trace_candidate(state, frequency, dt, candidate_decode_state().records.back(), sync, true);
    if (decode_frame(state, kContinuationIndex))
      note_decoded(state, candidate_decode_state().records.back());
    return;
  }
}

enum class PeakOutcome { tried, not_tried, records_full };

// Tries the candidate of one peak, the `index`-th of the pass, and excludes
// its neighbourhood from the pass's later picks.
PeakOutcome try_peak(DecoderRunState &state, const Peak &peak, int index) {
  const std::optional<Peak> tried = peak_to_try(state, peak);
  exclude_neighbourhood(state, peak);
  if (!tried) return PeakOutcome::not_tried;
  const CandidatePlace place = place_candidate(state, *tried);
  if (records_full()) return PeakOutcome::records_full;
  if (measure_candidate(state, place, index) && decode_frame(state, index)) {
    note_decoded(state, candidate_decode_state().records.back());
    return PeakOutcome::tried;
  }
  const CandidateRecord &missed = candidate_decode_state().records.back();
  note_undecoded_peak(missed.frequency, state.window_time() + missed.dt, missed.snr);
  return PeakOutcome::tried;
}

// When the map's own peaks gave the pass nothing, outside look-back runs:
// one candidate more, where the map summed over the spread peaks. A
// look-back run searches a window its own run searched, spread candidate
// and all, with only frames removed; there the search over the whole band
// would cost busy bands a tenth of their time. It is tried at the largest value of
// the map itself within the spread, as the map's own peaks are: the
// refinements start from there (the middle of the spread lies up to 7 Hz
// off a fluttering frame's own frequency: tried there, frames were lost),
// and the check for a skirt compares like with like.
void try_spread_peak(DecoderRunState &state, int index) {
  const std::optional<Peak> spread = find_spread_peak(state);
  if (!spread) return;
  Peak peak = *spread;
  const SyncMap &map = state.tables.sync_map;
  for (int bin = std::max(state.band.ia, spread->bin - kSpreadBins);
       bin <= std::min(state.band.ib, spread->bin + kSpreadBins); ++bin)
    if (map.at(bin, spread->lag) > map.at(peak.bin, peak.lag)) peak.bin = bin;
  try_peak(state, peak, index);
}

}  // namespace

std::optional<SyncAtPlace> sync_at_place(DecoderRunState &state,
                                         std::span<const std::int16_t> samples, int window_length,
                                         int nsps, float frequency, float time, float lead) {
  const std::int64_t first = std::llround(static_cast<double>(time - lead) * kInputRate);
  if (first < 0 || first + window_length > std::ssize(samples)) return std::nullopt;
  prepare_sub_mode(state, nsps);
  set_window(state, first + 1, window_length);
  const std::span<Complex> baseband = state.tables.window_baseband.span();
  analytic_downsample(samples.subspan(static_cast<std::size_t>(first)), window_length,
                      baseband.data(), state.nfft);
  std::fill(baseband.begin() + state.npts, baseband.begin() + state.nfft, Complex{});
  mix_candidate(state, frequency);
  const SyncMeasurement sync = measure_sync(state, lead);
  return SyncAtPlace{sync_snr(sync),
                     sync_coherence(sync, state.tables.geometry.symbol_samples).ratio};
}

bool same_frame(const KnownFrame &known, float frequency, float time) {
  return std::fabs(known.frequency - frequency) < kSameFrameHz &&
         std::fabs(known.time - time) < kSameFrameSeconds;
}

void age_known_frames(DecoderRunState &state, float window_start_time, float period) {
  const float oldest = window_start_time - kKnownFrameMemoryFrames * period;
  std::erase_if(state.known_frames,
                [oldest](const KnownFrame &known) { return known.time < oldest; });
}

float power_db(float x) { return x > kPowerFloor ? 10.0f * std::log10(x) : kPowerFloorDb; }

float snr_in_reference_band(float signal, float noise, int symbol_samples) {
  if (!(noise > 0.0f) || symbol_samples <= 0) return kWeakestSnrDb;
  const float tone_bandwidth = kWorkingRate / static_cast<float>(symbol_samples);
  const float ratio = (signal - noise) / noise * tone_bandwidth / kSnrReferenceHz;
  return std::max(kWeakestSnrDb, power_db(ratio));
}

void CandidateDecodeState::reset() {
  records.clear();
  sync = SyncMeasurement{};
  gate = SyncGate::refused;
  candidate_index = 0;
}

CandidateDecodeState &candidate_decode_state() {
  static CandidateDecodeState state = [] {
    CandidateDecodeState s;
    s.records.reserve(as_size(kMaxCandidateRecords));
    return s;
  }();
  return state;
}

void decode_candidates(DecoderRunState &state) {
  band_limits(state);
  if (!state.band.non_empty) return;
  const int candidates = pass_candidates(state);
  state.pass_decoded = false;
  prepare_pass_map(state);

  for (int c = 1; c <= candidates; ++c) {
    const std::optional<Peak> peak = find_peak(state);
    if (!peak) break;
    if (try_peak(state, *peak, c) == PeakOutcome::records_full) break;
  }
  if (!state.pass_decoded && !state.look_back.set) try_spread_peak(state, candidates + 1);
  if (!state.pass_decoded) try_continuation(state);
}

bool decode_frame(DecoderRunState &state, int candidate_index) {
  CandidateDecodeState &candidates = candidate_decode_state();
  CandidateRecord &record = candidates.records.back();
  candidates.candidate_index = candidate_index;

  const PayloadMetrics metrics = correlate_candidate_payload(state, record.dt);
  const ListDecodeResult decoded = list_decode(metrics, candidates.gate);
  record.text.clear();
  trace_stage(CandidateStage::list_failed);
  if (!decoded.ok) return false;
  const bool has_text = convert_bits(record, decoded.bits);
  trace_stage(CandidateStage::text_failed);
  if (!has_text) return false;
  ++state.decode_count;

  // The frame as sent, for the measurement, the subtraction and the diagnostics.
  const PayloadSymbols payload_tones = tbcc_encode(decoded.bits, kTbccProfile1);
  const FrameMeasurement measured =
      measure_frame(record, candidates.sync, metrics.coherent, payload_tones,
                    state.tables.geometry.symbol_samples);
  trace_agreement(measured.strong_errors, measured.agreement, record.snr);
  const FrameCoherence coherence = frame_coherence(candidates.sync, metrics.coherent, payload_tones,
                                                   state.tables.geometry.symbol_samples);
  trace_list_decode(decoded, coherence);

  record.time = state.window_time() + record.dt;
  trace_stage(CandidateStage::duplicate);
  if (duplicate_in_run(state, record)) return true;
  trace_stage(CandidateStage::not_a_frame);
  if (!is_a_frame(state, record, decoded.bits, measured.agreement, measured.strong_errors,
                  coherence, candidates.gate)) {
    record.text.clear();  // so that a later decode of the same text is no duplicate of it
    return false;
  }
  trace_stage(CandidateStage::accepted);

  const std::array<int, kFrameSymbols> tones = frame_tones(payload_tones);
  subtract_frame(state, record, tones);
  note_run_decode(state, record, tones);
  const FiledFrame filed = file_frame(state, record);
  write_diagnostics(state, record, filed.outcome, filed.matched, measured.errors);
  return true;
}

}  // namespace varq
