#pragma once
// varq_source_codec: the source code of a Varq message.
//
// A message of at most 80 characters of the Varq alphabet travels as 1 to 16
// compact atoms, one per frame. An atom is a 32-bit code standing for a short
// piece of text (a callsign in a calling phrase, a number, a word, a contest
// exchange, a fixed phrase, a locator, or five raw characters). A frame payload
// is 34 bits, written as 34 characters '0'/'1', payload bit 1 first:
//   bits 1-32  the atom code, most significant bit first
//   bit  33    always 0
//   bit  34    last-frame flag: 1 on the last frame of a message
//
// Atom code layouts (bit 31 most significant; bits 1-0 are the primary tag):
//   call_phrase  31-4 callsign number (28 bits) | 3-2 variant mod 4 | 1: 0 | 0: variant >= 4
//   number       31 prefix_599 | 30-27 variant (bit 30 is 0) | 26-10 value | 9-5: 0 | 4-2 000 | 10
//   word         31 prefix_599 | 30-27 variant | 26 length-2 | 25-10 base-36 word | 9-5: 0 | 001 |
//   10 exchange v0  31-29 000 | 28-23 value | 22 length-2 | 21-6 base-36 word | 5: 0 | 010 | 10
//   exchange v1  31-29 001 | 28-23 value | 22-20 class A..F | 19-13 section | 12-5: 0 | 010 | 10
//   serial_time  31 prefix_599 | 30-17 serial | 16-6 minute of day | 5: 0 | 011 | 10
//   phrase       31-28 0000 | 27-21 variant | 20-5: 0 | 100 | 10
//   locator      31-28 0001 | 27 prefix_599 | 26-12 locator number | 11-5: 0 | 100 | 10
//   raw_chars    31-26, 25-20, 19-14, 13-8, 7-2 six-bit character codes | 11

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "varq_codec/common/callsign_packing.h"
#include "varq_codec/common/text_field.h"

namespace varq {

// ---------------------------------------------------------------------------
// The Varq alphabet: a character's position is its 6-bit code.
// 0-9 digits, 10-35 A-Z, 36 blank, 37-63 marks.
inline constexpr std::string_view kVarqAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ +-./?!\"#$%,&*()_'=[]{}<>|:;";
static_assert(kVarqAlphabet.size() == 64);

namespace detail {
constexpr std::array<std::int8_t, 256> make_alphabet_codes() {
  std::array<std::int8_t, 256> codes{};
  codes.fill(-1);
  for (std::size_t i = 0; i < kVarqAlphabet.size(); ++i)
    codes[static_cast<unsigned char>(kVarqAlphabet[i])] = static_cast<std::int8_t>(i);
  return codes;
}
inline constexpr std::array<std::int8_t, 256> kAlphabetCodes = make_alphabet_codes();
}  // namespace detail

/// The 6-bit code of `c` (exact, case-sensitive); -1 when `c` is not in the alphabet.
constexpr int alphabet_code(char c) {
  return detail::kAlphabetCodes[static_cast<unsigned char>(c)];
}

// ---------------------------------------------------------------------------
// Limits of the format.
inline constexpr int kMaxFrames = 16;            // atoms (frames) per message
inline constexpr int kRawCharsPerAtom = 5;       // characters of one raw_chars atom
inline constexpr int kMaxNumberValue = 131'071;  // 17-bit number field
inline constexpr int kMaxSerial = 16'383;        // 14-bit serial number
inline constexpr int kMinutesPerDay = 1'440;     // serial_time minute of the day, 0..1439
inline constexpr int kPayloadBits = 34;          // 32 code bits, a 0 bit, the last-frame flag

/// Fixed phrases of `phrase` atoms, indexed by variant.
inline constexpr std::array<std::string_view, 18> phrase_table{
    "AGN?",  "CALL?", "AGN CALL", "NR?", "AGN NR", "EXCH?",  "STATE?", "SECTION?", "ZONE?",
    "GRID?", "RPRT?", "QSL TU",   "TU",  "QRZ?",   "QSO B4", "WAIT",   "NIL?",     "OK?"};

/// Section codes of `exchange` variant 1. The atom's section number (value2)
/// counts from 1: section n is section_table[n - 1].
inline constexpr std::array<std::string_view, 86> section_table{
    "AB",  "AK",  "AL",  "AR",  "AZ",  "BC",  "CO", "CT",  "DE", "EB",  "EMA", "ENY", "EPA",
    "EWA", "GA",  "GH",  "IA",  "ID",  "IL",  "IN", "KS",  "KY", "LA",  "LAX", "NS",  "MB",
    "MDC", "ME",  "MI",  "MN",  "MO",  "MS",  "MT", "NC",  "ND", "NE",  "NFL", "NH",  "NL",
    "NLI", "NM",  "NNJ", "NNY", "TER", "NTX", "NV", "OH",  "OK", "ONE", "ONN", "ONS", "OR",
    "ORG", "PAC", "PR",  "QC",  "RI",  "SB",  "SC", "SCV", "SD", "SDG", "SF",  "SFL", "SJV",
    "SK",  "SNJ", "STX", "SV",  "TN",  "UT",  "VA", "VI",  "VT", "WCF", "WI",  "WMA", "WNY",
    "WPA", "WTX", "WV",  "WWA", "WY",  "DX",  "PE", "NB"};

/// The section number (from 1) of a section code; nothing when it is not one.
std::optional<int> section_index(std::string_view code);

// ---------------------------------------------------------------------------
// Atoms.

/// Atom kinds; the numeric value is the kind number of the format (0..7).
enum class AtomKind : std::int32_t {
  call_phrase = 0,  ///< callsign inside one of six calling phrases
  number = 1,       ///< a number in one of eight formats
  word = 2,         ///< 2 or 3 characters of 0-9, A-Z
  exchange = 3,     ///< contest exchange
  serial_time = 4,  ///< serial number and time of day
  phrase = 5,       ///< an entry of phrase_table
  locator = 6,      ///< four-character grid locator
  raw_chars = 7,    ///< five characters of the alphabet, blanks included
};

/// One atom. Fields a kind does not use are 0 and the text blank. The numeric
/// fields are unsigned quantities of the format: negative values are refused.
struct compact_atom {
  AtomKind kind = AtomKind::call_phrase;
  std::int32_t variant = 0;  ///< sub-kind within the kind
  std::int32_t prefix_599 =
      0;  ///< 1 when the text starts with "599 " (number, word, serial_time, locator)
  std::int32_t value = 0;   ///< first number: number, exchange value, serial number
  std::int32_t value2 = 0;  ///< second number: section (from 1), minute of the day
  CallsignField text;       ///< callsign, word, locator, class letter or raw characters

  friend bool operator==(const compact_atom &, const compact_atom &) = default;
};

/// An atom of `kind` with the given fields (the others 0, the text blank).
inline compact_atom make_atom(AtomKind kind, int variant = 0, int prefix_599 = 0, int value = 0,
                              int value2 = 0, std::string_view text = {}) {
  compact_atom a;
  a.kind = kind;
  a.variant = variant;
  a.prefix_599 = prefix_599;
  a.value = value;
  a.value2 = value2;
  a.text = CallsignField(text);
  return a;
}

/// The 34-character payload of `atom` with the last-frame flag (0 or 1);
/// nothing when the atom or the flag is out of range.
std::optional<PayloadField> encode_atom(const compact_atom &atom, int last_frame);

/// A payload read back: its atom and its last-frame flag (0 or 1).
struct DecodedAtom {
  compact_atom atom;
  int last_frame = 0;
};

/// The atom of a 34-character payload; nothing when the payload is malformed
/// (a character other than '0'/'1', bit 33 set, an all-zero code) or its code
/// is not a valid atom. Every accepted payload re-encodes to itself.
std::optional<DecodedAtom> decode_atom(const PayloadField &payload);

/// The text an atom stands for, left-aligned and blank-padded; nothing when
/// the atom cannot be rendered.
std::optional<MessageField> render_atom(const compact_atom &atom);

// ---------------------------------------------------------------------------
// Messages.

/// Upper case, NUL and '~' as blanks, characters outside the alphabet as '#',
/// no leading blanks and single blanks between words.
MessageField normalise_message(const MessageField &message);

/// Normalises `message` in place and encodes it into the fewest atoms that cover
/// it, preferring structured atoms over raw characters on ties. Fills
/// payloads[0..count-1], the last one with the last-frame flag, and blanks the
/// rest. Returns the count 1..16, 0 for an empty normalised text, -1 on failure
/// (all payloads blank).
int encode_message(MessageField &message, std::array<PayloadField, kMaxFrames> &payloads);

}  // namespace varq
