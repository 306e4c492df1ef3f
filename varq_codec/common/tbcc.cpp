/*
 * Encodes a frame's payload bits into channel tones. The profile is checked first, then a CRC is
 * appended to the payload, and the resulting block runs through a shift register whose two parity
 * sums select a tone at each step. The register is preloaded from the end of the block, so the CRC
 * must be complete before encoding starts.
 */
#include "varq_codec/common/tbcc.h"

#include <bit>

#include "varq_codec/common/fatal.h"

namespace varq {

namespace {

// Rejects zero and negative taps as well as taps beyond the register: with mask 1023, the value
// 1024 fails.
bool fits_mask(int32_t value, int32_t mask) { return value > 0 && (value & ~mask) == 0; }

int parity(uint32_t value) { return std::popcount(value) & 1; }

}  // namespace

bool tbcc_check_profile(const tbcc_profile &p) {
  // The bounds on memory come first so that the shifts after them stay within 32 bits.
  const bool shape = p.memory >= 1 && p.memory <= 20 && p.constraint_length == p.memory + 1 &&
                     p.state_count == (int32_t{1} << p.memory) &&
                     p.state_mask == p.state_count - 1 &&
                     p.register_mask == (int32_t{1} << p.constraint_length) - 1;
  if (!shape) return false;
  const bool generators =
      fits_mask(p.generator_a, p.register_mask) && fits_mask(p.generator_b, p.register_mask);
  const bool sizes = p.information_bits == kInformationBits && p.crc_bits == kCrcBits &&
                     p.block_bits == kBlockBits && p.crc_top_bit == 2048 && p.crc_mask == 4095 &&
                     p.crc_polynomial >= 1 && p.crc_polynomial <= 4095;
  // Only one code is implemented; a well-formed but different code is refused too.
  const bool known = p.profile_id == 1 && p.memory == 9 && p.register_mask == 1023 &&
                     p.generator_a == kTbccProfile1.generator_a &&
                     p.generator_b == kTbccProfile1.generator_b &&
                     p.crc_polynomial == kTbccProfile1.crc_polynomial;
  return generators && sizes && known;
}

uint16_t tbcc_crc12(std::span<const uint8_t> bits) {
  constexpr uint32_t kTop = 2048, kPoly = 0x80F, kMask = 4095;
  uint32_t q = 0;
  for (const uint8_t b : bits) {
    const uint32_t r = q ^ (b ? kTop : 0u);
    // A single 1 bit from a zero register gives r = 2048; shifting, applying kPoly and masking
    // leaves 0x80F. A run of zeros from the start leaves 0.
    q = ((r & kTop) ? ((r << 1) ^ kPoly) : (r << 1)) & kMask;
  }
  return static_cast<uint16_t>(q);
}

BlockBits tbcc_append_crc(std::span<const uint8_t, kInformationBits> bits) {
  BlockBits block{};
  // Any nonzero byte becomes 1, because the encoder ORs these values straight into its register.
  for (int i = 0; i < kInformationBits; ++i) block[i] = bits[i] ? 1 : 0;
  const uint16_t crc = tbcc_crc12(std::span<const uint8_t>(block.data(), kInformationBits));
  for (int i = 0; i < kCrcBits; ++i) block[kInformationBits + i] = (crc >> (kCrcBits - 1 - i)) & 1;
  return block;
}

PayloadSymbols tbcc_encode(std::span<const uint8_t, kInformationBits> bits,
                           const tbcc_profile &profile) {
  if (!tbcc_check_profile(profile)) fatal("unsupported VARQ TBCC code profile");
  const BlockBits block = tbcc_append_crc(bits);

  // Tail-biting: start in the state the last `memory` block bits leave behind,
  // so the encoder ends where it began and the code is a closed circle.
  uint32_t state = 0;
  // With memory 9 this loads block bits 37 to 45, the last of them in bit 0.
  for (int i = kBlockBits - profile.memory; i < kBlockBits; ++i) state = (state << 1) | block[i];

  const auto reg_mask = static_cast<uint32_t>(profile.register_mask);
  const auto state_mask = static_cast<uint32_t>(profile.state_mask);
  const auto gen_a = static_cast<uint32_t>(profile.generator_a);
  const auto gen_b = static_cast<uint32_t>(profile.generator_b);
  PayloadSymbols symbols{};
  for (int i = 0; i < kBlockBits; ++i) {
    // The register holds the nine previous bits plus the new one. From state 0, an input of 1
    // gives r = 1; both generators have their lowest tap set, so the code bits are 1 and 1 and the
    // tone is 2.
    const uint32_t r = ((state << 1) | block[i]) & reg_mask;
    symbols[i] = tone_for_code_bits(parity(r & gen_a), parity(r & gen_b));
    // Masking drops the oldest bit. After the final step the state again holds the last nine block
    // bits, equal to the starting state.
    state = r & state_mask;
  }
  return symbols;
}

}  // namespace varq
