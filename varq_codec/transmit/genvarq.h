#pragma once
// Frames and tones. A frame is 59 symbols: 13 sync tones, then the 46 payload
// symbols of the frame code. A message is 1 to 16 frames sent back to back with
// no gap. Tone k lies k tone spacings above the base frequency; the spacing
// equals the symbol rate (31.25 Hz at 1536 samples per symbol and 48 kHz).

#include <array>
#include <span>

#include "varq_codec/common/tbcc.h"
#include "varq_codec/common/text_field.h"
#include "varq_codec/common/varq_format.h"
#include "varq_codec/common/varq_source_codec.h"

namespace varq {

// The frame geometry (kSyncSymbols, kFrameSymbols, varq_sync_tones) is in
// varq_format.h; kMaxFrames (16 frames per message) comes from the message encoder.
inline constexpr int kToneBufferSize = kMaxFrames * kFrameSymbols;  // 944

/// One tone number (0..3) per symbol of a whole message.
using ToneBuffer = std::array<int, kToneBufferSize>;

/// Writes the frames of `payloads` (34 characters '0'/'1' each, at most 16) into
/// `tones` and returns the number of symbols written, 59 per frame. Characters
/// other than '1' count as 0. Stops the program when given more than 16 payloads.
int genvarq(std::span<const PayloadField> payloads, ToneBuffer &tones);

/// Encodes the 80-character `message` into tones. On return `message` holds the
/// normalised text. Returns the number of symbols (59 per frame), or 0 when the
/// text encodes to no frame.
int encode_to_tones(MessageField &message, ToneBuffer &tones);

}  // namespace varq
