// Audio that carries no Varq signal gives no message of any kind, complete or
// not, and no crash: silence, clipping, DC, a sweep, noise of any level,
// buffers of 0 and 1 sample.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/decoder_audio.h"

namespace {

constexpr std::size_t kSeconds = 8;
constexpr std::size_t kSamples = kSeconds * decoder_audio::kRate;

std::vector<std::int16_t> noise(float sigma, std::uint32_t seed, std::size_t n = kSamples) {
  decoder_audio::Audio audio(n);
  audio.add_noise(seed, sigma);
  return audio.samples();  // clipped to 16 bits when sigma is large
}

std::vector<std::int16_t> constant(std::int16_t value) {
  return std::vector<std::int16_t>(kSamples, value);
}

std::vector<std::int16_t> full_scale_square(double hz) {
  std::vector<std::int16_t> out(kSamples);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] =
        std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / decoder_audio::kRate) >= 0
            ? 32767
            : -32768;
  return out;
}

// 100 Hz to 3000 Hz and back, near full scale.
std::vector<std::int16_t> sweep() {
  std::vector<std::int16_t> out(kSamples);
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(out.size());
    const double hz = 100.0 + 2900.0 * (x < 0.5 ? 2 * x : 2 - 2 * x);
    phase += 2.0 * std::numbers::pi * hz / decoder_audio::kRate;
    out[i] = static_cast<std::int16_t>(std::lround(30000.0 * std::sin(phase)));
  }
  return out;
}

TEST(DecoderBadAudio, NoMessageAndNoCrash) {
  struct Case {
    std::string what;
    std::vector<std::int16_t> samples;
  };
  const std::vector<Case> cases{
      {"empty", {}},
      {"one sample", {12345}},
      {"silence", constant(0)},
      {"DC", constant(20000)},
      {"DC at the negative limit", constant(-32768)},
      {"full-scale square at 1500 Hz (clipping)", full_scale_square(1500.0)},
      {"sine sweep", sweep()},
      {"noise, 1 unit", noise(1.0f, 1)},
      {"noise, 30 units", noise(30.0f, 2)},
      {"noise, 1000 units", noise(1000.0f, 3)},
      {"noise, 10000 units", noise(10000.0f, 4)},
      {"noise clipped at full scale", noise(100000.0f, 5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = decoder_audio::decode(c.samples, decoder_audio::kNsps, false);
    for (const auto &d : found)
      ADD_FAILURE() << "false message \"" << d.text << "\" at " << d.time << " s";
  }
}

}  // namespace
