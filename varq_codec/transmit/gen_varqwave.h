#pragma once
// 4-GFSK synthesis: a continuous-phase 4-FSK waveform whose frequency steps are
// smoothed by a Gaussian frequency pulse (modulation index 1), with raised-cosine
// ramps over the first and last eighth of a symbol. The transmitter asks for
// real audio; the receiver's signal subtraction asks for a complex baseband copy
// of a decoded frame, read from a phase table instead of evaluating sin/cos.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace varq {

inline constexpr float kTwoPi = 6.2831855f;          // single-precision 2 pi
inline constexpr float kPulseConstant = 5.3364463f;  // pi * sqrt(2 / ln 2)
inline constexpr int kPhaseTableSize = 65536;        // complex output phase steps per turn
inline constexpr float kModulationIndex = 1.0f;      // tone spacing = symbol rate

/// Frequency response of the Gaussian filter of bandwidth-time product `bt` to a
/// one-symbol rectangular step, at `t` symbol durations from the symbol's centre.
float frequency_pulse(float bt, float t);

/// The synthesiser's tables, kept between calls and rebuilt only when a call's
/// samples per symbol or bandwidth-time product differ from those the pulse
/// table was made for. Each user owns its own: the receiver's subtraction
/// keeps one in its state, and every thread that synthesises transmit audio
/// has one, so the transmit and receive sides never share a table.
struct WaveformTables {
  int nsps = 0;              ///< samples per symbol the pulse table was built for (0: not built)
  float bt = 0.0f;           ///< bandwidth-time product the pulse table was built for
  std::vector<float> pulse;  ///< 3*nsps samples of frequency_pulse, symbol centred
  std::vector<std::complex<float>> phase;  ///< kPhaseTableSize points on the unit circle
  std::vector<float> increments;           ///< work array: phase step per sample, radians
  int pulse_builds = 0;                    ///< times the pulse table was computed
  int phase_builds = 0;                    ///< times the phase table was computed

  /// Drops every table; the next call builds them afresh.
  void reset();
};

/// The calling thread's tables, used by the overload without tables.
WaveformTables &waveform_tables();

/// Synthesises `nsym` symbols of `tones` (0..3, tone k at f0 + k*fs/nsps Hz)
/// with `nsps` samples per symbol at `fs` samples per second as real samples,
/// the sine of the phase: the transmitter's audio. Writes min(n, nsym*nsps)
/// samples into `out` and returns that count; returns 0 and writes nothing
/// when nsym, n or nsps is below 1. Samples have magnitude at most 1; the first
/// sample is 0. `out` must hold the samples and `tones` at least nsym entries
/// (a caller fault otherwise, which stops the program).
int gen_varqwave(std::span<const int> tones, int nsym, int nsps, float bt, float fs, float f0,
                 std::span<float> out, int n);
/// As above, with the tables given.
int gen_varqwave(WaveformTables &tables, std::span<const int> tones, int nsym, int nsps, float bt,
                 float fs, float f0, std::span<float> out, int n);

/// As gen_varqwave, as complex samples of unit magnitude looked up in the
/// phase table: the copy of a decoded frame that the receiver subtracts.
int gen_varqwave_complex(std::span<const int> tones, int nsym, int nsps, float bt, float fs,
                         float f0, std::span<std::complex<float>> out, int n);
/// As above, with the tables given.
int gen_varqwave_complex(WaveformTables &tables, std::span<const int> tones, int nsym, int nsps,
                         float bt, float fs, float f0, std::span<std::complex<float>> out, int n);

}  // namespace varq
