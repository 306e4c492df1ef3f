#pragma once
// The stations a message names, by the codec's own rules: a word is a
// callsign only when the codec's callsign packing takes it (and gives it back
// unchanged), a locator only when its locator packing takes its four
// characters. That covers every callsign a call_phrase atom can carry and
// every locator a locator atom can, and also those the encoder sent as raw
// characters: it codes "DE 0B2XYZ" as 'DE 0B' '2XYZ', two frames either way,
// so the frames' atoms alone would miss the most common sender of all. A word
// of a callsign's look that the codec would not pack as one ("0Z9UX/P",
// "Q1ABC", "HELLO") is not a station.

#include <string>
#include <string_view>
#include <vector>

struct CodedStations {
  std::vector<std::string> callsigns;  ///< in the order the message names them, each once
  std::string locator;  ///< the first locator ("JO22", or "JO22ab" when sent with a subsquare)

  friend bool operator==(const CodedStations &, const CodedStations &) = default;
};

// The callsigns and the first locator of `text` (Latin-1, any case), read
// from its words as the codec normalises them.
CodedStations codedStations(std::string_view text);
