/*
 * Correlates baseband samples with known tones, both to fill tone-by-symbol grids for the payload
 * and to refine the time and frequency of a sync around a first estimate. The payload side needs
 * prepare_payload_correlator to build the tables for a symbol length before correlate_payload
 * reads them. Both refinements mix the source down into the caller's work buffer and slide 13
 * symbol sums over the start offsets. refine_sync adds the energies of the symbols, ignoring their
 * phases, and mixes afresh for each trial frequency; refine_sync_coherent mixes once and rotates
 * the sums, so that phases count.
 */
#include "varq_codec/receive/varq_payload_correlators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "varq_codec/common/fatal.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace varq {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kMiddleSymbol = kSyncSymbols / 2;  // 6: centre of the phase-slope fit
// Twice 1 + 4 + 9 + 16 + 25 + 36, so it holds for 13 symbols only and has to change with
// kSyncSymbols.
constexpr float kSlopeDenominator = 182.0f;      // sum of (k - 6)^2 over k = 0..12

std::size_t as_size(int n) { return static_cast<std::size_t>(n); }

// Plain complex products: the library's operator* also recovers infinities
// from NaN results, through a call per product, which the per-sample loops
// cannot afford. Basebands hold finite values.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
Complex times_conj(Complex a, Complex b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

// Correlation of each of the 13 sync symbols at offset o with the reference.
using SyncSums = std::array<Complex, kSyncSymbols>;

// Returns the sum of the 13 squared magnitudes, in which phase differences between symbols play no
// part. Nothing is checked here: the caller keeps o + 13 N within w.
float sync_sums(std::span<const Complex> w, std::span<const Complex> reference, int o,
                int symbol_samples, SyncSums& sums) {
  float metric = 0.0f;
  for (int k = 0; k < kSyncSymbols; ++k) {
    const Complex* x = w.data() + o + k * symbol_samples;
    const Complex* r = reference.data() + k * symbol_samples;
    Complex c{};
    for (int n = 0; n < symbol_samples; ++n) c += times_conj(x[n], r[n]);
    sums[as_size(k)] = c;
    metric += std::norm(c);
  }
  return metric;
}

// The 13 sync correlations at offset o, moved on `step` samples at a time
// without summing each symbol afresh. Within symbol k the reference is one
// tone, r(kN + n + step) = r(kN + n) turn_k with turn_k = r(kN + step)
// conj(r(kN)), so the next sum is the old one less the products that leave,
// turned once, plus the products that enter against the symbol's last
// `step` reference samples. Equal to the direct sums up to rounding.
class SlidingSyncSums {
 public:
  // The step must be shorter than a symbol, or the turn would be taken from another tone. The
  // spans are only views, so w must stay unchanged between start and the last advance.
  SlidingSyncSums(std::span<const Complex> w, std::span<const Complex> reference, int n_sym,
                  int step)
      : w_(w), r_(reference), n_(n_sym), step_(step) {
    for (int k = 0; k < kSyncSymbols; ++k) {
      const Complex first = r_[as_size(k * n_)];
      // Dividing by the squared magnitude makes this the quotient r(kN + step) / r(kN).
      turn_[as_size(k)] = times_conj(r_[as_size(k * n_ + step_)], first) / std::norm(first);
    }
  }
  // Must run before the first advance, which only updates the sums already held.
  void start(int o) {
    o_ = o;
    sync_sums(w_, r_, o_, n_, sums_);
  }
  void advance() {
    for (int k = 0; k < kSyncSymbols; ++k) {
      const Complex* x = w_.data() + o_ + k * n_;
      const Complex* r = r_.data() + k * n_;
      Complex leaving{};
      Complex entering{};
      for (int j = 0; j < step_; ++j) {
        leaving += times_conj(x[j], r[j]);
        // With N = 4 and step 1 the new window pairs x[1..4] with r[0..3], so x[4] enters against
        // r[3]. The last symbol reads up to `step` samples past the old window, hence callers
        // advance only to offsets that are still in range.
        entering += times_conj(x[n_ + j], r[n_ - step_ + j]);
      }
      Complex& c = sums_[as_size(k)];
      c = times(c - leaving, turn_[as_size(k)]) + entering;
    }
    o_ += step_;
  }
  const SyncSums& sums() const { return sums_; }
  float energy() const {
    float e = 0.0f;
    for (const Complex& c : sums_) e += std::norm(c);
    return e;
  }

 private:
  std::span<const Complex> w_;
  std::span<const Complex> r_;
  int n_;
  int step_;
  int o_ = 0;
  SyncSums sums_{};
  std::array<Complex, kSyncSymbols> turn_{};
};

// Frequency error from the phase advance across the symbols, or 0 when the
// straight-line fit is poor or the slope is implausibly large.
float phase_slope_correction(const SyncSums& sums, int symbol_samples) {
  std::array<float, kSyncSymbols> u{};
  u[0] = std::atan2(sums[0].imag(), sums[0].real());
  float previous = u[0];
  for (int k = 1; k < kSyncSymbols; ++k) {
    const float phi = std::atan2(sums[as_size(k)].imag(), sums[as_size(k)].real());
    // Takes the shorter way round between neighbours: from 3.0 to -3.0 rad the raw step of -6.0
    // becomes about +0.28. A true advance beyond half a turn per symbol therefore cannot be told
    // from its alias.
    float step = phi - previous;
    while (step > kPi) step -= kTwoPi;
    while (step < -kPi) step += kTwoPi;
    u[as_size(k)] = u[as_size(k - 1)] + step;
    previous = phi;
  }
  float mean = 0.0f;
  for (const float v : u) mean += v;
  mean /= static_cast<float>(kSyncSymbols);
  float slope = 0.0f;  // rad per symbol
  for (int k = 0; k < kSyncSymbols; ++k)
    slope += static_cast<float>(k - kMiddleSymbol) * (u[as_size(k)] - mean);
  // Least-squares slope: the weights k - 6 add up to zero, so the mean is also the fitted phase at
  // the middle symbol, as the residuals below assume.
  slope /= kSlopeDenominator;
  float residual = 0.0f;
  for (int k = 0; k < kSyncSymbols; ++k) {
    const float e = u[as_size(k)] - mean - static_cast<float>(k - kMiddleSymbol) * slope;
    residual += e * e;
  }
  const float rms = std::sqrt(residual / static_cast<float>(kSyncSymbols));
  // Written as a negation so that a NaN residual also gives no correction.
  if (!(rms < kMaxPhaseSlopeResidual)) return 0.0f;
  // The divisor is the phase a 1 Hz error gains per symbol: with N = 600 at 6 kHz a symbol lasts
  // 0.1 s, so a slope of 0.628 rad means 1 Hz.
  const float delta = slope / (kTwoPi * static_cast<float>(symbol_samples) / kWorkingRate);
  return std::abs(delta) <= kMaxPhaseSlopeCorrection ? delta : 0.0f;
}

// The start offsets, in samples, within `reach` seconds of dt at which the
// whole sync still lies inside the valid samples; hi < lo when there is none.
struct OffsetRange {
  int lo = 0;
  int hi = -1;
};

// At 6 kHz, dt = 0.5 s with a reach of 0.02 s gives 2880..3120, then cut to the samples present.
// When the sync is longer than the valid samples, hi turns negative and the range is empty.
OffsetRange sync_offsets(std::span<const Complex> source, std::span<const Complex> work,
                         std::span<const Complex> reference, int valid_samples, int symbol_samples,
                         float dt, float reach) {
  const int sync_length = kSyncSymbols * symbol_samples;
  if (symbol_samples < 1 || valid_samples < 0 || std::ssize(source) < valid_samples ||
      std::ssize(work) < valid_samples || std::ssize(reference) < sync_length)
    fatal("invalid VARQ sync refinement buffers");
  return {std::max(0, static_cast<int>(std::lround((dt - reach) * kWorkingRate))),
          std::min(static_cast<int>(std::lround((dt + reach) * kWorkingRate)),
                   valid_samples - sync_length)};
}

}  // namespace

// ---- correlator ---------------------------------------------------------------

void PayloadCorrelator::reset() {
  // A zero length makes correlate_payload stop the program until the tables are prepared again.
  symbol_length = 0;
  cos_table = {};
  sin_table = {};
}

PayloadCorrelator& payload_correlator() {
  static PayloadCorrelator correlator;
  return correlator;
}

void prepare_payload_correlator(PayloadCorrelator& correlator, int symbol_length) {
  // The length must be even so that correlate_payload can split each symbol into equal halves.
  if (symbol_length < 1 || symbol_length % 2 != 0) fatal("invalid VARQ payload symbol length");
  if (symbol_length == correlator.symbol_length && !correlator.cos_table.empty() &&
      !correlator.sin_table.empty())
    return;
  correlator.symbol_length = symbol_length;
  const auto values = as_size(kTones * symbol_length);
  correlator.cos_table.assign(values, 0.0f);
  correlator.sin_table.assign(values, 0.0f);
  for (int t = 0; t < kTones; ++t) {
    const float step = kTwoPi * static_cast<float>(t) / static_cast<float>(symbol_length);
    float angle = 0.0f;
    for (int n = 0; n < symbol_length; ++n) {
      // The tone index runs fastest, so the inner loop of correlate_payload reads neighbouring
      // values.
      correlator.cos_table[as_size(n * kTones + t)] = std::cos(angle);
      correlator.sin_table[as_size(n * kTones + t)] = std::sin(angle);
      angle += step;
    }
  }
}

// Grid a receives the complex sum over the whole symbol, b the root of the two half-symbol
// energies added together. Halves of 1 and -1 cancel to 0 in a but give about 1.41 in b, which
// thus tolerates a phase change in mid-symbol.
void correlate_payload(const PayloadCorrelator& correlator, std::span<const Complex> x, int m,
                       const ToneSymbolGrid& a, const ToneSymbolGrid& b) {
  const int length = correlator.symbol_length;
  if (length <= 0 || correlator.cos_table.empty() || correlator.sin_table.empty())
    fatal("unprepared VARQ payload correlator");
  if (a.tones != b.tones || a.symbols != b.symbols || a.tones != kTones || a.symbols < 0 ||
      std::ssize(a.values) < a.tones * a.symbols || std::ssize(b.values) < b.tones * b.symbols)
    fatal("invalid VARQ payload correlation shape");
  if (m < 0) fatal("invalid VARQ payload offset");

  const auto used = as_size(a.tones * a.symbols);
  // Cleared before the early return, so symbols that do not fit in x read as zero.
  std::fill_n(a.values.begin(), used, Complex{});
  std::fill_n(b.values.begin(), used, Complex{});
  const int valid_samples = static_cast<int>(x.size());
  if (m >= valid_samples) return;
  // Counts whole symbols only: 1000 samples left at length 300 give 3.
  const int symbols = std::min(a.symbols, (valid_samples - m) / length);
  const int half = length / 2;
  const float* cos_table = correlator.cos_table.data();
  const float* sin_table = correlator.sin_table.data();

  for (int s = 0; s < symbols; ++s) {
    const Complex* xs = x.data() + m + length * s;
    std::array<Complex, kTones> whole{}, first{}, second{};
    for (int n = 0; n < length; ++n) {
      std::array<Complex, kTones>& part = n < half ? first : second;
      for (int t = 0; t < kTones; ++t) {
        const auto i = as_size(n * kTones + t);
        // The negated sine conjugates the tone, so a matching input adds up in phase.
        const Complex product = times(xs[n], Complex(cos_table[i], -sin_table[i]));
        whole[as_size(t)] += product;
        part[as_size(t)] += product;
      }
    }
    for (int t = 0; t < kTones; ++t) {
      const double energy = static_cast<double>(std::norm(first[as_size(t)])) +
                            static_cast<double>(std::norm(second[as_size(t)]));
      a.at(t, s) = whole[as_size(t)];
      b.at(t, s) = Complex(static_cast<float>(std::sqrt(std::max(energy, 0.0))), 0.0f);
    }
  }
}

// ---- fine sync --------------------------------------------------------------

SyncRefinement refine_sync(std::span<const Complex> source, std::span<Complex> work,
                           std::span<const Complex> reference, int valid_samples,
                           int symbol_samples, float dt, float frequency) {
  const auto [lo, hi] =
      sync_offsets(source, work, reference, valid_samples, symbol_samples, dt, kRefineTimeReach);
  const int sync_length = kSyncSymbols * symbol_samples;
  std::fill_n(work.begin(), valid_samples, Complex{});
  // Mixing stops where the sync at the last offset ends; the clamp covers a negative hi.
  const int mixed = std::clamp(sync_length + hi, 0, valid_samples);

  float best_metric = 0.0f;
  // The estimate is returned unchanged when no offset fits or no metric exceeds zero.
  SyncRefinement best{dt, frequency};
  SyncSums best_sums{};
  for (int i = -kRefineFrequencyTrials; i <= kRefineFrequencyTrials; ++i) {
    const float trial = frequency - kRefineFrequencyStep * static_cast<float>(i);
    // Each trial overwrites work, so on return it holds the mix of the last trial, not of the best
    // one.
    mix_down(source, work, mixed, kWorkingRate, -trial);
    if (hi < lo) continue;
    SlidingSyncSums sliding(work, reference, symbol_samples, kRefineOffsetStep);
    for (int o = lo; o <= hi; o += kRefineOffsetStep) {
      if (o == lo)
        sliding.start(o);
      else
        sliding.advance();
      const float metric = sliding.energy();
      // The strict comparison keeps the earlier candidate on a tie.
      if (metric > best_metric) {
        best_metric = metric;
        best = {static_cast<float>(o) / kWorkingRate, trial};
        // Copied because the next advance overwrites the sums, and the phase fit after the search
        // needs those of the winner.
        best_sums = sliding.sums();
      }
    }
  }
  if (best_metric > 0.0f) best.frequency += phase_slope_correction(best_sums, symbol_samples);
  return best;
}

SyncRefinement refine_sync_coherent(std::span<const Complex> source, std::span<Complex> work,
                                    std::span<const Complex> reference, int valid_samples,
                                    int symbol_samples, float dt, float frequency) {
  const auto [lo, hi] =
      sync_offsets(source, work, reference, valid_samples, symbol_samples, dt, kCoherentTimeReach);
  SyncRefinement best{dt, frequency};
  if (hi < lo) return best;
  // Mixing once at the estimate is enough, since the trial frequencies are applied to the 13 sums
  // instead of the samples.
  mix_down(source, work, kSyncSymbols * symbol_samples + hi, kWorkingRate, -frequency);

  // Rotations that take symbol k's correlation from the estimate to a trial
  // frequency delta above it: exp(-i 2 pi delta k N / fs).
  constexpr int kTrials =
      2 * static_cast<int>(kCoherentFrequencyReach / kCoherentFrequencyStep + 0.5f) + 1;
  std::array<std::array<Complex, kSyncSymbols>, kTrials> rotation{};
  const auto delta = [](int j) {
    return kCoherentFrequencyStep * static_cast<float>(j - (kTrials - 1) / 2);
  };
  for (int j = 0; j < kTrials; ++j)
    for (int k = 0; k < kSyncSymbols; ++k) {
      // One angle serves a whole symbol, so drift inside it is neglected, which suits small deltas
      // only. For 0.5 Hz and N = 600 it is about -0.314 k rad.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(delta(j)) *
                           static_cast<double>(k * symbol_samples) /
                           static_cast<double>(kWorkingRate);
      rotation[as_size(j)][as_size(k)] =
          Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }

  float best_metric = 0.0f;
  SlidingSyncSums sliding(work, reference, symbol_samples, kCoherentOffsetStep);
  for (int o = lo; o <= hi; o += kCoherentOffsetStep) {
    if (o == lo)
      sliding.start(o);
    else
      sliding.advance();
    const SyncSums& sums = sliding.sums();
    for (int j = 0; j < kTrials; ++j) {
      Complex sum{};
      for (int k = 0; k < kSyncSymbols; ++k)
        sum += times(sums[as_size(k)], rotation[as_size(j)][as_size(k)]);
      // The norm is taken after adding, so symbols out of phase cancel and only a frequency that
      // aligns all 13 scores high.
      const float metric = std::norm(sum);
      if (metric > best_metric) {
        best_metric = metric;
        best = {static_cast<float>(o) / kWorkingRate, frequency + delta(j), metric};
      }
    }
  }
  return best;
}

void mix_down(std::span<const Complex> input, std::span<Complex> output, int count,
              float sample_rate, float frequency) {
  if (count <= 0) return;
  if (std::ssize(input) < count || std::ssize(output) < count)
    fatal("invalid VARQ mix-down length");
  const float omega = (kTwoPi / sample_rate) * frequency;
  const Complex rotation(std::cos(omega), std::sin(omega));
  Complex phasor(1.0f, 0.0f);
  for (int n = 0; n < count; ++n) {
    // The phasor turns before its first use, so sample 0 is already rotated by omega. This
    // constant phase changes neither the magnitudes nor the phase slope taken from the result.
    phasor = times(phasor, rotation);
    output[as_size(n)] = times(input[as_size(n)], phasor);
  }
}

}  // namespace varq
