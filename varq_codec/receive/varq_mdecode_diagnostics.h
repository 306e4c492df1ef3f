#pragma once
// What the decoder runs tell about themselves: diagnostic lines, the profile
// of their costly steps and the trace of every candidate. Defined in
// varq_mdecode_diagnostics.cpp.

#include <cstdio>
#include <vector>

namespace varq {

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
  int subtractions = 0;              ///< decoded frames removed from a window baseband
  int removed_before_search = 0;     ///< known frames a look-back run removed before its search
  double run_seconds = 0.0;          ///< s in runs, look-backs excluded
  double look_back_seconds = 0.0;    ///< s in look-back runs
  double sync_map_seconds = 0.0;     ///< s computing sync maps (within the runs)
  double list_decode_seconds = 0.0;  ///< s in the list decoder (within the runs)
  double subtraction_seconds = 0.0;  ///< s removing frames, before the search too (within the runs)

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
  int errors = 0;               ///< symbols (sync and payload) off the decoded frame's tones
  float disagreement = 0.0f;    ///< see FrameAgreement
  float shortfall = 0.0f;       ///< see FrameAgreement
  float payload_snr = 0.0f;     ///< see FrameAgreement
  float frame_snr = 0.0f;       ///< dB, over the whole frame once decoded
  float coherence = 0.0f;       ///< see FrameCoherence
  float sync_coherence = 0.0f;  ///< the same over the 13 sync symbols alone
  int attempt = 0;              ///< list-decoder attempt (1..4) that found the codeword
  int rank = 0;                 ///< rank (1..4) of the codeword in that attempt's list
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

}  // namespace varq
