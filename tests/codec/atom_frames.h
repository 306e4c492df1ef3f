#pragma once
// Frame payloads for receive-side tests, made with the transmit codec's own
// atom encoder.

#include <gtest/gtest.h>

#include <string_view>

#include "varq_codec/common/varq_source_codec.h"

namespace test_frames {

inline varq::PayloadField payload(const varq::compact_atom &atom, bool last) {
  const auto p = varq::encode_atom(atom, last ? 1 : 0);
  if (!p) ADD_FAILURE() << "atom does not encode";
  return p.value_or(varq::PayloadField{});
}

/// Five raw characters, blanks allowed.
inline varq::PayloadField raw(std::string_view five, bool last = false) {
  varq::compact_atom atom;
  atom.kind = varq::AtomKind::raw_chars;
  atom.text = varq::CallsignField(five);
  return payload(atom, last);
}

/// The callsign alone (call_phrase variant 1).
inline varq::PayloadField call(std::string_view callsign, bool last = false) {
  varq::compact_atom atom;
  atom.kind = varq::AtomKind::call_phrase;
  atom.variant = 1;
  atom.text = varq::CallsignField(callsign);
  return payload(atom, last);
}

inline varq::PayloadField locator(std::string_view grid, bool last = false, bool with_599 = false) {
  varq::compact_atom atom;
  atom.kind = varq::AtomKind::locator;
  atom.prefix_599 = with_599 ? 1 : 0;
  atom.text = varq::CallsignField(grid);
  return payload(atom, last);
}

/// A number in plain digits (number variant 7), optionally after "599 ".
inline varq::PayloadField number(int value, bool last = false, bool with_599 = false) {
  varq::compact_atom atom;
  atom.kind = varq::AtomKind::number;
  atom.variant = 7;
  atom.prefix_599 = with_599 ? 1 : 0;
  atom.value = value;
  return payload(atom, last);
}

/// 34 zero bits: never a valid frame.
inline varq::PayloadField invalid() { return varq::PayloadField(std::string(34, '0')); }

}  // namespace test_frames
