// make_test_signal OUT.wav TEXT F0_HZ SNR_DB [GAIN_DB] [SEED]
// Writes a 12 kHz mono 16-bit WAV: a second of Gaussian noise (about -30 dBFS
// RMS), the typed message at F0_HZ and SNR_DB (in 2500 Hz) over it, and two
// more seconds of noise, the whole scaled by GAIN_DB, so the over-the-air
// tests and screenshots play a signal of a known level.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/codec/decoder_audio.h"

namespace {

void put16(std::FILE *f, std::uint16_t v) {
  const unsigned char b[2]{static_cast<unsigned char>(v & 0xff),
                           static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void put32(std::FILE *f, std::uint32_t v) {
  put16(f, static_cast<std::uint16_t>(v & 0xffff));
  put16(f, static_cast<std::uint16_t>(v >> 16));
}

bool writeWav(const char *path, const std::vector<std::int16_t> &samples) {
  std::FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 1);  // mono
  put32(f, decoder_audio::kRate);
  put32(f, decoder_audio::kRate * 2);
  put16(f, 2);
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, bytes);
  for (const std::int16_t s : samples) put16(f, static_cast<std::uint16_t>(s));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_test_signal OUT.wav TEXT F0_HZ SNR_DB [GAIN_DB] [SEED]\n");
    return 2;
  }
  const std::string text = argv[2];
  const float f0 = std::strtof(argv[3], nullptr);
  const float snr = std::strtof(argv[4], nullptr);
  const float gainDb = argc > 5 ? std::strtof(argv[5], nullptr) : 0.0f;
  const auto seed = static_cast<std::uint32_t>(argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 1);

  const auto frames = decoder_audio::message_payloads(text).size();
  if (frames == 0) {
    std::fprintf(stderr, "make_test_signal: the text does not encode\n");
    return 1;
  }
  const double seconds =
      1.0 + static_cast<double>(frames) * 59.0 * decoder_audio::kNsps / decoder_audio::kRate + 2.0;
  decoder_audio::Audio audio(static_cast<std::size_t>(seconds * decoder_audio::kRate));
  audio.add_message(text, 1.0, f0, snr);
  audio.add_noise(seed);
  const float gain = std::pow(10.0f, gainDb / 20.0f);
  for (float &x : audio.mix()) x *= gain;
  if (!writeWav(argv[1], audio.samples())) {
    std::fprintf(stderr, "make_test_signal: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
