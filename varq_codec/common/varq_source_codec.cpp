/*
 * Turns message text into compact atoms and atoms into 34-character payloads, and back.
 * encode_message normalises the text, fills an EncoderState from the last position to the first,
 * then follows the chosen atoms forward and packs each with encode_atom. The reverse path is
 * decode_atom, which picks an unpacking function by the tag bits, followed by render_atom. The two
 * directions depend on each other: the encoder accepts a structured atom only if its encoded,
 * decoded and rendered form matches the text. A change to a bit layout, a range or a rendering
 * must therefore be made on both sides.
 */
#include "varq_codec/common/varq_source_codec.h"

#include <algorithm>
#include <string>

namespace varq {
namespace {

using Code = std::uint32_t;  // a 32-bit atom code

// Primary tag (bits 1-0) and secondary tag (bits 4-2) values.
constexpr Code kTagRaw = 3;
// Primary tags 0 and 1 have no constant because both mean a call phrase, whose bit 0 tells
// variants 4 and 5 from variants 0 to 3.
constexpr Code kTagStructured = 2;
constexpr Code kSubNumber = 0;
constexpr Code kSubWord = 1;
constexpr Code kSubExchange = 2;
constexpr Code kSubSerialTime = 3;
constexpr Code kSubPhraseOrLocator = 4;
constexpr Code kHighPhrase = 0;   // bits 31-28 of a phrase
constexpr Code kHighLocator = 1;  // bits 31-28 of a locator

// A character's position is its digit value, and the letters start at position 10, which
// offer_word_start uses to test for a letter.
constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr Code kBase36Squared = 36 * 36;  // smallest 3-character word value
constexpr Code kBase36Cubed = 36 * 36 * 36;
constexpr std::string_view kPrefix599 = "599 ";
// Must stay above kMaxFrames: offer adds 1 to it and rejects 1000, so no atom can continue from a
// position that has no cover.
constexpr int kNoAtoms = 999;  // "not coverable" in the encoder's tables

// Field values of the format are unsigned: a negative value becomes huge and fails
// every range test.
constexpr Code u(std::int32_t v) { return static_cast<Code>(v); }
constexpr std::int32_t s(Code v) { return static_cast<std::int32_t>(v); }

/// Bits hi..lo of a code, as an unsigned number.
constexpr Code bits(Code c, int hi, int lo) {
  const int width = hi - lo + 1;
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately. For
  // bits(c, 4, 2) the width is 3 and the mask is 7.
  const Code mask = width >= 32 ? ~Code{0} : (Code{1} << width) - 1;
  return (c >> lo) & mask;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// ---------------------------------------------------------------------------
// Field formats.

/// `value` in decimal, padded with leading zeros to at least `width` digits.
std::string decimal(Code value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

/// Value ranges of `number` variants 0..7.
bool number_in_range(Code variant, Code value) {
  // These limits also keep a number inside its 17-bit field: 131071 is 2^17 - 1, so a larger value
  // would spill into the variant bits. A variant above 7 fails in the default branch.
  switch (variant) {
    case 1:
      return value >= 1 && value <= 40;
    case 2:
      return value >= 1 && value <= 90;
    case 6:
      return value <= 9999;
    default:
      return variant <= 7 && value <= u(kMaxNumberValue);
  }
}

/// Minimum digit count of `number` variants 0..7 (more digits when the value needs them).
std::size_t number_width(Code variant) {
  // The same value reads differently by variant: 5 becomes "005" in variant 0, "05" in variant 1,
  // "0005" in variant 6 and "5" in variant 7.
  switch (variant) {
    case 0:
      return 3;
    case 1:
    case 2:
    case 5:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

struct Word {
  Code length;  // 2 or 3
  Code value;   // base-36 value
};

// The two lengths use separate value ranges, 0 to 1295 and 1296 to 46655. Both fit the 16-bit word
// field of the word and exchange layouts.
bool word_in_range(Code length, Code value) {
  if (length == 2) return value < kBase36Squared;
  return length == 3 && value >= kBase36Squared && value < kBase36Cubed;
}

/// A 2- or 3-character base-36 word; a 3-character word must not start with "0".
std::optional<Word> pack_word(const CallsignField &text) {
  const std::string_view w = text.trimmed();
  if (w.size() != 2 && w.size() != 3) return std::nullopt;
  Code value = 0;
  for (const char c : w) {
    const std::size_t d = kBase36.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    // The first character is the most significant digit: "1A" gives 1 * 36 + 10 = 46. The
    // three-character "01A" also gives 46, which the range check below refuses for length 3.
    value = value * 36 + static_cast<Code>(d);
  }
  const Code length = static_cast<Code>(w.size());
  if (!word_in_range(length, value)) return std::nullopt;
  return Word{length, value};
}

/// `value` as exactly `length` base-36 digits (a 2-character word keeps a leading "0").
CallsignField unpack_word(Code length, Code value) {
  std::string w(length, '0');
  // Digits come out from the last to the first: 46 at length 2 gives "A" (46 % 36 = 10), then "1".
  // The value must already have passed word_in_range, or its higher digits would be dropped.
  for (std::size_t i = length; i-- > 0; value /= 36) w[i] = kBase36[value % 36];
  return CallsignField(w);
}

// ---------------------------------------------------------------------------
// Atom -> code, one function per kind.

std::optional<Code> call_phrase_code(const compact_atom &a) {
  if (u(a.variant) > 5 || !is_compact_callsign(a.text)) return std::nullopt;
  const auto number = pack_callsign(a.text);
  if (!number) return std::nullopt;
  // The variant is split over two fields: variant 5 gives 5 % 4 = 1 in bits 3-2 and sets bit 0, so
  // the low four bits are 0101. Bit 1 stays 0, which keeps the code apart from structured and raw
  // atoms.
  return *number * 16 + (u(a.variant) % 4) * 4 + (a.variant >= 4 ? 1 : 0);
}

std::optional<Code> number_code(const compact_atom &a) {
  // The fields are joined with OR and no masking, so these range checks are what stops one field
  // from overwriting another. The same holds for the other structured kinds below.
  if (u(a.prefix_599) > 1 || !number_in_range(u(a.variant), u(a.value))) return std::nullopt;
  return (u(a.prefix_599) << 31) | (u(a.variant) << 27) | (u(a.value) << 10) | (kSubNumber << 2) |
         kTagStructured;
}

std::optional<Code> word_code(const compact_atom &a) {
  const auto w = pack_word(a.text);
  if (u(a.prefix_599) > 1 || u(a.variant) > 4 || !w) return std::nullopt;
  // The length takes one bit, 0 for two characters and 1 for three. Without it, a two-character
  // word with a leading zero could not be restored.
  return (u(a.prefix_599) << 31) | (u(a.variant) << 27) | ((w->length - 2) << 26) |
         (w->value << 10) | (kSubWord << 2) | kTagStructured;
}

// The variant goes into bits 31-29 and decides how the bits below are laid out. Variant 0 carries
// a number and a word; variant 1 carries a number, a class letter and a section.
std::optional<Code> exchange_code(const compact_atom &a) {
  const Code value = u(a.value);
  if (a.variant == 0) {
    const auto w = pack_word(a.text);
    if (value < 1 || value > 40 || !w) return std::nullopt;
    return (value << 23) | ((w->length - 2) << 22) | (w->value << 6) | (kSubExchange << 2) |
           kTagStructured;
  }
  if (a.variant == 1) {
    const std::string_view letter = a.text.trimmed();
    const Code section = u(a.value2);
    if (value < 1 || value > 32 || section < 1 || section > section_table.size())
      return std::nullopt;
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'F') return std::nullopt;
    // For "3A CT" the value is 3, the letter A becomes 0 and CT is section 8. Letters up to F need
    // 3 bits, and the 86 sections fit the 7-bit field.
    return (Code{1} << 29) | (value << 23) | (static_cast<Code>(letter[0] - 'A') << 20) |
           (section << 13) | (kSubExchange << 2) | kTagStructured;
  }
  return std::nullopt;
}

std::optional<Code> serial_time_code(const compact_atom &a) {
  if (u(a.prefix_599) > 1 || u(a.value) > u(kMaxSerial) || u(a.value2) >= u(kMinutesPerDay))
    return std::nullopt;
  // The largest serial, 16383, fills its 14 bits exactly, and the largest minute, 1439, fits in 11
  // bits.
  return (u(a.prefix_599) << 31) | (u(a.value) << 17) | (u(a.value2) << 6) | (kSubSerialTime << 2) |
         kTagStructured;
}

std::optional<Code> phrase_code(const compact_atom &a) {
  if (u(a.variant) >= phrase_table.size()) return std::nullopt;
  // Phrases and locators share one secondary tag and are told apart by bits 31-28. Even phrase 0
  // gives a nonzero code, 18, because of its tags, so decode_atom does not take it for the refused
  // all-zero code.
  return (kHighPhrase << 28) | (u(a.variant) << 21) | (kSubPhraseOrLocator << 2) | kTagStructured;
}

std::optional<Code> locator_code(const compact_atom &a) {
  const auto number = pack_locator(a.text);
  if (u(a.prefix_599) > 1 || !number) return std::nullopt;
  return (kHighLocator << 28) | (u(a.prefix_599) << 27) | (u(*number) << 12) |
         (kSubPhraseOrLocator << 2) | kTagStructured;
}

std::optional<Code> raw_chars_code(const compact_atom &a) {
  // Characters beyond the fifth would be lost on the air: refuse them.
  if (a.text.length() > static_cast<std::size_t>(kRawCharsPerAtom)) return std::nullopt;
  Code code = 0;
  for (int i = 0; i < kRawCharsPerAtom; ++i) {
    const int c = alphabet_code(a.text[static_cast<std::size_t>(i)]);
    if (c < 0) return std::nullopt;
    // Each step moves the earlier characters up six bits, so the first one ends in bits 31-26 once
    // the tag is added. "12" alone would accumulate to 1 * 64 + 2 = 66. A blank is an ordinary
    // character with code 36.
    code = code * 64 + static_cast<Code>(c);
  }
  return code * 4 + kTagRaw;
}

std::optional<Code> atom_code(const compact_atom &a) {
  switch (a.kind) {
    case AtomKind::call_phrase:
      return call_phrase_code(a);
    case AtomKind::number:
      return number_code(a);
    case AtomKind::word:
      return word_code(a);
    case AtomKind::exchange:
      return exchange_code(a);
    case AtomKind::serial_time:
      return serial_time_code(a);
    case AtomKind::phrase:
      return phrase_code(a);
    case AtomKind::locator:
      return locator_code(a);
    case AtomKind::raw_chars:
      return raw_chars_code(a);
  }
  return std::nullopt;  // a kind number above 7
}

// ---------------------------------------------------------------------------
// Code -> atom, one function per kind. Each refuses a code whose zero bits are set
// or whose fields are out of range, so that an accepted code re-encodes to itself.

std::optional<compact_atom> call_phrase_atom(Code c) {
  const Code t = bits(c, 1, 0);
  const Code sub = bits(c, 3, 2);
  // Only primary tags 0 and 1 arrive here. With tag 1, a sub value of 2 or 3 would mean variant 6
  // or 7, which no call phrase has.
  if (t == 1 && sub > 1) return std::nullopt;
  const auto call = unpack_callsign(c >> 4);
  if (!call || !is_compact_callsign(*call)) return std::nullopt;
  compact_atom a;
  a.kind = AtomKind::call_phrase;
  a.variant = s(sub + 4 * t);
  a.text = *call;
  return a;
}

std::optional<compact_atom> raw_chars_atom(Code c) {
  compact_atom a;
  a.kind = AtomKind::raw_chars;
  for (int i = 0; i < kRawCharsPerAtom; ++i) {
    // The low bit of each character runs 26, 20, 14, 8, 2. All 64 six-bit values are in the
    // alphabet, so a raw code is never refused.
    const int lo = 26 - 6 * i;
    a.text[static_cast<std::size_t>(i)] = kVarqAlphabet[bits(c, lo + 5, lo)];
  }
  return a;
}

std::optional<compact_atom> number_atom(Code c) {
  compact_atom a;
  a.kind = AtomKind::number;
  a.prefix_599 = s(bits(c, 31, 31));
  a.variant = s(bits(c, 30, 27));
  a.value = s(bits(c, 26, 10));
  // Bits 9-5 carry no information. If a set bit were ignored there, several codes would give the
  // same atom and re-encoding would not return the received one.
  if (bits(c, 9, 5) != 0 || bits(c, 30, 30) != 0 || !number_in_range(u(a.variant), u(a.value)))
    return std::nullopt;
  return a;
}

std::optional<compact_atom> word_atom(Code c) {
  const Code length = 2 + bits(c, 26, 26);
  const Code m = bits(c, 25, 10);
  // The 16-bit field can hold values up to 65535, but a word ends at 46655, so the range has to be
  // tested before unpack_word runs.
  if (bits(c, 9, 5) != 0 || bits(c, 30, 27) > 4 || !word_in_range(length, m)) return std::nullopt;
  compact_atom a;
  a.kind = AtomKind::word;
  a.prefix_599 = s(bits(c, 31, 31));
  a.variant = s(bits(c, 30, 27));
  a.text = unpack_word(length, m);
  return a;
}

std::optional<compact_atom> exchange_atom(Code c) {
  if (bits(c, 5, 5) != 0) return std::nullopt;
  compact_atom a;
  a.kind = AtomKind::exchange;
  a.variant = s(bits(c, 31, 29));
  a.value = s(bits(c, 28, 23));
  if (a.variant == 0) {
    const Code length = 2 + bits(c, 22, 22);
    const Code m = bits(c, 21, 6);
    if (a.value < 1 || a.value > 40 || !word_in_range(length, m)) return std::nullopt;
    a.text = unpack_word(length, m);
    return a;
  }
  if (a.variant == 1) {
    const Code letter = bits(c, 22, 20);
    a.value2 = s(bits(c, 19, 13));
    // The fields are wider than the values allowed in them: the letter can read as 6 or 7 and the
    // section as up to 127. The section bound also protects the later lookup in section_table.
    if (a.value < 1 || a.value > 32 || letter > 5 || a.value2 < 1 ||
        u(a.value2) > section_table.size() || bits(c, 12, 6) != 0)
      return std::nullopt;
    a.text = CallsignField(std::string(1, static_cast<char>('A' + letter)));
    return a;
  }
  return std::nullopt;
}

std::optional<compact_atom> serial_time_atom(Code c) {
  compact_atom a;
  a.kind = AtomKind::serial_time;
  a.prefix_599 = s(bits(c, 31, 31));
  a.value = s(bits(c, 30, 17));
  a.value2 = s(bits(c, 16, 6));
  // The serial needs no test, since 14 bits cannot exceed kMaxSerial. The minute does, because 11
  // bits reach 2047.
  if (bits(c, 5, 5) != 0 || a.value2 >= kMinutesPerDay) return std::nullopt;
  return a;
}

std::optional<compact_atom> phrase_or_locator_atom(Code c) {
  const Code high = bits(c, 31, 28);
  compact_atom a;
  if (high == kHighPhrase) {
    a.kind = AtomKind::phrase;
    a.variant = s(bits(c, 27, 21));
    if (bits(c, 20, 5) != 0 || u(a.variant) >= phrase_table.size()) return std::nullopt;
    return a;
  }
  if (high == kHighLocator) {
    const Code n = bits(c, 26, 12);
    if (bits(c, 11, 5) != 0 || n >= u(kLocatorCount)) return std::nullopt;
    a.kind = AtomKind::locator;
    a.prefix_599 = s(bits(c, 27, 27));
    a.text = unpack_locator(s(n));
    return a;
  }
  return std::nullopt;
}

// Primary tag 2 leaves the first switch and is resolved by the secondary tag. The call phrase and
// raw tags must be handled first, because in those codes bits 4-2 belong to the callsign, variant
// or characters.
std::optional<compact_atom> atom_from_code(Code c) {
  switch (bits(c, 1, 0)) {
    case 0:
    case 1:
      return call_phrase_atom(c);
    case kTagRaw:
      return raw_chars_atom(c);
    default:
      break;
  }
  switch (bits(c, 4, 2)) {
    case kSubNumber:
      return number_atom(c);
    case kSubWord:
      return word_atom(c);
    case kSubExchange:
      return exchange_atom(c);
    case kSubSerialTime:
      return serial_time_atom(c);
    case kSubPhraseOrLocator:
      return phrase_or_locator_atom(c);
    default:
      return std::nullopt;  // 101, 110, 111 are unassigned
  }
}

// ---------------------------------------------------------------------------
// Atom -> text.

std::optional<std::string> call_phrase_text(const compact_atom &a) {
  const std::string call(a.text.trimmed());
  switch (a.variant) {
    case 0:
      return "CQ " + call + " CQ";
    case 1:
      return call;
    case 2:
      return "TU " + call + " CQ";
    case 3:
      return call + " TU";
    case 4:
      return call + " AGN?";
    case 5:
      return "TU NOW " + call;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> atom_text(const compact_atom &a) {
  const std::string prefix(a.prefix_599 == 1 ? kPrefix599 : "");
  switch (a.kind) {
    case AtomKind::call_phrase:
      return call_phrase_text(a);
    case AtomKind::number:
      // number_code serves only as a range check here and its result is dropped; serial_time below
      // does the same with serial_time_code.
      if (!number_code(a)) return std::nullopt;
      return prefix + decimal(u(a.value), number_width(u(a.variant)));
    case AtomKind::word:
      if (u(a.variant) > 4) return std::nullopt;
      return prefix + std::string(a.text.trimmed());
    case AtomKind::exchange:
      if (a.value < 0) return std::nullopt;
      // Variant 0 writes "599 " itself and does not read prefix_599: value 5 with the word "2AB"
      // gives "599 05 2AB".
      if (a.variant == 0)
        return std::string(kPrefix599) + decimal(u(a.value), 2) + " " +
               std::string(a.text.trimmed());
      if (a.variant == 1 && a.value2 >= 1 && u(a.value2) <= section_table.size())
        return std::to_string(a.value) + std::string(a.text.trimmed()) + " " +
               std::string(section_table[u(a.value2) - 1]);
      return std::nullopt;
    case AtomKind::serial_time:
      if (!serial_time_code(a)) return std::nullopt;
      // The minute of the day is written as hours and minutes without a separator: serial 7 at
      // minute 75 gives "007 0115".
      return prefix + decimal(u(a.value), 3) + " " + decimal(u(a.value2) / 60, 2) +
             decimal(u(a.value2) % 60, 2);
    case AtomKind::phrase:
      if (u(a.variant) >= phrase_table.size()) return std::nullopt;
      return std::string(phrase_table[u(a.variant)]);
    case AtomKind::locator:
      return prefix + std::string(a.text.view().substr(0, 4));
    case AtomKind::raw_chars:
      return std::string(a.text.view().substr(0, kRawCharsPerAtom));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Message encoder: a shortest-path search from the end of the text. Positions are
// 0-based; position L (the text length) is the end of the text.

constexpr std::size_t kTableSize = MessageField::kWidth + 1;

// The extra slot in each table stands for the end of the text. For a position before the end, next
// and atom have meaning only once best has dropped from kNoAtoms to a real count.
struct EncoderState {
  std::array<int, kTableSize> best{};           // fewest atoms covering text[p..L)
  std::array<std::size_t, kTableSize> next{};   // continuation after the atom chosen at p
  std::array<compact_atom, kTableSize> atom{};  // the atom chosen at p
};

int score(const compact_atom &a) {
  // The kind outweighs the rest, as the largest variant in use, 17, adds only 34. Doubling the
  // variant leaves the lowest step for the prefix: a number of variant 7 with "599 " scores 100 +
  // 14 + 1 = 115.
  return 100 * static_cast<int>(a.kind) + 2 * a.variant + a.prefix_599;
}

/// Keeps `a` at `p` (continuing at `q`) when it gives fewer atoms, or as many atoms
/// but a structured atom over raw characters, a further reach, or a lower score.
void offer(EncoderState &st, std::size_t p, std::size_t q, const compact_atom &a) {
  // Reads best[q] as a final value, so q must lie after p and all positions after p must already
  // be settled.
  const int c = st.best[q] + 1;
  if (c > kMaxFrames || c > st.best[p]) return;
  if (c == st.best[p]) {
    const compact_atom &b = st.atom[p];
    const bool a_raw = a.kind == AtomKind::raw_chars;
    const bool b_raw = b.kind == AtomKind::raw_chars;
    // When only one of the two is raw, the structured atom wins at once, even if it reaches less
    // far. Reach and score decide only between atoms of the same sort, and on a full tie the
    // earlier offer stays.
    if (a_raw != b_raw) {
      if (a_raw) return;
    } else if (q < st.next[p] || (q == st.next[p] && score(a) >= score(b))) {
      return;
    }
  }
  st.best[p] = c;
  st.next[p] = q;
  st.atom[p] = a;
}

/// Offers a structured atom whose rendered text starts the text at `p` and ends
/// at the end of the text or before a blank.
void offer_rendered(EncoderState &st, std::string_view text, std::size_t p, const compact_atom &a) {
  // The round trip lets callers propose atoms freely: out-of-range fields, an invalid callsign or
  // a text that reads differently all end here without an offer. The last-frame flag has no effect
  // on the text, so 0 will do.
  const auto payload = encode_atom(a, 0);
  if (!payload) return;
  const auto decoded = decode_atom(*payload);
  if (!decoded) return;
  const auto rendered = render_atom(decoded->atom);
  if (!rendered) return;
  const std::string_view r = rendered->trimmed();
  if (r.empty() || p + r.size() > text.size() || text.substr(p, r.size()) != r) return;
  const std::size_t end = p + r.size();
  if (end == text.size()) {
    offer(st, p, end, a);
  } else if (text[end] == ' ') {
    // The separating blank is skipped and costs no atom. In "TU QRZ?" the phrase "TU" ends at 2
    // and the search continues at 3. Requiring a blank also stops "TU" from matching the start of
    // a longer word.
    offer(st, p, end + 1, a);
  }
}

/// Up to three blank-separated words starting at `p`.
struct Words {
  // Three words are enough to find the callsign in every calling phrase; the furthest position is
  // the third word, after "TU NOW".
  std::array<std::string_view, 3> w;
  std::size_t count = 0;
};

Words words_from(std::string_view text, std::size_t p) {
  Words words;
  std::string_view rest = text.substr(p);
  while (words.count < words.w.size() && !rest.empty()) {
    const std::size_t blank = rest.find(' ');
    words.w[words.count++] = rest.substr(0, blank);
    // Exactly one blank is dropped, so two in a row would yield an empty word. Normalised text has
    // single blanks only.
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  }
  return words;
}

bool all_digits(std::string_view w) {
  // An empty word passes as all digits, so callers must make sure there is at least one character
  // before converting it.
  for (const char c : w)
    if (!is_digit(c)) return false;
  return true;
}

/// The number and locator candidates of one word, with or without the "599 " prefix.
void offer_number_and_locator(EncoderState &st, std::string_view text, std::size_t p,
                              std::string_view w, int prefix_599) {
  // Six digits are enough for 131071, and the limit keeps std::stoi from throwing on a long run of
  // digits. Variant 7 adds no padding, so "042" renders as "42", fails the comparison in
  // offer_rendered and is not offered as a number.
  if (!w.empty() && w.size() <= 6 && all_digits(w)) {
    const int value = std::stoi(std::string(w));
    if (value <= kMaxNumberValue)
      offer_rendered(st, text, p, make_atom(AtomKind::number, 7, prefix_599, value));
  }
  if (w.size() == 4)
    offer_rendered(st, text, p, make_atom(AtomKind::locator, 0, prefix_599, 0, 0, w));
}

void offer_word_start(EncoderState &st, std::string_view text, std::size_t p) {
  const Words words = words_from(text, p);
  if (words.count == 0) return;
  const std::string_view w1 = words.w[0];

  // Every one of the first words is tried as the callsign in all six phrases, without looking at
  // the words around it. offer_rendered keeps only the combinations that reproduce the text.
  for (std::size_t k = 0; k < words.count; ++k) {
    if (words.w[k].size() > CallsignField::kWidth) continue;
    for (int variant = 0; variant <= 5; ++variant)
      offer_rendered(st, text, p, make_atom(AtomKind::call_phrase, variant, 0, 0, 0, words.w[k]));
  }
  for (int variant = 0; variant < static_cast<int>(phrase_table.size()); ++variant)
    offer_rendered(st, text, p, make_atom(AtomKind::phrase, variant, 0));

  offer_number_and_locator(st, text, p, w1, 0);

  if (w1 == "599" && words.count >= 2) {
    const std::string_view w2 = words.w[1];
    offer_number_and_locator(st, text, p, w2, 1);
    // A second word made of digits alone is left to the number candidate offered above. The word
    // variant does not change the rendered text.
    const bool has_letter = w2.find_first_of(kBase36.substr(10)) != std::string_view::npos;
    if ((w2.size() == 2 || w2.size() == 3) && has_letter)
      offer_rendered(st, text, p, make_atom(AtomKind::word, 3, 1, 0, 0, w2));
  }

  // Matches one or two digits followed by a class character, such as "3A" or "12F". The class and
  // the number's range are not checked here; exchange_code refuses bad ones through
  // offer_rendered.
  if (words.count >= 2 && (w1.size() == 2 || w1.size() == 3) &&
      all_digits(w1.substr(0, w1.size() - 1))) {
    if (const auto section = section_index(words.w[1])) {
      const int value = std::stoi(std::string(w1.substr(0, w1.size() - 1)));
      offer_rendered(
          st, text, p,
          make_atom(AtomKind::exchange, 1, 0, value, *section, w1.substr(w1.size() - 1)));
    }
  }
}

}  // namespace

std::optional<int> section_index(std::string_view code) {
  // The comparison is exact and case-sensitive. The result counts from 1, so "CT" at index 7 gives
  // 8, and 0 never stands for a section.
  for (std::size_t i = 0; i < section_table.size(); ++i)
    if (section_table[i] == code) return static_cast<int>(i) + 1;
  return std::nullopt;
}

std::optional<PayloadField> encode_atom(const compact_atom &atom, int last_frame) {
  if (last_frame != 0 && last_frame != 1) return std::nullopt;
  const auto code = atom_code(atom);
  if (!code) return std::nullopt;
  PayloadField payload;
  // Index 0 takes bit 31, so the code is written most significant bit first; decode_atom shifts
  // the bits back in the same order.
  for (int i = 0; i < 32; ++i)
    payload[static_cast<std::size_t>(i)] = bits(*code, 31 - i, 31 - i) ? '1' : '0';
  payload[32] = '0';
  payload[33] = last_frame ? '1' : '0';
  return payload;
}

std::optional<DecodedAtom> decode_atom(const PayloadField &payload) {
  Code code = 0;
  for (std::size_t i = 0; i < PayloadField::kWidth; ++i)
    if (payload[i] != '0' && payload[i] != '1') return std::nullopt;
  if (payload[32] != '0') return std::nullopt;
  for (std::size_t i = 0; i < 32; ++i) code = (code << 1) | (payload[i] == '1' ? 1u : 0u);
  // Without this test an all-zero code would pass on to call_phrase_atom as variant 0 with
  // callsign number 0.
  if (code == 0) return std::nullopt;
  const auto atom = atom_from_code(code);
  if (!atom) return std::nullopt;
  return DecodedAtom{*atom, payload[33] == '1' ? 1 : 0};
}

std::optional<MessageField> render_atom(const compact_atom &atom) {
  const auto text = atom_text(atom);
  if (!text) return std::nullopt;
  return MessageField(*text);
}

MessageField normalise_message(const MessageField &message) {
  MessageField out;
  std::size_t length = 0;
  // Starting as if after a blank drops leading blanks by the same rule that merges repeated ones:
  // "  cq  tu" becomes "CQ TU".
  bool after_blank = true;
  for (std::size_t i = 0; i < MessageField::kWidth; ++i) {
    char c = message[i];
    // NUL and '~' must be caught before the alphabet test, which would turn them into '#'. Since
    // '#' is itself in the alphabet, each character written has a six-bit code and raw atoms can
    // carry it.
    if (c == '\0' || c == '~')
      c = ' ';
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (alphabet_code(c) < 0)
      c = '#';

    if (c == ' ') {
      if (after_blank) continue;
      after_blank = true;
    } else {
      after_blank = false;
    }
    // length never runs ahead of i, because at most one character is written for each one read, so
    // the write stays inside the field.
    out[length++] = c;
  }
  return out;
}

int encode_message(MessageField &message, std::array<PayloadField, kMaxFrames> &payloads) {
  message = normalise_message(message);
  for (auto &payload : payloads) payload.clear();
  const std::string_view text = message.trimmed();
  const std::size_t length = text.size();
  if (length == 0) return 0;

  EncoderState st;
  st.best.fill(kNoAtoms);
  st.best[length] = 0;
  // Runs from the last position to the first, because each offer needs the finished counts of
  // later positions. For "QSL TU QRZ?" position 7 is settled with one atom, then the phrase "QSL
  // TU" at 0 gives two in all, against three raw atoms.
  for (std::size_t p = length; p-- > 0;) {
    const std::size_t end = std::min(p + kRawCharsPerAtom, length);
    // A raw atom is offered at every position, even inside a word, so there is always some cover:
    // 80 characters need at most 80 / 5 = 16 atoms. It comes first, and a structured atom with the
    // same count then replaces it.
    offer(st, p, end, make_atom(AtomKind::raw_chars, 0, 0, 0, 0, text.substr(p, end - p)));
    // Structured atoms may start only at a word. After a raw atom that ends inside a word, the
    // search goes on with raw atoms until one ends just behind a blank.
    if (p == 0 || text[p - 1] == ' ') offer_word_start(st, text, p);
  }
  if (st.best[0] > kMaxFrames) return -1;

  const int count = st.best[0];
  std::size_t p = 0;
  // Follows the chosen continuations from the start of the text. Only the final atom gets flag 1;
  // the search itself worked without the flag.
  for (int j = 0; j < count; ++j, p = st.next[p]) {
    const auto payload = encode_atom(st.atom[p], j == count - 1 ? 1 : 0);
    if (!payload) {
      // Payloads already written are cleared too, so a failure never leaves part of a message
      // behind.
      for (auto &blank : payloads) blank.clear();
      return -1;
    }
    payloads[static_cast<std::size_t>(j)] = *payload;
  }
  return count;
}

}  // namespace varq
