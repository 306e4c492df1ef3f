#pragma once
// Symbol measurements of a candidate frame, on the complex baseband at 6 kHz.
//
//  - correlate_payload: for each of the 46 payload symbols and each of the
//    four tones, the coherent correlation over the whole symbol (A) and the
//    magnitude built from the two half symbols (B), which gives up phase
//    coherence between the halves and so tolerates frequency error and drift.
//    The list decoder uses both.
//  - refine_sync: a fine search over +-4 ms and +-2.5 Hz on the 13 sync
//    symbols, finished by a phase-slope fit across them.
//  - refine_sync_coherent: the same search with the 13 sync symbols added
//    coherently, as the sync map does, on a finer grid.
//  - mix_down: a frequency shift by an advancing phasor.
//
// Tone t of a symbol of L samples lies t * 6000 / L Hz above tone 0. Reference
// angles are accumulated in single precision from 0, 2 pi = 6.2831855, so the
// tables reproduce the transmitter's phase arithmetic.

#include <complex>
#include <span>
#include <vector>

#include "varq_codec/common/varq_format.h"

namespace varq {

using Complex = std::complex<float>;

// ---- constants ----------------------------------------------------------------

inline constexpr float kRefineTimeReach = 0.004f;      // s each side of the estimate, +-24 samples
inline constexpr int kRefineOffsetStep = 4;            // samples between trial offsets
inline constexpr int kRefineFrequencyTrials = 5;       // trials each side of the estimate
inline constexpr float kRefineFrequencyStep = 0.5f;    // Hz between trial frequencies
inline constexpr float kMaxPhaseSlopeResidual = 1.0f;  // rad rms: a worse fit is not used
inline constexpr float kMaxPhaseSlopeCorrection = 0.5f;  // Hz: a larger slope is not used

// The coherent search. Over the 0.416 s of the sync a frequency error of
// 1 Hz turns the phase by 2.6 rad, so the coherent sum resolves frequency
// thirteen times finer than the energy of one 32 ms symbol; within a symbol
// it turns only 0.2 rad per Hz, so each symbol's correlation is taken once
// at the estimate and the trial frequencies rotate the 13 results.
inline constexpr float kCoherentTimeReach = 0.004f;       // s each side of the estimate
inline constexpr int kCoherentOffsetStep = 1;             // samples between trial offsets
inline constexpr float kCoherentFrequencyReach = 2.0f;    // Hz each side of the estimate
inline constexpr float kCoherentFrequencyStep = 0.0625f;  // Hz between trial frequencies

// ---- correlator ---------------------------------------------------------------

/// Cos and sin of the four tones' reference angles for one symbol length.
struct PayloadCorrelator {
  int symbol_length = 0;         ///< L, samples per symbol; 0 while unprepared
  std::vector<float> cos_table;  ///< [n * 4 + t] = cos(n * 2 pi t / L), accumulated
  std::vector<float> sin_table;  ///< [n * 4 + t] = sin of the same angle

  /// Back to unprepared.
  void reset();
};

/// The process-wide correlator the decoder run prepares.
PayloadCorrelator& payload_correlator();

/// Builds the tables for L samples per symbol (L even and positive; anything
/// else stops the program). Tables already built for L are kept.
void prepare_payload_correlator(PayloadCorrelator& correlator, int symbol_length);

/// A caller-owned tone-by-symbol array, tone varying fastest:
/// values[s * tones + t] for tone t and symbol s (both 0-based).
struct ToneSymbolGrid {
  std::span<Complex> values;
  int tones = kTones;
  int symbols = 0;

  Complex& at(int tone, int symbol) const {
    return values[static_cast<std::size_t>(symbol) * static_cast<std::size_t>(tones) +
                  static_cast<std::size_t>(tone)];
  }
};

/// Correlates the symbols starting at sample m of x (the candidate's whole
/// baseband): A(t, s) over the whole symbol, B(t, s) = sqrt(|H0|^2 + |H1|^2)
/// of the two half symbols, as a real value. Symbols that run past the end of
/// x stay zero. Stops the program for an unprepared correlator, A and B of
/// different or unsupported shape, or a negative m.
void correlate_payload(const PayloadCorrelator& correlator, std::span<const Complex> x, int m,
                       const ToneSymbolGrid& a, const ToneSymbolGrid& b);

/// Refined start and frequency of a candidate.
struct SyncRefinement {
  float dt = 0.0f;         ///< s, first sync sample after the window start
  float frequency = 0.0f;  ///< Hz, tone 0
  /// |sum of the 13 sync symbol correlations|^2 there (coherent search only)
  float coherent_power = 0.0f;
};

/// Searches offsets every 4 samples within +-4 ms of dt (keeping the 13 sync
/// symbols inside the `valid_samples` valid samples) and frequencies every 0.5 Hz within
/// +-2.5 Hz of `frequency` for the largest non-coherent sync energy, then adds
/// the frequency of the phase slope across the 13 symbols when the fit is good
/// (rms below 1 rad) and the slope is worth at most 0.5 Hz. `reference` is the
/// sync waveform (13 N values), `work` holds `valid_samples` values. A search that finds
/// no energy at all returns the estimates unchanged.
SyncRefinement refine_sync(std::span<const Complex> source, std::span<Complex> work,
                           std::span<const Complex> reference, int valid_samples,
                           int symbol_samples, float dt, float frequency);

/// Refined start and frequency of a candidate from the coherent sum of its
/// 13 sync symbol correlations: offsets every sample within +-4 ms of dt
/// (keeping the sync inside the valid samples), frequencies every 1/16 Hz
/// within +-2 Hz of `frequency`; the largest |sum|^2 wins, the first of equal
/// values staying. `reference` is the sync waveform (13 N values), `work`
/// holds valid_samples values. A search that finds no energy at all returns the
/// estimates unchanged.
SyncRefinement refine_sync_coherent(std::span<const Complex> source, std::span<Complex> work,
                                    std::span<const Complex> reference, int valid_samples,
                                    int symbol_samples, float dt, float frequency);

/// output(n) = input(n) * exp(i 2 pi f (n + 1) / sample_rate), n < count, by a
/// phasor advanced once per sample. Callers shift a carrier to 0 Hz with
/// f = -carrier.
void mix_down(std::span<const Complex> input, std::span<Complex> output, int count,
              float sample_rate, float frequency);

}  // namespace varq
