/*
 * Turns a typed grid locator into the centre of the area it names, and measures distance and
 * bearing between two such centres. parse is the one way in: it trims, checks and normalises the
 * text, so the two spherical functions take their coordinates unchecked. A Locator holds degrees;
 * radians exist only inside those functions. locatorProblem asks parse for its verdict, so the two
 * cannot disagree on non-blank text.
 */
#include "station/locator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace station {
namespace {

constexpr double kEarthRadiusKm = 6371.0;  // mean radius

// Sizes of one step of each pair, in degrees of longitude and latitude.
constexpr double kFieldLongitude = 20.0;
constexpr double kFieldLatitude = 10.0;
constexpr double kSquareLongitude = 2.0;
constexpr double kSquareLatitude = 1.0;
constexpr double kSubsquareLongitude = 2.0 / 24.0;
constexpr double kSubsquareLatitude = 1.0 / 24.0;

constexpr int kFields = 18;      // A..R
constexpr int kSquares = 10;     // 0..9
constexpr int kSubsquares = 24;  // A..X

// The index of `c` in a pair that counts `count` steps from `first`; -1 when
// it is not one of them.
int pairIndex(char c, char first, int count) {
  const int index = c - first;
  return index >= 0 && index < count ? index : -1;
}

std::string_view trimmed(std::string_view text) {
  // The cast matters: isspace is undefined for a negative char, which a non-ASCII byte can be.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

std::optional<Locator> Locator::parse(std::string_view text) {
  text = trimmed(text);
  // The size is settled first, so the fixed indexes below stay in bounds.
  if (text.size() != 4 && text.size() != 6) return std::nullopt;
  const int fieldLon = pairIndex(upper(text[0]), 'A', kFields);
  const int fieldLat = pairIndex(upper(text[1]), 'A', kFields);
  const int squareLon = pairIndex(text[2], '0', kSquares);
  const int squareLat = pairIndex(text[3], '0', kSquares);
  if (fieldLon < 0 || fieldLat < 0 || squareLon < 0 || squareLat < 0) return std::nullopt;

  // Equality compares this text, so fixing the letter case here makes jo22 and JO22 equal.
  std::string canonical{upper(text[0]), upper(text[1]), text[2], text[3]};
  // South-west corner of the square, counted from 180° west and 90° south: JO22 has indexes 9, 14,
  // 2 and 2, giving longitude -180 + 180 + 4 = 4 and latitude -90 + 140 + 2 = 52.
  double longitude = -180.0 + fieldLon * kFieldLongitude + squareLon * kSquareLongitude;
  double latitude = -90.0 + fieldLat * kFieldLatitude + squareLat * kSquareLatitude;
  if (text.size() == 6) {
    const int subLon = pairIndex(upper(text[4]), 'A', kSubsquares);
    const int subLat = pairIndex(upper(text[5]), 'A', kSubsquares);
    if (subLon < 0 || subLat < 0) return std::nullopt;
    canonical += lower(text[4]);
    canonical += lower(text[5]);
    // The half step moves from corner to centre: in FN42ax, x is 23, so the latitude is 42 +
    // 23.5/24, about 42.979.
    longitude += (subLon + 0.5) * kSubsquareLongitude;
    latitude += (subLat + 0.5) * kSubsquareLatitude;
  } else {
    // With no subsquare the centre is the square's own: JO22 ends at longitude 5, latitude 52.5.
    longitude += kSquareLongitude / 2;
    latitude += kSquareLatitude / 2;
  }
  return Locator(std::move(canonical), latitude, longitude);
}

double distanceKm(const Locator &from, const Locator &to) {
  // Haversine: well conditioned for short distances, where the cosine law is not.
  const double lat1 = radians(from.latitude());
  const double lat2 = radians(to.latitude());
  const double dLat = lat2 - lat1;
  const double dLon = radians(to.longitude() - from.longitude());
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift h just above 1 for nearly opposite points, where asin would return NaN.
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

double bearingDegrees(const Locator &from, const Locator &to) {
  const double lat1 = radians(from.latitude());
  const double lat2 = radians(to.latitude());
  const double dLon = radians(to.longitude() - from.longitude());
  const double y = std::sin(dLon) * std::cos(lat2);
  const double x =
      std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  if (x == 0 && y == 0) return 0;
  // atan2 gives -180 to 180; adding a full turn and taking the remainder maps -90 to 270 and
  // leaves 90 as it is.
  const double bearing = std::fmod(degrees(std::atan2(y, x)) + 360.0, 360.0);
  return bearing >= 360.0 ? 0.0 : bearing;
}

std::string locatorProblem(std::string_view text) {
  // Blank text has to be caught before parse, which rejects it.
  if (trimmed(text).empty()) return {};
  if (Locator::parse(text)) return {};
  return "A locator is two letters A to R, two digits and optionally two letters A to X, such as "
         "JO22 or FN42ax.";
}

}  // namespace station
