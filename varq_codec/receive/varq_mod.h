#pragma once
// varq_mod (the module's name; it modulates nothing): received frame bits to
// message text. A frame's 34 payload bits become its
// piece of the message: a structured atom's rendering followed by one blank,
// or the five characters of a raw-characters atom, each blank among them
// written as "~" so that it survives the trimming of trailing blanks when
// fragments are joined (the result queue turns it back into a blank).

#include <span>

#include "varq_codec/common/text_field.h"

namespace varq {

inline constexpr char kRawBlankMark = '~';  // stands for a blank inside raw characters

/// The text of one or more frames.
struct FrameText {
  MessageField text;  ///< the fragments at their columns, blank-padded
  bool separator =
      false;  ///< the last converted frame was structured: a next fragment follows a blank
  bool complete = false;  ///< every frame converted and the last one carries the last-frame flag
  bool ok = false;        ///< every frame's bits form a valid atom (and there were 1 to 16 frames)
};

/// Converts `frames` (34 characters '0'/'1' each, payload bit 1 first) into
/// text, fragment after fragment from column 1; columns past 80 are dropped.
/// No frames give a blank text with every flag false; of more than 16 only
/// the first 16 are converted and ok and complete are false. A frame that is
/// not a valid atom writes nothing and makes ok and complete false.
FrameText frame_bits_to_text(std::span<const PayloadField> frames);

}  // namespace varq
