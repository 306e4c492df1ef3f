#pragma once
// Test audio for the receiver, made with the transmit codec: messages
// synthesised at 12 kHz, placed at chosen times, frequencies and levels over
// seeded Gaussian noise, and a decode loop that feeds the result to the
// schedule as a growing buffer. Shared by the decoder tests and benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
