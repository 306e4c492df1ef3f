#include "varq_codec/transmit/gen_varqwave.h"

#include <algorithm>
#include <cmath>

#include "varq_codec/common/fatal.h"

namespace varq {

namespace {

constexpr int kPulseSymbols = 3;  // each symbol's pulse spans itself and both neighbours

void build_pulse(WaveformTables &t, int nsps, float bt) {
  t.pulse.resize(static_cast<std::size_t>(kPulseSymbols) * nsps);
  const float symbols = static_cast<float>(nsps);
  for (std::size_t k = 0; k < t.pulse.size(); ++k) {
    const float time = (static_cast<float>(k + 1) - 1.5f * symbols) / symbols;
    t.pulse[k] = frequency_pulse(bt, time);
  }
  t.nsps = nsps;
  t.bt = bt;
  ++t.pulse_builds;
}

void build_phase(WaveformTables &t) {
  t.phase.resize(kPhaseTableSize);
  for (int m = 0; m < kPhaseTableSize; ++m) {
    const float angle = kTwoPi * static_cast<float>(m) / static_cast<float>(kPhaseTableSize);
    t.phase[m] = {std::cos(angle), std::sin(angle)};
  }
  ++t.phase_builds;
}

void ensure_tables(WaveformTables &t, int nsps, float bt) {
  if (t.phase.empty()) build_phase(t);
  if (t.nsps != nsps || t.bt != bt || t.pulse.empty()) build_pulse(t, nsps, bt);
}

/// Phase step per sample over the message plus one extra symbol at each end,
/// which repeats the first and last tone so the frequency settles before the
/// first and after the last real symbol.
void fill_increments(WaveformTables &t, std::span<const int> tones, int nsps, float fs, float f0) {
  const int nsym = static_cast<int>(tones.size());
  std::vector<float> &inc = t.increments;
  inc.assign(static_cast<std::size_t>(nsym + 2) * nsps, 0.0f);
  const float dphi = kTwoPi * kModulationIndex / static_cast<float>(nsps);
  const std::span<const float> pulse = t.pulse;

  for (int j = 0; j < nsym; ++j) {
    if (tones[j] == 0) continue;
    const float scale = dphi * static_cast<float>(tones[j]);
    float *window = inc.data() + static_cast<std::size_t>(j) * nsps;
    for (std::size_t k = 0; k < pulse.size(); ++k) window[k] += scale * pulse[k];
  }
  const float first = dphi * static_cast<float>(tones.front());
  const float last = dphi * static_cast<float>(tones.back());
  float *tail = inc.data() + static_cast<std::size_t>(nsym) * nsps;
  for (int k = 0; k < 2 * nsps; ++k) {
    inc[k] += first * pulse[nsps + k];
    tail[k] += last * pulse[k];
  }
  const float carrier = kTwoPi * f0 / fs;
  for (float &v : inc) v += carrier;
}

/// Reduces a phase to [0, 2 pi). Within one turn of the range a single
/// subtraction is exact, so the general remainder is needed only rarely.
float wrap_phase(float phi) {
  if (phi >= 0.0f && phi < kTwoPi) return phi;
  if (phi >= kTwoPi && phi < 2.0f * kTwoPi) return phi - kTwoPi;
  const float r = std::fmod(phi, kTwoPi);
  return r < 0.0f ? r + kTwoPi : r;
}

int phase_index(float phi) {
  const int m = static_cast<int>(phi * static_cast<float>(kPhaseTableSize) / kTwoPi);
  return std::clamp(m, 0, kPhaseTableSize - 1);
}

/// Multiplies the first and last `nsps/8` samples of the message by
/// raised-cosine ramps so the signal starts and ends without a click.
template <typename Sample>
void apply_ramps(std::span<Sample> out, int message_samples, int nsps) {
  const int r = static_cast<int>(std::lround(static_cast<float>(nsps) / 8.0f));
  const int count = static_cast<int>(out.size());
  for (int i = 0; i < r; ++i) {
    const float c = std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(2 * r));
    if (i < count) out[i] *= (1.0f - c) / 2.0f;
    const int end = message_samples - r + i;
    if (end >= 0 && end < count) out[end] *= (1.0f + c) / 2.0f;
  }
}

/// One sample of the phase: the sine for audio, the phase table's point for
/// the complex copy.
float sample_at(const WaveformTables &, float phi, float *) { return std::sin(phi); }
std::complex<float> sample_at(const WaveformTables &t, float phi, std::complex<float> *) {
  return t.phase[phase_index(phi)];
}

template <typename Sample>
int synthesise(WaveformTables &t, std::span<const int> tones, int nsym, int nsps, float bt,
               float fs, float f0, std::span<Sample> target, int n) {
  if (nsym < 1 || n < 1 || nsps < 1) return 0;
  if (tones.size() < static_cast<std::size_t>(nsym))
    fatal("VARQ waveform given fewer tones than symbols");
  const int message_samples = nsym * nsps;
  const int count = std::min(n, message_samples);
  if (target.size() < static_cast<std::size_t>(count)) fatal("VARQ waveform output too short");

  ensure_tables(t, nsps, bt);
  fill_increments(t, tones.first(nsym), nsps, fs, f0);
  // The extra symbol in front only shapes the frequency; output starts after it.
  const float *inc = t.increments.data() + nsps;

  float phi = 0.0f;
  const std::span<Sample> out = target.first(count);
  for (int i = 0; i < count; ++i) {
    out[i] = sample_at(t, phi, static_cast<Sample *>(nullptr));
    phi = wrap_phase(phi + inc[i]);
  }
  apply_ramps(out, message_samples, nsps);
  return count;
}

}  // namespace

float frequency_pulse(float bt, float t) {
  const float a = kPulseConstant * bt;
  return 0.5f * (std::erf(a * (t + 0.5f)) - std::erf(a * (t - 0.5f)));
}

void WaveformTables::reset() { *this = WaveformTables{}; }

WaveformTables &waveform_tables() {
  thread_local WaveformTables tables;
  return tables;
}

int gen_varqwave(std::span<const int> tones, int nsym, int nsps, float bt, float fs, float f0,
                 std::span<float> out, int n) {
  return synthesise(waveform_tables(), tones, nsym, nsps, bt, fs, f0, out, n);
}

int gen_varqwave(WaveformTables &t, std::span<const int> tones, int nsym, int nsps, float bt,
                 float fs, float f0, std::span<float> out, int n) {
  return synthesise(t, tones, nsym, nsps, bt, fs, f0, out, n);
}

int gen_varqwave_complex(std::span<const int> tones, int nsym, int nsps, float bt, float fs,
                         float f0, std::span<std::complex<float>> out, int n) {
  return synthesise(waveform_tables(), tones, nsym, nsps, bt, fs, f0, out, n);
}

int gen_varqwave_complex(WaveformTables &t, std::span<const int> tones, int nsym, int nsps,
                         float bt, float fs, float f0, std::span<std::complex<float>> out, int n) {
  return synthesise(t, tones, nsym, nsps, bt, fs, f0, out, n);
}

}  // namespace varq
