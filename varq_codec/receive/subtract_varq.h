#pragma once
// Signal subtraction: removes one decoded frame from the window baseband
// (complex, 6000 samples per second) so that weaker signals underneath can be
// found in later passes and look-back runs.
//
// The frame's waveform is regenerated exactly from its 59 tones; the received
// signal's complex amplitude along the frame is measured by correlating the
// baseband with that waveform and smoothing the products with a cos^2 window
// two symbols long, so the estimate follows gain and phase changes over about
// two symbols; the waveform scaled by that amplitude is then subtracted.
// Near the ends of the baseband the smoothing sees zeros beyond the valid
// samples and the estimate is pulled toward zero there.
//
// The smoothing is a multiplication by a precomputed kernel transform: two
// transforms of the baseband's length (32,768 at 384 samples per symbol) per
// subtraction.

#include <complex>
#include <span>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/common/varq_format.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace varq {

inline constexpr float kSubtractionPi = 3.1415927f;  // single-precision pi of the window
inline constexpr int kMaxSubtractionLength = 65536;  // complex values, longest baseband transform

/// The module's arrays and the sizes the kernel was built for. The two
/// arrays that transforms run on (`cfilt`, `cw`) are allocated once at the
/// longest length and never move: transform plans are tied to an array's
/// address, so a change of sub-mode rebuilds the kernel in place instead of
/// adding plans for new arrays.
struct SubtractionState {
  int nframe = -1;  ///< samples of the frame the kernel was built for (nsym N); -1: none
  int nfft = -1;    ///< transform length the kernel was built for; -1: none
  std::vector<Complex> frame_wave;  ///< nframe values, the regenerated frame
  std::vector<Complex> camp;        ///< nfft values: complex amplitude (signal times the conjugate
                                    ///< frame), before smoothing
  AlignedBuffer<Complex> cfilt;     ///< filtered amplitude: kMaxSubtractionLength values; the first
                                    ///< nfft: smoothed amplitude
  AlignedBuffer<Complex> cw;  ///< the window kernel: kMaxSubtractionLength values; the first nfft:
                              ///< its transform / nfft
  std::vector<float> window;  ///< 2N + 1 values, window(i) = cos^2(pi i / 2N) at [i + N]
  int kernel_builds = 0;      ///< times the window and kernel were computed
  WaveformTables waveform;    ///< the receiver's own synthesis tables for `frame_wave`

  /// Clears the arrays' contents; the kernel, its sizes and the arrays'
  /// addresses stay (the kernel depends on the sizes only).
  void reset();
};

/// The process-wide subtraction state.
SubtractionState &subtraction_state();

/// Removes the frame of `tones` (59 of them: the 13 sync tones, then the 46
/// payload tones), `symbol_samples` samples per symbol at 6 kHz, tone 0 at
/// `f0` Hz, starting `dt` seconds after x[0], from the baseband `x` (its
/// length nfft is also the smoothing transform's length; x[0..valid_samples-1] are
/// valid). Samples of the frame before x[0] or from x[valid_samples] on are neither
/// measured nor changed. An nfft above kMaxSubtractionLength, or shorter than
/// the frame, cannot come from a decoder run and stops the program.
void subtract_varq(std::span<Complex> x, int valid_samples, std::span<const int> tones,
                   int symbol_samples, float f0, float dt);

}  // namespace varq
