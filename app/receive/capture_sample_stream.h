#pragma once

// Capture delivers its audio as a byte stream, and a notification may end in
// the middle of a 16-bit sample. CaptureSampleStream turns that stream back into
// whole samples: a trailing odd byte is held back and completed by the first
// byte of the next notification, so the samples never slip by one byte.

#include <cstddef>
#include <cstdint>
#include <span>

class CaptureSampleStream {
 public:
  // Whole samples that `byteCount` new bytes complete, counting the byte held
  // back from the previous notification.
  std::size_t samplesFor(std::size_t byteCount) const;

  // Writes the samples completed by `bytes` (native byte order) to `out`, which
  // must hold samplesFor(bytes.size()) of them, and holds back a trailing odd
  // byte for the next call.
  void take(std::span<const char> bytes, std::span<int16_t> out);

  // True while a byte waits for its partner.
  bool hasHeldByte() const { return holding; }

  // Forgets a held byte: the next byte starts a sample (a new capture stream).
  void clear() { holding = false; }

 private:
  char heldByte = 0;
  bool holding = false;
};
