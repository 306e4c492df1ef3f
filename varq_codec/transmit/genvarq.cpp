/*
 * Turns a message into tone numbers in two stages: text to '0'/'1' payloads, then each payload to
 * one frame. Frames are written straight into the caller's buffer, one after another. Entries past
 * the returned count keep their old values.
 */
#include "varq_codec/transmit/genvarq.h"

#include <algorithm>

#include "varq_codec/common/fatal.h"

namespace varq {

namespace {

InformationBits payload_bits(const PayloadField &payload) {
  InformationBits bits{};
  for (int i = 0; i < kInformationBits; ++i) bits[i] = payload[i] == '1' ? 1 : 0;
  return bits;
}

void write_frame(const PayloadField &payload, std::span<int, kFrameSymbols> frame) {
  std::copy(varq_sync_tones.begin(), varq_sync_tones.end(), frame.begin());
  const PayloadSymbols symbols = tbcc_encode(payload_bits(payload), kTbccProfile1);
  // The 46 code symbols start at index 13 and end at 58, filling the frame exactly.
  std::copy(symbols.begin(), symbols.end(), frame.begin() + kSyncSymbols);
}

}  // namespace

int genvarq(std::span<const PayloadField> payloads, ToneBuffer &tones) {
  // Checked before any write: a 17th frame would need 1003 entries, but the buffer has 944.
  if (payloads.size() > static_cast<std::size_t>(kMaxFrames)) fatal("too many VARQ frames");
  int nsym = 0;
  for (const PayloadField &payload : payloads) {
    write_frame(payload, std::span<int, kFrameSymbols>(tones.data() + nsym, kFrameSymbols));
    nsym += kFrameSymbols;
  }
  return nsym;
}

int encode_to_tones(MessageField &message, ToneBuffer &tones) {
  std::array<PayloadField, kMaxFrames> payloads;
  const int frames = encode_message(message, payloads);
  // Must precede the cast below, which would turn a negative count into a huge size.
  if (frames <= 0) return 0;
  return genvarq(std::span(payloads).first(static_cast<std::size_t>(frames)), tones);
}

}  // namespace varq
