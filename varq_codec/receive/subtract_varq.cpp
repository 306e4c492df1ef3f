// Signal subtraction: kernel build and the per-frame steps.

#include "varq_codec/receive/subtract_varq.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "varq_codec/common/fatal.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace varq {

namespace {

// Removes a known frame from complex samples in place. The frame's waveform is generated again
// from its tones, the samples are multiplied by its conjugate to expose the signal's complex
// amplitude, and that amplitude is smoothed by an FFT convolution, put back on the waveform and
// subtracted. The kernel and work arrays live in one process-wide state, so calls must not
// overlap.
std::size_t as_size(int n) { return static_cast<std::size_t>(n); }

/// The cos^2 window over i = -N..N and the transform of the smoothing kernel
/// it makes, laid out so that the circular convolution
///   cfilt[k] = sum_i window(i) / sum * camp[(k + 1 + i) mod nfft]
/// averages two symbols centred one sample after k.
void build_kernel(SubtractionState &s, int nframe, int nfft, int n) {
  // Allocated once at the largest size and then kept, because four2a plans are tied to the
  // addresses of these arrays.
  if (!s.cw) {
    s.cw = AlignedBuffer<Complex>(kMaxSubtractionLength);
    s.cfilt = AlignedBuffer<Complex>(kMaxSubtractionLength);
  }
  s.frame_wave.assign(as_size(nframe), Complex{});
  s.camp.assign(as_size(nfft), Complex{});
  std::fill_n(s.cfilt.data(), kMaxSubtractionLength, Complex{});

  s.window.assign(as_size(2 * n + 1), 0.0f);
  float sum = 0.0f;
  for (int i = -n; i <= n; ++i) {
    const float c = std::cos(kSubtractionPi * static_cast<float>(i) / static_cast<float>(2 * n));
    s.window[as_size(i + n)] = c * c;
    sum += c * c;
  }

  const std::span<Complex> cw = s.cw.span().first(as_size(nfft));
  std::fill(cw.begin(), cw.end(), Complex{});
  // Dividing by the sum gives the kernel a total weight of one, so a steady amplitude passes
  // through unchanged.
  for (int k = 0; k <= 2 * n; ++k) cw[as_size(k)] = {s.window[as_size(k)] / sum, 0.0f};
  // With n = 4 and nfft = 16, the window's centre moves from index 4 to 15, which is lag -1, and
  // its first point from 0 to 11.
  std::rotate(cw.begin(), cw.begin() + (n + 1), cw.end());
  four2a(cw.data(), nfft, FftDirection::forward, FftForm::complex);
  // Carries the scaling for the forward and backward transform pair, so the per-frame steps need
  // none.
  const float scale = 1.0f / static_cast<float>(nfft);
  for (Complex &v : cw) v *= scale;

  s.nframe = nframe;
  s.nfft = nfft;
  ++s.kernel_builds;
}

}  // namespace

// The kernel, its window and the stored sizes stay, so a next call with the same sizes does not
// build them again.
void SubtractionState::reset() {
  std::fill(frame_wave.begin(), frame_wave.end(), Complex{});
  std::fill(camp.begin(), camp.end(), Complex{});
  if (cfilt) std::fill_n(cfilt.data(), cfilt.size(), Complex{});
}

SubtractionState &subtraction_state() {
  static SubtractionState state;
  return state;
}

void subtract_varq(std::span<Complex> x, int valid_samples, std::span<const int> tones,
                   int symbol_samples, float f0, float dt) {
  const int nfft = static_cast<int>(x.size());
  const int nsym = static_cast<int>(tones.size());
  const int nframe = nsym * symbol_samples;
  if (symbol_samples < 1 || nsym < 1 || nfft > kMaxSubtractionLength || nfft < nframe) {
    fatal("invalid VARQ subtraction size");
  }
  SubtractionState &s = subtraction_state();
  if (s.nframe != nframe || s.nfft != nfft) build_kernel(s, nframe, nfft, symbol_samples);

  const int nwave = gen_varqwave_complex(s.waveform, tones, nsym, symbol_samples, kPulseBt,
                                         kWorkingRate, f0, s.frame_wave, nframe);
  const long nstart = std::lroundf(kWorkingRate * dt);
  const std::span<const Complex> wave(s.frame_wave.data(), as_size(nwave));

  // The part of the frame inside x[0..valid_samples-1], as frame sample indices.
  const long first = std::clamp(-nstart, 0L, static_cast<long>(nwave));
  // With nstart -100, nwave 1000 and 500 valid samples, j runs from 100 to 599 and touches
  // x[0..499]. Using first as the lower bound makes the range empty when the frame lies wholly
  // outside.
  const long last =
      std::clamp(static_cast<long>(valid_samples) - nstart, first, static_cast<long>(nwave));

  // Zeros stand in for frame samples outside the overlap; values from an earlier frame would be
  // smeared into this estimate.
  std::fill(s.camp.begin(), s.camp.end(), Complex{});
  for (long j = first; j < last; ++j) {
    s.camp[as_size(static_cast<int>(j))] =
        x[static_cast<std::size_t>(nstart + j)] * std::conj(wave[static_cast<std::size_t>(j)]);
  }

  Complex *cfilt = s.cfilt.data();
  std::copy(s.camp.begin(), s.camp.end(), cfilt);
  four2a(cfilt, nfft, FftDirection::forward, FftForm::complex);
  const Complex *cw = s.cw.data();
  for (int k = 0; k < nfft; ++k) cfilt[k] *= cw[k];
  four2a(cfilt, nfft, FftDirection::backward, FftForm::complex);

  // Other signals turn against this waveform and largely average out in the smoothing, so mainly
  // this frame's own part is taken away.
  for (long j = first; j < last; ++j) {
    x[static_cast<std::size_t>(nstart + j)] -=
        cfilt[static_cast<std::size_t>(j)] * wave[static_cast<std::size_t>(j)];
  }
}

}  // namespace varq
