#pragma once
// Test audio for the receiver, made with the transmit codec: messages
// synthesised at 12 kHz, placed at chosen times, frequencies and levels over
// seeded Gaussian noise, and a decode loop that feeds the result to the
// schedule as a growing buffer. Shared by the decoder tests and benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varq_codec/common/varq_source_codec.h"
#include "varq_codec/receive/receiver.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace decoder_audio {

inline constexpr int kRate = varq::kInputRate;              // Hz
inline constexpr int kNsps = varq::kInputSamplesPerSymbol;  // samples per symbol of the program
inline constexpr float kNoiseSigma = 1000;  // 16-bit units: headroom for several signals

/// Frame period in samples at 12 kHz.
constexpr int frame_samples(int nsps = kNsps) { return varq::kFrameSymbols * nsps; }

/// The payloads of a typed message, as the transmitter encodes it.
inline std::vector<varq::PayloadField> message_payloads(std::string_view text) {
  varq::MessageField field(text);
  std::array<varq::PayloadField, varq::kMaxFrames> payloads;
  const int n = varq::encode_message(field, payloads);
  return {payloads.begin(), payloads.begin() + std::max(n, 0)};
}

/// Unit-amplitude real waveform of the given frames at 12 kHz.
inline std::vector<float> waveform(std::span<const varq::PayloadField> payloads, float f0,
                                   int nsps = kNsps) {
  varq::ToneBuffer tones{};
  const int nsym = varq::genvarq(payloads, tones);
  std::vector<float> out(static_cast<std::size_t>(nsym * nsps));
  varq::gen_varqwave(tones, nsym, nsps, varq::kPulseBt, float(kRate), f0, out, int(out.size()));
  return out;
}

/// Unit-amplitude real waveform of one frame's 59 tones at 12 kHz.
inline std::vector<float> frame_waveform(std::span<const int> tones, float f0, int nsps = kNsps) {
  std::vector<float> out(static_cast<std::size_t>(varq::kFrameSymbols * nsps));
  varq::gen_varqwave(tones, varq::kFrameSymbols, nsps, varq::kPulseBt, float(kRate), f0, out,
                     int(out.size()));
  return out;
}

/// The tones of a frame that is no codeword, as a corrupted or foreign frame
/// arrives: the true 13 sync symbols, then 46 random payload tones.
inline std::array<int, varq::kFrameSymbols> corrupted_frame_tones(std::mt19937 &random) {
  std::array<int, varq::kFrameSymbols> tones{};
  std::copy(varq::varq_sync_tones.begin(), varq::varq_sync_tones.end(), tones.begin());
  std::uniform_int_distribution<int> tone(0, varq::kTones - 1);
  for (std::size_t s = varq::kSyncSymbols; s < tones.size(); ++s) tones[s] = tone(random);
  return tones;
}

// ---- HF channels ------------------------------------------------------------

/// A two-path fading channel (each path's complex gain Gaussian noise with a
/// Gaussian Doppler spectrum, the paths of equal mean power, the second
/// delayed), or one steady path whose frequency drifts linearly over the
/// message, centred on the frequency sent. The Doppler spread is twice the
/// standard deviation of each path's spectrum.
struct Channel {
  double delay_seconds;        ///< of the second path
  double doppler_hz;           ///< spread of each path; 0: one steady path
  double drift_hz_per_second;  ///< size of the drift; its sign is drawn
};
inline constexpr Channel kFlutter{0.5e-3, 10.0, 0.0};
inline constexpr Channel kModerateFading{1.0e-3, 0.5, 0.0};
inline constexpr Channel kDrift{0.0, 0.0, 1.06};

/// Gains of one fading path at 12 kHz with mean power `power`: white complex
/// noise at 200 Hz (well above the widest spectrum) through a Gaussian
/// filter, interpolated linearly.
inline std::vector<std::complex<double>> path_gains(std::size_t samples, double doppler_hz,
                                                    double power, std::mt19937 &random) {
  constexpr double kGainRate = 200.0;
  constexpr auto kStep = static_cast<std::size_t>(kRate / kGainRate);
  const double sigma = 1.0 / (2.0 * std::numbers::pi * (doppler_hz / 2.0));  // s, of the filter
  const int half = static_cast<int>(std::ceil(4.0 * sigma * kGainRate));
  std::vector<double> filter(static_cast<std::size_t>(2 * half + 1));
  double energy = 0.0;
  for (int m = -half; m <= half; ++m) {
    const double t = m / kGainRate;
    const double h = std::exp(-t * t / (2.0 * sigma * sigma));
    filter[static_cast<std::size_t>(m + half)] = h;
    energy += h * h;
  }
  for (double &h : filter) h *= std::sqrt(power / energy);
  const std::size_t slow = samples / kStep + 2;
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  std::vector<std::complex<double>> white(slow + filter.size());
  for (std::complex<double> &w : white) w = {gauss(random), gauss(random)};
  std::vector<std::complex<double>> slow_gains(slow);
  for (std::size_t k = 0; k < slow; ++k)
    for (std::size_t m = 0; m < filter.size(); ++m) slow_gains[k] += filter[m] * white[k + m];
  std::vector<std::complex<double>> gains(samples);
  for (std::size_t n = 0; n < samples; ++n) {
    const std::size_t k = n / kStep;
    const double x = static_cast<double>(n % kStep) / static_cast<double>(kStep);
    gains[n] = (1.0 - x) * slow_gains[k] + x * slow_gains[k + 1];
  }
  return gains;
}

/// The frames' unit-amplitude waveform through the channel: the complex
/// tones times each path's gain (or the drift's turning phase), the
/// imaginary part being the transmitter's sine.
inline std::vector<float> through_channel(const Channel &channel,
                                          std::span<const varq::PayloadField> payloads, float f0,
                                          std::mt19937 &random, int nsps = kNsps) {
  varq::ToneBuffer tones{};
  const int nsym = varq::genvarq(payloads, tones);
  std::vector<std::complex<float>> z(static_cast<std::size_t>(nsym * nsps));
  varq::gen_varqwave_complex(tones, nsym, nsps, varq::kPulseBt, float(kRate), f0, z,
                             static_cast<int>(z.size()));
  std::vector<float> out(z.size());
  if (channel.doppler_hz > 0.0) {
    const auto delay =
        static_cast<std::size_t>(std::lround(channel.delay_seconds * static_cast<double>(kRate)));
    const auto first = path_gains(z.size(), channel.doppler_hz, 0.5, random);
    const auto second = path_gains(z.size(), channel.doppler_hz, 0.5, random);
    for (std::size_t n = 0; n < z.size(); ++n) {
      std::complex<double> y = first[n] * std::complex<double>(z[n]);
      if (n >= delay) y += second[n] * std::complex<double>(z[n - delay]);
      out[n] = static_cast<float>(y.imag());
    }
    return out;
  }
  const double rate = std::bernoulli_distribution(0.5)(random) ? channel.drift_hz_per_second
                                                               : -channel.drift_hz_per_second;
  const double middle = static_cast<double>(z.size()) / 2.0 / kRate;
  double phase = 0.0;
  for (std::size_t n = 0; n < z.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    out[n] = static_cast<float>((std::complex<double>(z[n]) * std::polar(1.0, phase)).imag());
    phase += 2.0 * std::numbers::pi * rate * (t - middle) / kRate;
  }
  return out;
}

/// Sine amplitude, in 16-bit units, of a signal at `snr_db` over noise of
/// standard deviation `sigma` at 12 kHz, SNR in the 2500 Hz reference band.
inline float amplitude_for_snr(float snr_db, float sigma = kNoiseSigma) {
  const float noise_in_band = sigma * sigma * varq::kSnrReferenceHz / (kRate / 2.0f);
  return std::sqrt(2.0f * std::pow(10.0f, snr_db / 10.0f) * noise_in_band);
}

/// A mix of signals and noise, converted to 16-bit samples at the end.
class Audio {
 public:
  explicit Audio(std::size_t samples) : mix_(samples, 0.0f) {}

  /// Adds `wave` times `amplitude` from sample `start` on (cut at the end).
  void add(std::span<const float> wave, std::int64_t start, float amplitude) {
    for (std::size_t i = 0; i < wave.size(); ++i) {
      const std::int64_t at = start + static_cast<std::int64_t>(i);
      if (at >= 0 && at < static_cast<std::int64_t>(mix_.size()))
        mix_[static_cast<std::size_t>(at)] += amplitude * wave[i];
    }
  }
  /// Adds a typed message at `start_s` seconds, `f0` Hz and `snr_db`.
  void add_message(std::string_view text, double start_s, float f0, float snr_db,
                   int nsps = kNsps) {
    const auto payloads = message_payloads(text);
    add(waveform(payloads, f0, nsps), std::llround(start_s * kRate), amplitude_for_snr(snr_db));
  }
  void add_noise(std::uint32_t seed, float sigma = kNoiseSigma) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, sigma);
    for (float &x : mix_) x += gauss(random);
  }
  std::vector<float> &mix() { return mix_; }

  /// Rounded and clipped to 16 bits.
  std::vector<std::int16_t> samples() const {
    std::vector<std::int16_t> out(mix_.size());
    std::transform(mix_.begin(), mix_.end(), out.begin(), [](float x) {
      return static_cast<std::int16_t>(std::clamp(std::nearbyint(x), -32768.0f, 32767.0f));
    });
    return out;
  }

 private:
  std::vector<float> mix_;
};

/// A three-frame line at `f0` whose first frame keeps its sync symbols but
/// lost its payload, from 0.4 s at -10 dB over seeded noise: the receiver
/// hears the frame but cannot decode it.
inline std::vector<std::int16_t> first_payload_lost(std::uint32_t seed, float f0 = 1330.0f) {
  const double start = 0.4;
  const auto payloads = message_payloads("CQ G4XYZ IO91");  // "CQ G4", "XYZ I", "O91"
  std::vector<float> wave = waveform(payloads, f0);
  const auto sync = static_cast<std::ptrdiff_t>(varq::kSyncSymbols * kNsps);
  std::fill(wave.begin() + sync, wave.begin() + frame_samples(), 0.0f);
  Audio audio(wave.size() + 2 * kRate);
  audio.add(wave, std::llround(start * kRate), amplitude_for_snr(-10.0f));
  audio.add_noise(seed);
  return audio.samples();
}

/// A recording of frames that are no codewords: every frame period three
/// begin, each at a random start in it, a random tone 0 in 1210..1790 Hz and
/// a random level of -10 to +10 dB, over noise; all drawn from `seed`.
inline constexpr double kCorruptedRecordingSeconds = 60.0;
inline constexpr int kCorruptedPerPeriod = 3;

struct CorruptedRecording {
  Audio audio{static_cast<std::size_t>(kCorruptedRecordingSeconds * kRate)};
  int frames = 0;
};

inline CorruptedRecording corrupted_recording(std::uint32_t seed) {
  std::mt19937 random(seed);
  const double period = frame_samples() / static_cast<double>(kRate);
  CorruptedRecording made;
  for (double slot = 0.1; slot + 2.0 * period < kCorruptedRecordingSeconds; slot += period)
    for (int k = 0; k < kCorruptedPerPeriod; ++k) {
      const std::array<int, varq::kFrameSymbols> tones = corrupted_frame_tones(random);
      const float f0 = std::uniform_real_distribution<float>(1210.0f, 1790.0f)(random);
      const double start = slot + std::uniform_real_distribution<double>(0.0, period)(random);
      const float snr_db = std::uniform_real_distribution<float>(-10.0f, 10.0f)(random);
      made.audio.add(frame_waveform(tones, f0), std::llround(start * kRate),
                     amplitude_for_snr(snr_db));
      ++made.frames;
    }
  made.audio.add_noise(static_cast<std::uint32_t>(random()));
  return made;
}

/// A message as the decoder hands it out.
struct Decoded {
  std::string text;  ///< cleaned and trimmed
  float frequency = 0;
  float time = 0;
  bool complete = false;
  float snr = 0;                ///< dB in 2500 Hz
  bool frames_missing = false;  ///< a frame inside the message was lost
  bool start_lost = false;      ///< its first frames were heard but not decoded
};

/// Decodes `samples` with a fresh receiver, growing its buffer by `step`
/// samples per poll as a capture would, then one window of silence.
/// Returns every fetched result (complete or not) unless `complete_only`.
inline std::vector<Decoded> decode(std::span<const std::int16_t> samples, int nsps = kNsps,
                                   bool complete_only = true, std::size_t step = 4096) {
  varq::Receiver receiver(nsps);
  const auto results =
      complete_only ? varq::Receiver::Results::finished : varq::Receiver::Results::all;
  std::vector<Decoded> found;
  std::vector<std::int16_t> chunk;
  std::size_t at = 0;
  const std::size_t total = samples.size() + static_cast<std::size_t>(varq::window_length(nsps));
  while (at < total) {
    const std::size_t next = std::min(total, at + step);
    chunk.clear();
    for (std::size_t i = at; i < next; ++i) chunk.push_back(i < samples.size() ? samples[i] : 0);
    at = next;
    receiver.addSamples(chunk);
    for (const varq::ReceivedMessage &m : receiver.poll(results))
      found.push_back({m.text, m.frequencyHz, static_cast<float>(m.timeSeconds), m.complete,
                       m.snrDb, m.framesMissing, m.startLost});
  }
  return found;
}

}  // namespace decoder_audio
