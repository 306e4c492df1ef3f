/*
 * Joins a byte stream into 16-bit samples: samplesFor sizes the output, and take fills it and
 * updates the held byte that both rely on.
 */
#include "app/receive/capture_sample_stream.h"

#include <cstring>

#include "varq_codec/common/fatal.h"

namespace {

constexpr std::size_t kBytesPerSample = sizeof(int16_t);

}  // namespace

std::size_t CaptureSampleStream::samplesFor(std::size_t byteCount) const {
  return (byteCount + (holding ? 1 : 0)) / kBytesPerSample;
}

void CaptureSampleStream::take(std::span<const char> bytes, std::span<int16_t> out) {
  if (out.size() != samplesFor(bytes.size()))
    varq::fatal("capture sample stream: output does not fit the bytes");

  std::size_t written = 0;
  // An empty chunk leaves the held byte waiting. With one held, 4 new bytes complete (4 + 1) / 2 =
  // 2 samples and the last byte is held in turn.
  if (holding && !bytes.empty()) {
    const char pair[kBytesPerSample] = {heldByte, bytes.front()};
    std::memcpy(&out[0], pair, kBytesPerSample);
    bytes = bytes.subspan(1);
    holding = false;
    written = 1;
  }
  const std::size_t whole = bytes.size() / kBytesPerSample;
  if (whole > 0) std::memcpy(out.data() + written, bytes.data(), whole * kBytesPerSample);
  if (bytes.size() % kBytesPerSample != 0) {
    heldByte = bytes.back();
    holding = true;
  }
}
