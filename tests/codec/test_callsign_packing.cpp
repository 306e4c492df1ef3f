// Callsign and locator packing: known numbers, refusals, the reserved range,
// and exhaustive round trips over the locator space and a sweep of callsign numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "varq_codec/common/callsign_packing.h"

namespace varq {
namespace {

TEST(CallsignPacking, KnownCallsignNumbersRoundTrip) {
  struct Case {
    const char *call;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"0A1BC", 15'333'298},    // two-character prefix, digit first
      {"X0XX", 12'771'430},     // one-letter prefix: f1 blank
      {"XX0XXX", 253'691'374},  // longest shape
      {"0X0XX", 19'857'310},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_TRUE(is_compact_callsign(CallsignField(c.call)));
    EXPECT_EQ(pack_callsign(CallsignField(c.call)), c.number);
    const auto back = unpack_callsign(c.number);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->trimmed(), c.call);
  }
}

TEST(CallsignPacking, RefusesCallsignsWithoutTheCompactShape) {
  for (const char *call : {"Q0XX", "0A1BC/P", "X0XXXX", "0A12BC", "0A1", "11A", "123AB", "", "A1",
                           "0A1 BC", " X0XX", "x0xx", "AB1CDEF", "ABC1D"}) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(is_compact_callsign(CallsignField(call)));
    EXPECT_FALSE(pack_callsign(CallsignField(call)).has_value());
  }
}

TEST(CallsignPacking, ReservedAndBoundaryNumbers) {
  EXPECT_FALSE(unpack_callsign(kFirstCallsignNumber - 1).has_value());
  EXPECT_FALSE(unpack_callsign(0).has_value());
  EXPECT_FALSE(unpack_callsign(kFirstCallsignNumber).has_value());  // unpacks to "00": too short
  EXPECT_FALSE(unpack_callsign(kLastCallsignNumber + 1).has_value());

  const auto top = unpack_callsign(kLastCallsignNumber);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->trimmed(), "ZZ9ZZZ");
  EXPECT_TRUE(is_compact_callsign(*top));
}

// Every number that unpacks gives a callsign that packs back to the same number,
// and a number that is refused never yields text.
TEST(CallsignPacking, UnpackedNumbersPackBack) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> any(kFirstCallsignNumber, kLastCallsignNumber);
  int accepted = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::uint32_t n = any(rng);
    const auto call = unpack_callsign(n);
    if (!call) continue;
    ++accepted;
    ASSERT_EQ(pack_callsign(*call), n) << call->str();
    // Only a leading Q passes the shape test on unpacking but not qualification.
    ASSERT_EQ(is_compact_callsign(*call), call->trimmed().front() != 'Q') << call->str();
  }
  EXPECT_GT(accepted, 1000);
}

TEST(LocatorPacking, KnownNumbersAndRefusals) {
  struct Case {
    const char *locator;
    int number;
  };
  for (const Case &c : {Case{"JO22", 17'622}, Case{"AA00", 0}, Case{"RR99", 32'399}}) {
    SCOPED_TRACE(c.locator);
    EXPECT_EQ(pack_locator(CallsignField(c.locator)), c.number);
    EXPECT_EQ(unpack_locator(c.number).trimmed(), c.locator);
  }
  for (const char *bad : {"SA00", "JO2", "JO222", "jo22", "AS00", "J022", "JOA2", "", " JO22"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(pack_locator(CallsignField(bad)).has_value());
  }
  EXPECT_TRUE(unpack_locator(kLocatorCount).blank());
  EXPECT_TRUE(unpack_locator(-1).blank());
}

TEST(LocatorPacking, EveryNumberRoundTrips) {
  for (int n = 0; n < kLocatorCount; ++n) {
    const CallsignField loc = unpack_locator(n);
    ASSERT_EQ(loc.length(), 4u) << n;
    ASSERT_EQ(pack_locator(loc), n) << loc.str();
  }
}

}  // namespace
}  // namespace varq
