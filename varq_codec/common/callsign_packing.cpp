/*
 * Turns callsigns and grid locators into small integers and back. Packing checks the shape, lays
 * the callsign out in six fixed positions and sums each character's index times its weight;
 * unpacking divides the weights out again and repeats the shape check. Both directions read the
 * same two tables, so a change to a character set or weight shifts the numbers on both sides.
 * Callsigns and locators that do not fit give an empty result, while an out-of-range locator
 * number gives a blank field.
 */
#include "varq_codec/common/callsign_packing.h"

#include <array>
#include <string_view>

namespace varq {
namespace {

// Character sets of the callsign field; a character's index is its position.
constexpr std::string_view kSetA = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // f1
constexpr std::string_view kSetB = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";   // f2
constexpr std::string_view kSetD = "0123456789";                             // f3
constexpr std::string_view kSetL = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";            // f4..f6

// Weight of each field character in the callsign number (mixed radix 37,36,10,27,27,27).
constexpr std::array<std::uint32_t, 6> kFieldWeights{
    36 * 10 * 27 * 27 * 27, 10 * 27 * 27 * 27, 27 * 27 * 27, 27 * 27, 27, 1};
// Each set must hold as many characters as its radix. The product 37 * 36 * 10 * 27 * 27 * 27 is
// 262177560, and adding kFirstCallsignNumber gives 2^28, so the highest field lands exactly on
// kLastCallsignNumber.
constexpr std::array<std::string_view, 6> kFieldSets{kSetA, kSetB, kSetD, kSetL, kSetL, kSetL};

constexpr int kLocatorLetters = 18;  // A..R

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Position (0-based) of the area digit when `call` has the compact shape; -1 otherwise.
// Covers every qualification rule except the round trip.
int area_digit_position(std::string_view call) {
  if (call.size() < 3 || call.size() > 6) return -1;
  for (const char c : call)
    if (!is_digit(c) && !is_letter(c)) return -1;
  if (call.front() == 'Q') return -1;

  int area = -1;
  // The last digit wins: in 3D2AB the area digit is the 2 at position 2, and the leading 3 belongs
  // to the prefix.
  for (std::size_t i = 0; i < call.size(); ++i)
    if (is_digit(call[i])) area = static_cast<int>(i);
  if (area != 1 && area != 2) return -1;

  // Everything after the last digit is a letter, so only the suffix length matters.
  const std::size_t suffix = call.size() - static_cast<std::size_t>(area) - 1;
  // K1ABCD passes the length test but stops here, with four letters after the digit.
  if (suffix < 1 || suffix > 3) return -1;

  const std::string_view prefix = call.substr(0, static_cast<std::size_t>(area));
  const bool prefix_has_letter =
      is_letter(prefix[0]) || (prefix.size() == 2 && is_letter(prefix[1]));
  return prefix_has_letter ? area : -1;
}

}  // namespace

std::optional<std::uint32_t> pack_callsign(const CallsignField &callsign) {
  const std::string_view call = callsign.trimmed();
  const int area = area_digit_position(call);
  if (area < 0) return std::nullopt;

  // A one-character prefix leaves f1 blank so the area digit always sits in f3.
  std::array<char, 6> field{' ', ' ', ' ', ' ', ' ', ' '};
  // K1ABC is stored as blank, K, 1, A, B, C. Its indices 0, 20, 1, 1, 2, 3 give 3936600 + 19683 +
  // 729 + 54 + 3, so the number is 6257896 + 3957069 = 10214965.
  const std::size_t start = area == 1 ? 1 : 0;
  for (std::size_t i = 0; i < call.size(); ++i) field[start + i] = call[i];

  std::uint32_t number = kFirstCallsignNumber;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::size_t index = kFieldSets[i].find(field[i]);
    if (index == std::string_view::npos) return std::nullopt;
    number += kFieldWeights[i] * static_cast<std::uint32_t>(index);
  }
  return number;
}

std::optional<CallsignField> unpack_callsign(std::uint32_t number) {
  if (number < kFirstCallsignNumber || number > kLastCallsignNumber) return std::nullopt;
  std::uint32_t rest = number - kFirstCallsignNumber;

  std::array<char, 6> field{};
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The range check above keeps the first quotient at 36 or less, and each remainder keeps the
    // next quotient below its radix, so no index runs past its set.
    field[i] = kFieldSets[i][rest / kFieldWeights[i]];
    rest %= kFieldWeights[i];
  }

  std::string_view text(field.data(), field.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const CallsignField callsign(text);
  // Some numbers in range still spell no callsign, for instance those with a blank between suffix
  // letters or a leading Q.
  if (area_digit_position(callsign.trimmed()) < 0) return std::nullopt;
  return callsign;
}

bool is_compact_callsign(const CallsignField &callsign) {
  const auto number = pack_callsign(callsign);
  if (!number) return false;
  const auto back = unpack_callsign(*number);
  return back && *back == callsign;
}

std::optional<int> pack_locator(const CallsignField &text) {
  const std::string_view loc = text.trimmed();
  if (loc.size() != 4) return std::nullopt;
  const auto letter_index = [](char c) { return c >= 'A' && c <= 'R' ? c - 'A' : -1; };
  const int c1 = letter_index(loc[0]);
  const int c2 = letter_index(loc[1]);
  if (c1 < 0 || c2 < 0 || !is_digit(loc[2]) || !is_digit(loc[3])) return std::nullopt;
  // FN42 gives 1800 * 5 + 100 * 13 + 42 = 10342, and RR99 gives the highest number, 32399.
  return 1800 * c1 + 100 * c2 + 10 * (loc[2] - '0') + (loc[3] - '0');
}

CallsignField unpack_locator(int number) {
  if (number < 0 || number >= kLocatorCount) return {};
  const std::array<char, 4> loc{static_cast<char>('A' + number / 1800),
                                static_cast<char>('A' + (number / 100) % kLocatorLetters),
                                static_cast<char>('0' + (number / 10) % 10),
                                static_cast<char>('0' + number % 10)};
  return CallsignField(std::string_view(loc.data(), loc.size()));
}

}  // namespace varq
