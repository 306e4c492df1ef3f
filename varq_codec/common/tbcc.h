#pragma once
// The frame code: a CRC-12 over the 34 payload bits, then a rate-1/2,
// constraint-length-10 tail-biting convolutional code over the 46-bit block.
// Each encoder step emits two code bits (a, b) that pick one of four tones
// through a Gray mapping, so one frame carries 46 payload symbols.
//
// Bit order: payload bit 1 is element 0; the CRC follows, most significant
// bit first. The shift register's bit 0 is the newest input bit.

#include <array>
#include <cstdint>
#include <span>

namespace varq {

inline constexpr int kInformationBits = 34;                     // payload bits per frame
inline constexpr int kCrcBits = 12;                             // CRC-12, polynomial 0x80F
inline constexpr int kBlockBits = kInformationBits + kCrcBits;  // = payload symbols per frame

/// Description of a convolutional code and its CRC. Only profile 1 is valid.
struct tbcc_profile {
  int32_t profile_id;         ///< number of the profile
  int32_t memory;             ///< shift-register stages, nu
  int32_t constraint_length;  ///< K = nu + 1
  int32_t state_count;        ///< 2^nu
  int32_t state_mask;         ///< 2^nu - 1
  int32_t register_mask;      ///< 2^K - 1
  int32_t generator_a;        ///< taps of the first code bit
  int32_t generator_b;        ///< taps of the second code bit
  int32_t crc_polynomial;     ///< CRC generator without its x^12 term
  int32_t crc_top_bit;        ///< 2^11
  int32_t crc_mask;           ///< 2^12 - 1
  int32_t information_bits;   ///< payload bits per frame
  int32_t crc_bits;           ///< CRC bits per frame
  int32_t block_bits;         ///< information + CRC bits
};

/// The one code the format uses: K = 10, generators 1167 and 1545 (octal), CRC 0x80F.
inline constexpr tbcc_profile kTbccProfile1{1,     9,     10,   512,  511, 1023, 01167,
                                            01545, 0x80F, 2048, 4095, 34,  12,   46};

using InformationBits = std::array<uint8_t, kInformationBits>;  ///< each 0 or 1
using BlockBits = std::array<uint8_t, kBlockBits>;              ///< each 0 or 1
using PayloadSymbols = std::array<int, kBlockBits>;             ///< each 0..3

/// True when `profile` describes the code this encoder and the list decoder implement.
bool tbcc_check_profile(const tbcc_profile &profile);

/// CRC-12 register after shifting in `bits` (each 0 or 1) from a zero start,
/// no reflection, no final inversion.
uint16_t tbcc_crc12(std::span<const uint8_t> bits);

/// The 46-bit block: the 34 information bits followed by their CRC, MSB first.
BlockBits tbcc_append_crc(std::span<const uint8_t, kInformationBits> bits);

/// Tone of a code-bit pair: 00 -> 0, 01 -> 1, 11 -> 2, 10 -> 3, so neighbouring
/// tones differ in one code bit.
constexpr int tone_for_code_bits(int a, int b) { return 2 * a + (a ^ b); }

/// The 46 payload symbols of 34 information bits. Stops the program on an
/// invalid profile.
PayloadSymbols tbcc_encode(std::span<const uint8_t, kInformationBits> bits,
                           const tbcc_profile &profile);

}  // namespace varq
