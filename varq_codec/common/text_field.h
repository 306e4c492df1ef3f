#pragma once
// A fixed-width, blank-padded text field, as the over-the-air format keeps its
// texts: an 80-character message, a 13-character callsign, a 34-character
// payload. Characters are Latin-1 bytes; trailing blanks carry no meaning.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace varq {

template <std::size_t N>
class TextField {
 public:
  static constexpr std::size_t kWidth = N;

  /// An all-blank field.
  constexpr TextField() { chars_.fill(' '); }

  /// `text` left-aligned, cut to N characters and blank-padded.
  constexpr TextField(std::string_view text) {  // NOLINT: implicit on purpose, like a string
    chars_.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), chars_.begin());
  }

  static constexpr std::size_t width() { return N; }

  /// The whole field, blanks included.
  std::string_view view() const { return {chars_.data(), N}; }
  std::string str() const { return std::string(view()); }

  /// The field without its trailing blanks.
  std::string_view trimmed() const { return view().substr(0, length()); }

  /// Number of characters up to the last non-blank one (0 for an all-blank field).
  constexpr std::size_t length() const {
    std::size_t n = N;
    while (n > 0 && chars_[n - 1] == ' ') --n;
    return n;
  }
  constexpr bool blank() const { return length() == 0; }

  /// 0-based character access.
  constexpr char &operator[](std::size_t i) { return chars_[i]; }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }

  constexpr void clear() { chars_.fill(' '); }

  char *data() { return chars_.data(); }
  const char *data() const { return chars_.data(); }

  friend constexpr bool operator==(const TextField &, const TextField &) = default;

 private:
  std::array<char, N> chars_{};
};

}  // namespace varq

namespace varq {

/// The 80-character message field (Latin-1, blank-padded).
using MessageField = TextField<80>;
/// A frame payload: 34 characters '0'/'1', payload bit 1 first.
using PayloadField = TextField<34>;

}  // namespace varq
