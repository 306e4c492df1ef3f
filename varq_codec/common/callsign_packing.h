#pragma once
// Callsign and locator packing: a compact callsign travels as a 28-bit number,
// a four-character grid locator as a 15-bit number.
//
// A callsign is packed through a six-character field f1..f6:
//   f1  blank, 0-9, A-Z   (37)   first prefix character, blank for a one-letter prefix
//   f2  0-9, A-Z          (36)   last prefix character
//   f3  0-9               (10)   the area digit
//   f4..f6  blank, A-Z    (27)   the suffix, blank-padded
// number = kFirstCallsignNumber + mixed-radix value of the field. Numbers below
// kFirstCallsignNumber are reserved and never denote a callsign.

#include <cstdint>
#include <optional>

#include "varq_codec/common/text_field.h"

namespace varq {

/// A callsign, locator or other short atom text: 13 characters, blank-padded.
using CallsignField = TextField<13>;

inline constexpr std::uint32_t kFirstCallsignNumber = 6'257'896;  // 2 063 592 + 2^22 reserved below
inline constexpr std::uint32_t kLastCallsignNumber = (1u << 28) - 1;  // 28-bit callsign numbers
inline constexpr int kLocatorCount = 32'400;                          // 18 * 18 * 10 * 10 locators

/// True when the callsign (without trailing blanks) is 3 to 6 letters/digits, does
/// not begin with Q, has its last digit (the area digit) second or third, a suffix
/// of 1 to 3 letters, a prefix of one letter or of two characters with a letter,
/// and survives a pack/unpack round trip.
bool is_compact_callsign(const CallsignField &callsign);

/// The 28-bit callsign number; nothing when the callsign does not have the
/// compact shape (prefix, area digit, suffix) described above.
std::optional<std::uint32_t> pack_callsign(const CallsignField &callsign);

/// The callsign a number stands for; nothing for a reserved number or when the
/// unpacked characters do not have the compact shape.
std::optional<CallsignField> unpack_callsign(std::uint32_t number);

/// The locator number 0..32399 of a text that is exactly two letters A-R and two
/// digits (trailing blanks ignored); nothing otherwise.
std::optional<int> pack_locator(const CallsignField &text);

/// The four-character locator of a number 0..32399; a blank field for any
/// number outside that range.
CallsignField unpack_locator(int number);

}  // namespace varq
