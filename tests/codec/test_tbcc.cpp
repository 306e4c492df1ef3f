/*
 * Checks the tail-biting code on the sending side: the 12-bit CRC, the encoder that turns 34
 * information bits into 46 four-valued symbols, and the check that admits a code profile. Payloads
 * are written as strings of 0 and 1, converted to bits, and compared with fixed CRC values and
 * symbol strings. Profile tests start from the one accepted profile and alter copies of it, ending
 * with the encoder's fatal stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "varq_codec/common/tbcc.h"

namespace {

using varq::kTbccProfile1;
using varq::tbcc_profile;

// The text must hold at least 34 characters, since its length is not checked. Anything but '1'
// becomes 0.
varq::InformationBits bits_of(std::string_view text) {
  varq::InformationBits bits{};
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = text[i] == '1';
  return bits;
}

std::string digits(std::span<const int> symbols) {
  std::string s;
  for (const int v : symbols) s += static_cast<char>('0' + v);
  return s;
}

TEST(TbccCrc, CheckValueOfAsciiDigits) {
  // Each character goes in most significant bit first, 9 * 8 = 72 bits; the CRC depends on that
  // order.
  std::vector<uint8_t> bits;
  for (const char c : std::string_view("123456789"))
    for (int k = 7; k >= 0; --k) bits.push_back((static_cast<unsigned char>(c) >> k) & 1);
  ASSERT_EQ(bits.size(), 72u);
  EXPECT_EQ(varq::tbcc_crc12(bits), 0xF5B);
}

struct PayloadCase {
  const char *payload;
  uint16_t crc;
  const char *symbols;
};

TEST(TbccEncode, KnownPayloads) {
  const PayloadCase cases[] = {
      {"0000000000000000000000000000000000", 0x000,
       "0000000000000000000000000000000000000000000000"},
      {"0000111010011111011110110010000001", 0xAA4,
       "3130201132121222112103210301102102030013100232"},
      {"0100010011100101010101010110001101", 0xA69,
       "2323311103331220002310303011201011120221221220"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.payload);
    const auto bits = bits_of(c.payload);
    const auto block = varq::tbcc_append_crc(bits);
    uint16_t crc = 0;
    // The CRC follows the information bits, highest bit first, so shifting each one in from the
    // right rebuilds the number.
    for (int i = 0; i < varq::kCrcBits; ++i) crc = (crc << 1) | block[varq::kInformationBits + i];
    EXPECT_EQ(crc, c.crc);
    for (int i = 0; i < varq::kInformationBits; ++i) EXPECT_EQ(block[i], bits[i]);
    EXPECT_EQ(digits(varq::tbcc_encode(bits, kTbccProfile1)), c.symbols);
  }
}

TEST(TbccProfile, AcceptsProfileOneAndRefusesEveryChangedField) {
  EXPECT_TRUE(varq::tbcc_check_profile(kTbccProfile1));

  // A well-formed code of memory 10 is still not the code this program speaks.
  tbcc_profile memory10 = kTbccProfile1;
  memory10.memory = 10;
  memory10.constraint_length = 11;
  memory10.state_count = 1024;
  memory10.state_mask = 1023;
  memory10.register_mask = 2047;
  EXPECT_FALSE(varq::tbcc_check_profile(memory10));

  // Pointers to members let one loop alter each field in turn. A field added to the profile must
  // be listed here to be covered.
  int32_t tbcc_profile::*const fields[] = {
      &tbcc_profile::profile_id,  &tbcc_profile::memory,      &tbcc_profile::constraint_length,
      &tbcc_profile::state_count, &tbcc_profile::state_mask,  &tbcc_profile::register_mask,
      &tbcc_profile::generator_a, &tbcc_profile::generator_b, &tbcc_profile::crc_polynomial,
      &tbcc_profile::crc_top_bit, &tbcc_profile::crc_mask,    &tbcc_profile::information_bits,
      &tbcc_profile::crc_bits,    &tbcc_profile::block_bits};
  for (std::size_t f = 0; f < std::size(fields); ++f) {
    for (const int32_t delta : {1, -1}) {
      // A fresh copy each time, so exactly one field differs from the accepted profile.
      tbcc_profile changed = kTbccProfile1;
      changed.*fields[f] += delta;
      EXPECT_FALSE(varq::tbcc_check_profile(changed)) << "field " << f << " delta " << delta;
    }
  }
  tbcc_profile huge = kTbccProfile1;
  huge.memory = 40;  // must not shift past the width of the type
  EXPECT_FALSE(varq::tbcc_check_profile(huge));
}

TEST(TbccEncodeDeathTest, InvalidProfileStopsWithFixedMessage) {
  tbcc_profile bad = kTbccProfile1;
  bad.generator_a = 0;
  const auto bits = bits_of("0000111010011111011110110010000001");
  EXPECT_DEATH(varq::tbcc_encode(bits, bad), "unsupported VARQ TBCC code profile");
}

}  // namespace
