#pragma once

// Maidenhead grid locators: a field of 20° × 10° (two letters A–R), a square
// of 2° × 1° (two digits) and, optionally, a subsquare of 5' × 2.5' (two
// letters A–X). A locator names an area; distances and bearings are taken
// between the centres of the areas, on a sphere of the Earth's mean radius,
// which is as close as a locator's own size allows.

#include <optional>
#include <string>
#include <string_view>

namespace station {

// A locator as stored and shown: upper-case field and square letters,
// lower-case subsquare letters ("JO22", "FN42ax").
class Locator {
 public:
  // The locator `text` names, in any letter case and with blanks around it;
  // nothing when it is not a 4- or 6-character locator.
  static std::optional<Locator> parse(std::string_view text);

  const std::string &text() const { return text_; }
  // The centre of the area, in degrees (north and east positive).
  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }

  friend bool operator==(const Locator &a, const Locator &b) { return a.text_ == b.text_; }

 private:
  Locator(std::string text, double latitude, double longitude)
      : text_(std::move(text)), latitude_(latitude), longitude_(longitude) {}

  std::string text_;
  double latitude_;
  double longitude_;
};

// Great-circle distance between the centres, in kilometres.
double distanceKm(const Locator &from, const Locator &to);
// Initial great-circle bearing from `from` towards `to`, in degrees clockwise
// from true north, 0 ≤ bearing < 360; 0 between two places at one centre.
double bearingDegrees(const Locator &from, const Locator &to);

// Why `text` cannot be stored as the operator's own locator, in plain words;
// empty when it can. An empty text (no locator set) can be stored.
std::string locatorProblem(std::string_view text);

}  // namespace station
