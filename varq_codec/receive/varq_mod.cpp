// Frame bits to text.

#include "varq_codec/receive/varq_mod.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "varq_codec/common/varq_source_codec.h"

namespace varq {

namespace {

constexpr int kRawCodeBits = 6;  // bits per character code of a raw-characters atom
constexpr std::size_t kWidth = MessageField::width();

/// Writes `piece` at column `column` (0-based), dropping what lies past the field.
void write_at(MessageField &text, std::size_t column, std::string_view piece) {
  // Both values are unsigned, so a column past the width would make kWidth - column wrap to a huge
  // count; such pieces must leave here.
  if (column >= kWidth) return;
  const std::size_t n = std::min(piece.size(), kWidth - column);
  std::copy_n(piece.begin(), n, text.data() + column);
}

/// The five characters of a raw-characters frame, read straight from payload
/// bits 1..30, blanks written as the mark.
std::array<char, kRawCharsPerAtom> raw_characters(const PayloadField &frame) {
  std::uint32_t v = 0;
  for (int i = 0; i < kRawCharsPerAtom * kRawCodeBits; ++i) {
    v = (v << 1) | (frame[static_cast<std::size_t>(i)] == '1' ? 1u : 0u);
  }
  std::array<char, kRawCharsPerAtom> chars{};
  for (int k = 0; k < kRawCharsPerAtom; ++k) {
    // The first character sits in the highest of the 30 bits, so the shifts run 24, 18, 12, 6, 0.
    const int shift = (kRawCharsPerAtom - 1 - k) * kRawCodeBits;
    const char c = kVarqAlphabet[(v >> shift) & 0x3Fu];
    chars[static_cast<std::size_t>(k)] = c == ' ' ? kRawBlankMark : c;
  }
  return chars;
}

}  // namespace

FrameText frame_bits_to_text(std::span<const PayloadField> frames) {
  FrameText result;
  if (frames.empty()) return result;
  const bool too_many = frames.size() > static_cast<std::size_t>(kMaxFrames);
  const auto converted =
      frames.first(std::min(frames.size(), static_cast<std::size_t>(kMaxFrames)));

  bool all_ok = true;
  bool last_flag = false;
  std::size_t column = 0;
  for (const PayloadField &frame : converted) {
    const std::optional<DecodedAtom> decoded = decode_atom(frame);
    const std::optional<MessageField> rendered =
        decoded ? render_atom(decoded->atom) : std::nullopt;
    if (!rendered) {
      all_ok = false;
      continue;
    }
    // A frame that fails keeps the flag of an earlier one, but complete also needs ok, so a stale
    // flag cannot mark the text complete.
    last_flag = decoded->last_frame != 0;
    if (decoded->atom.kind == AtomKind::raw_chars) {
      // The characters come from the frame's own bits, not from the rendering, whose trimming
      // would lose trailing blanks and shift later fragments. The rendering still decides above
      // whether the frame is valid.
      const auto chars = raw_characters(frame);
      write_at(result.text, column, {chars.data(), chars.size()});
      column += chars.size();
      result.separator = false;
    } else {
      const std::string_view piece = rendered->trimmed();
      write_at(result.text, column, piece);
      // The extra column leaves one blank after the piece: "AB" at column 0 puts the next fragment
      // at column 3. The column may run past the field, where write_at drops the text.
      column += piece.size() + 1;
      result.separator = true;
    }
  }
  result.ok = all_ok && !too_many;
  result.complete = result.ok && last_flag;
  return result;
}

}  // namespace varq
