/*
 * Lets the codec normalise a message, then tries each of its words as a callsign and, failing
 * that, as a locator. Once a locator is found, later words are tested as callsigns only.
 */
#include "app/stations/coded_stations.h"

#include <algorithm>

#include "station/locator.h"
#include "varq_codec/common/callsign_packing.h"
#include "varq_codec/common/varq_source_codec.h"

namespace {

constexpr std::size_t kSquareLength = 4;     // "JO22": what a locator atom carries
constexpr std::size_t kSubsquareLength = 6;  // "JO22AB"

bool isCallsign(std::string_view word) {
  return word.size() <= varq::CallsignField::kWidth &&
         varq::is_compact_callsign(varq::CallsignField(word));
}

// The locator `word` is, by the codec's locator packing of its square; a
// subsquare after it is kept when it is one.
std::string locatorOf(std::string_view word) {
  if (word.size() != kSquareLength && word.size() != kSubsquareLength) return {};
  // Only the square goes to the packing: for "JO22AB" that is "JO22", and the whole word is then
  // parsed. Failing either step gives an empty string.
  if (!varq::pack_locator(varq::CallsignField(word.substr(0, kSquareLength)))) return {};
  const auto locator = station::Locator::parse(word);
  return locator ? locator->text() : std::string();
}

}  // namespace

CodedStations codedStations(std::string_view text) {
  CodedStations found;
  // A text wider than the codec's message field names no stations at all, rather than those in its
  // first part.
  if (text.size() > varq::MessageField::kWidth) return found;
  const varq::MessageField normalised = varq::normalise_message(varq::MessageField(text));
  std::string_view rest = normalised.trimmed();
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    if (isCallsign(word)) {
      if (std::find(found.callsigns.begin(), found.callsigns.end(), word) == found.callsigns.end())
        found.callsigns.emplace_back(word);
    } else if (found.locator.empty()) {
      // An empty result leaves the locator unset, so the next word gets its turn.
      found.locator = locatorOf(word);
    }
  }
  return found;
}
