// Grid locators: what parses, where its centre is, and distances and bearings
// between known places. The expected figures are great-circle values worked
// out by hand (spherical law of cosines), not by the code under test.

#include <gtest/gtest.h>

#include "station/locator.h"

namespace {

using station::Locator;

TEST(Locator, ParsesFourAndSixCharactersInAnyCase) {
  struct Case {
    const char *typed;
    const char *shown;  // nullptr: not a locator
  };
  const Case cases[] = {
      {"JO22", "JO22"},     {"jo22", "JO22"},     {" FN42AX ", "FN42ax"}, {"fn42ax", "FN42ax"},
      {"AA00aa", "AA00aa"}, {"RR99xx", "RR99xx"}, {"SA00", nullptr},      {"AS00", nullptr},
      {"JO2", nullptr},     {"JO22a", nullptr},   {"JO22ya", nullptr},    {"JO22ay", nullptr},
      {"J022", nullptr},    {"JOA2", nullptr},    {"JO22ab00", nullptr},  {"", nullptr},
  };
  for (const Case &c : cases) {
    const auto locator = Locator::parse(c.typed);
    if (c.shown == nullptr) {
      EXPECT_FALSE(locator) << c.typed;
    } else {
      ASSERT_TRUE(locator) << c.typed;
      EXPECT_EQ(locator->text(), c.shown);
    }
  }
}

TEST(Locator, CentreIsTheMiddleOfItsArea) {
  const auto square = Locator::parse("JO22");
  ASSERT_TRUE(square);
  EXPECT_DOUBLE_EQ(square->longitude(), 5.0);
  EXPECT_DOUBLE_EQ(square->latitude(), 52.5);
  const auto subsquare = Locator::parse("FN42ax");
  ASSERT_TRUE(subsquare);
  EXPECT_NEAR(subsquare->longitude(), -71.0 - 23.0 / 24.0, 1e-9);
  EXPECT_NEAR(subsquare->latitude(), 42.0 + 23.5 / 24.0, 1e-9);
}

TEST(Locator, DistanceAndBearingOfKnownPairs) {
  struct Case {
    const char *from;
    const char *to;
    double km;
    double bearing;
  };
  const Case cases[] = {
      {"JO22", "JO22", 0.0, 0.0},       {"JJ00", "JJ01", 111.2, 0.0},  // one degree north
      {"JJ01", "JJ00", 111.2, 180.0},                                  // and back south
      {"JJ00", "JJ10", 222.4, 90.0},  // two degrees east, on the equator
      {"JO22", "FN42", 5545.0, 290.7},  {"FN42", "JO22", 5545.0, 50.6},
      {"FN42ax", "JO22", 5571.6, 50.6}, {"QF56", "JO22", 16587.4, 318.4},
  };
  for (const Case &c : cases) {
    const auto from = Locator::parse(c.from);
    const auto to = Locator::parse(c.to);
    ASSERT_TRUE(from && to) << c.from << " " << c.to;
    EXPECT_NEAR(station::distanceKm(*from, *to), c.km, 0.5) << c.from << " to " << c.to;
    EXPECT_NEAR(station::bearingDegrees(*from, *to), c.bearing, 0.1) << c.from << " to " << c.to;
  }
}

TEST(Locator, ProblemIsSaidForAnythingButALocatorOrNothing) {
  EXPECT_EQ(station::locatorProblem(""), "");
  EXPECT_EQ(station::locatorProblem("  "), "");
  EXPECT_EQ(station::locatorProblem("jo22ab"), "");
  EXPECT_NE(station::locatorProblem("JO2"), "");
  EXPECT_NE(station::locatorProblem("K1ABC"), "");
}

}  // namespace
