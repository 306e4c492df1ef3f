// The source code of a message: atom codes, payload refusals, rendering of every
// kind and variant, normalisation, the message encoder's choices, and seeded
// random round trips and fuzzing of the payload decoder.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "varq_codec/common/varq_source_codec.h"

namespace varq {

// Readable failure messages.
void PrintTo(const compact_atom &a, std::ostream *os) {
  *os << "{kind " << static_cast<int>(a.kind) << ", variant " << a.variant << ", prefix "
      << a.prefix_599 << ", value " << a.value << ", value2 " << a.value2 << ", text \""
      << a.text.trimmed() << "\"}";
}

namespace {

// ---------------------------------------------------------------------------
// Helpers.

compact_atom atom(AtomKind kind, int variant = 0, int prefix = 0, int value = 0, int value2 = 0,
                  std::string_view text = {}) {
  return make_atom(kind, variant, prefix, value, value2, text);
}
compact_atom call(int variant, std::string_view c) {
  return atom(AtomKind::call_phrase, variant, 0, 0, 0, c);
}
compact_atom number(int variant, int prefix, int value) {
  return atom(AtomKind::number, variant, prefix, value);
}
compact_atom word(int variant, int prefix, std::string_view w) {
  return atom(AtomKind::word, variant, prefix, 0, 0, w);
}
// The class letter travels in text and the section number in value2. Exchange variant 0 instead
// keeps its word in text and leaves value2 at 0.
compact_atom section_exchange(int value, std::string_view letter, int section) {
  return atom(AtomKind::exchange, 1, 0, value, section, letter);
}
compact_atom phrase(int variant) { return atom(AtomKind::phrase, variant); }
compact_atom locator(int prefix, std::string_view loc) {
  return atom(AtomKind::locator, 0, prefix, 0, 0, loc);
}
compact_atom raw(std::string_view chars) { return atom(AtomKind::raw_chars, 0, 0, 0, 0, chars); }

/// The 34-character payload of a 32-bit code.
PayloadField payload_of(std::uint32_t code, int last_frame) {
  // Bits go out most significant first, so character k holds code bit 31 - k. The character at
  // index 32 is a fixed '0' and the one at index 33 is the last-frame flag.
  std::string bits;
  for (int i = 31; i >= 0; --i) bits += (code >> i) & 1 ? '1' : '0';
  bits += '0';
  bits += last_frame ? '1' : '0';
  return PayloadField(bits);
}

// A refusal becomes a visible string, so a failed comparison prints it and an empty optional is
// never dereferenced.
std::string rendered(const compact_atom &a) {
  const auto text = render_atom(a);
  return text ? std::string(text->trimmed()) : "<refused>";
}

/// Checks one payload end to end: it decodes, re-encodes to itself and renders.
compact_atom decoded_atom(const PayloadField &payload, int expected_last) {
  // The checks here are non-fatal because Google Test's ASSERT macros need a function returning
  // void. A payload that does not decode yields a default atom, which the caller then compares
  // with the one it expected.
  const auto decoded = decode_atom(payload);
  EXPECT_TRUE(decoded.has_value()) << payload.str();
  if (!decoded) return {};
  EXPECT_EQ(decoded->last_frame, expected_last) << payload.str();
  // Re-encoding must give the identical 34 characters. This catches a decoder that ignores stray
  // bits and so accepts two payloads for one atom.
  EXPECT_EQ(encode_atom(decoded->atom, decoded->last_frame), payload);
  EXPECT_TRUE(render_atom(decoded->atom).has_value()) << payload.str();
  return decoded->atom;
}

// ---------------------------------------------------------------------------
// Atom level.

TEST(AtomFormat, KnownAtomCodesAndTexts) {
  struct Case {
    compact_atom a;
    const char *text;
    std::uint32_t code;
  };
  // The codes are written out as literals so that a matching mistake in encoder and decoder cannot
  // cancel out. For "73" the code is variant 7 << 27, plus 73 << 10, plus the low bits 2:
  // 0x38000000 + 0x12400 + 2 = 0x38012402. The 599 prefix adds bit 31.
  const Case cases[] = {
      {call(0, "0A1BC"), "CQ 0A1BC CQ", 0x0E9F7B20},
      {call(1, "0A1BC"), "0A1BC", 0x0E9F7B24},
      {call(5, "0B2XYZ"), "TU NOW 0B2XYZ", 0x0ED86855},
      {number(7, 0, 73), "73", 0x38012402},
      {number(7, 1, 12345), "599 12345", 0xB8C0E402},
      {number(7, 1, 599), "599 599", 0xB8095C02},
      {word(3, 1, "MA"), "599 MA", 0x980C8806},
      {locator(0, "JO22"), "JO22", 0x144D6012},
      {locator(1, "JO22"), "599 JO22", 0x1C4D6012},
      {section_exchange(3, "A", 11), "3A EMA", 0x2181600A},
      {section_exchange(1, "D", 38), "1D NH", 0x20B4C00A},
      {phrase(11), "QSL TU", 0x01600012},
      {phrase(2), "AGN CALL", 0x00400012},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_atom(c.a, 1), payload_of(c.code, 1));
    // The same code with the flag cleared shows that the flag touches only the final character.
    EXPECT_EQ(encode_atom(c.a, 0), payload_of(c.code, 0));
    const auto decoded = decode_atom(payload_of(c.code, 1));
    // This one must be fatal, since the next lines dereference the result.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->atom, c.a);
    EXPECT_EQ(decoded->last_frame, 1);
    EXPECT_EQ(rendered(decoded->atom), c.text);
  }
}

// The variants the message encoder never chooses still travel and render.
TEST(AtomFormat, EveryKindAndVariantRendersAndRoundTrips) {
  // Number variants differ in their minimum width: 5 renders as "005" in variant 0, and 42 as
  // "0042" in variant 6, while a longer value such as 1234 in variant 0 is printed in full. In
  // serial_time, value2 counts minutes from midnight, so 605 is 10 * 60 + 5 and renders as "1005".
  const struct {
    compact_atom a;
    const char *text;
  } cases[] = {
      {call(2, "X0XX"), "TU X0XX CQ"},
      {call(3, "X0XX"), "X0XX TU"},
      {call(4, "X0XX"), "X0XX AGN?"},
      {number(0, 0, 5), "005"},
      {number(0, 0, 1234), "1234"},
      {number(1, 0, 7), "07"},
      {number(1, 0, 40), "40"},
      {number(2, 1, 90), "599 90"},
      {number(3, 0, 0), "0"},
      {number(4, 0, 131071), "131071"},
      {number(5, 0, 3), "03"},
      {number(5, 0, 100), "100"},
      {number(6, 0, 42), "0042"},
      {number(6, 1, 9999), "599 9999"},
      {word(0, 0, "0A"), "0A"},
      {word(4, 1, "ZZZ"), "599 ZZZ"},
      {word(2, 0, "100"), "100"},
      {atom(AtomKind::exchange, 0, 0, 5, 0, "MA"), "599 05 MA"},
      {atom(AtomKind::exchange, 0, 0, 40, 0, "1AB"), "599 40 1AB"},
      {section_exchange(32, "F", 86), "32F NB"},
      {section_exchange(3, "A", 1), "3A AB"},
      {atom(AtomKind::serial_time, 0, 0, 12, 605), "012 1005"},
      {atom(AtomKind::serial_time, 0, 1, 16383, 1439), "599 16383 2359"},
      {atom(AtomKind::serial_time, 0, 0, 0, 0), "000 0000"},
      {phrase(0), "AGN?"},
      {phrase(17), "OK?"},
      {locator(0, "AA00"), "AA00"},
      {locator(0, "RR99"), "RR99"},
      {raw("#?<> "), "#?<>"},
      {raw(" ;\"[_"), " ;\"[_"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto payload = encode_atom(c.a, 0);
    ASSERT_TRUE(payload.has_value());
    // Comparing with the original atom as well matters, because a payload could re-encode to
    // itself and still decode to different fields.
    EXPECT_EQ(decoded_atom(*payload, 0), c.a);
    EXPECT_EQ(rendered(c.a), c.text);
  }
}

// Most rows sit one step outside a limit, to pin the boundary itself: number 131072 is 2^17, one
// more than 17 bits hold, and minute 1440 is one past 23:59. A three-character word may not start
// with 0, because its base-36 value would then fall below 36 * 36 = 1296.
TEST(AtomFormat, EncodingRefusesOutOfRangeAtoms) {
  const struct {
    compact_atom a;
    const char *why;
  } cases[] = {
      {call(6, "0A1BC"), "call variant 6"},
      {call(-1, "0A1BC"), "negative variant"},
      {call(0, "Q0XX"), "not a compact callsign"},
      {number(8, 0, 1), "number variant 8"},
      {number(1, 0, 0), "variant 1 below 1"},
      {number(1, 0, 41), "variant 1 above 40"},
      {number(2, 0, 91), "variant 2 above 90"},
      {number(6, 0, 10000), "variant 6 above 9999"},
      {number(7, 0, 131072), "17-bit overflow"},
      {number(7, 2, 1), "prefix 2"},
      {number(7, 0, -1), "negative value"},
      {word(5, 0, "MA"), "word variant 5"},
      {word(3, 0, "M"), "one-character word"},
      {word(3, 0, "MAMA"), "four-character word"},
      {word(3, 0, "0AB"), "three characters starting with 0"},
      {word(3, 0, "M#"), "not base 36"},
      {atom(AtomKind::exchange, 0, 0, 41, 0, "MA"), "exchange value 41"},
      {atom(AtomKind::exchange, 2, 0, 3, 11, "A"), "exchange variant 2"},
      {section_exchange(33, "A", 11), "class value 33"},
      {section_exchange(3, "G", 11), "class letter G"},
      {section_exchange(3, "AB", 11), "two class letters"},
      {section_exchange(3, "A", 0), "section 0"},
      {section_exchange(3, "A", 87), "section 87"},
      {atom(AtomKind::serial_time, 0, 0, 16384, 0), "serial overflow"},
      {atom(AtomKind::serial_time, 0, 0, 1, 1440), "minute 1440"},
      {phrase(18), "phrase 18"},
      {locator(0, "SA00"), "bad locator"},
      {locator(2, "JO22"), "locator prefix 2"},
      {raw("ab"), "lower case raw"},
      {raw("ABCDEF"), "six raw characters"},
      {atom(static_cast<AtomKind>(8)), "kind 8"},
      {atom(static_cast<AtomKind>(-1)), "kind -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(encode_atom(c.a, 0).has_value());
  }
  // The atom is valid here, so the refusal can only come from a last-frame flag other than 0 or 1.
  EXPECT_FALSE(encode_atom(phrase(0), 2).has_value());
  // Rendering has to check ranges on its own, since it can be handed an atom that never went
  // through the encoder.
  EXPECT_FALSE(render_atom(atom(static_cast<AtomKind>(8))).has_value());
  EXPECT_FALSE(render_atom(call(6, "0A1BC")).has_value());
  EXPECT_FALSE(render_atom(section_exchange(3, "A", 87)).has_value());
  EXPECT_FALSE(render_atom(atom(AtomKind::serial_time, 0, 0, 1, 1440)).has_value());
}

TEST(AtomFormat, DecodingRefusesMalformedPayloads) {
  const std::string good = payload_of(0x00400012, 0).str();  // phrase 2
  // Proves that the base payload is accepted, so each refusal below is due to the single change
  // made to it.
  ASSERT_TRUE(decode_atom(PayloadField(good)).has_value());

  std::vector<std::pair<std::string, const char *>> cases;
  // Returns a copy with one character replaced; good itself stays intact for the next case.
  auto with = [&](std::size_t i, char c) {
    std::string p = good;
    p[i] = c;
    return p;
  };
  cases.emplace_back(with(32, '1'), "bit 33 set");
  cases.emplace_back(with(5, '2'), "a '2'");
  cases.emplace_back(with(0, ' '), "a blank");
  cases.emplace_back(with(33, 'x'), "a letter as the flag");
  cases.emplace_back(good.substr(0, 33), "33 characters");
  // These are well-formed bit strings whose fields hold values that the encoder never produces.
  // Structured codes have low bits 10 and a secondary tag in bits 4-2, so 5 << 2 on top of 2
  // selects the unused tag 101. Locator number 32400 is the first past RR99, as 18 * 18 * 100
  // locators are numbered from 0.
  const struct {
    std::uint32_t code;
    const char *why;
  } codes[] = {
      {0x00000000, "all-zero code"},
      {0x00000002 | (5u << 2), "secondary tag 101"},
      {0x00400012 | (6u << 2), "secondary tag 110"},
      {0x00000002 | (7u << 2), "secondary tag 111"},
      {(kFirstCallsignNumber - 1) * 16, "reserved callsign number"},
      {(kFirstCallsignNumber)*16, "callsign number unpacking too short"},
      {0x0E9F7B24 | 0x9, "call variant 4 + 2*4: tag 01 with sub 10"},
      {0x38012402 | (1u << 5), "number bits 9-5 set"},
      {0x40012402, "number variant bit 30"},
      {(1u << 27) | 2, "number variant 1 value 0"},
      {(5u << 27) | (36u << 10) | 6, "word variant 5"},
      {(1u << 26) | (1295u << 10) | 6, "three-character word below 1296"},
      {(1u << 23) | (1296u << 6) | 10, "two-character word above 1295"},
      {0x2181600A | (1u << 5), "exchange bit 5"},
      {0x2181600A | (1u << 6), "exchange variant 1 bits 12-6"},
      {(2u << 29) | (3u << 23) | 10, "exchange variant 2"},
      {(1u << 29) | (3u << 23) | (6u << 20) | (11u << 13) | 10, "class letter index 6"},
      {(1u << 29) | (3u << 23) | (87u << 13) | 10, "section 87"},
      {(1u << 29) | (0u << 23) | (11u << 13) | 10, "class value 0"},
      {(1u << 29) | (33u << 23) | (11u << 13) | 10, "class value 33"},
      {(1440u << 6) | 14, "minute 1440"},
      {(18u << 21) | 18, "phrase 18"},
      {0x01600012 | (1u << 10), "phrase bits 20-5"},
      {(1u << 28) | (32400u << 12) | 18, "locator number 32400"},
      {0x144D6012 | (1u << 5), "locator bits 11-5"},
      {(2u << 28) | 18, "bits 31-28 of 0010"},
  };
  // Both groups end up as strings in one list, so a single loop checks damaged characters and bad
  // field values alike.
  for (const auto &c : codes) cases.emplace_back(payload_of(c.code, 0).str(), c.why);
  for (const auto &[payload, why] : cases) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(decode_atom(PayloadField(payload)).has_value()) << payload;
  }
}

// Random payloads, biased towards the structured tags so that every kind is hit:
// nothing crashes, and whatever is accepted renders and re-encodes to itself.
TEST(AtomFormat, FuzzedPayloadsNeverCrashAndAcceptedOnesAreCanonical) {
  // A fixed seed makes a failure repeatable with the same standard library; the distributions may
  // give other values with a different one.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> any;
  std::array<int, 8> accepted_by_kind{};
  for (int i = 0; i < 200'000; ++i) {
    std::uint32_t code = any(rng);
    // Uniformly random codes would seldom have all their reserved bits at zero, so three of every
    // four rounds clear some bits to reach the sparse kinds more often.
    switch (i % 4) {
      case 0:
        break;  // anything
      case 1:
        code = (code & ~0x3u) | 2;
        break;  // structured tag
      case 2:
        // Clears bits 28-5 and keeps the secondary tag in bits 4-2 random, along with bits 31-29.
        // Kinds for which a zero value is legal are then accepted often.
        code = (code & ~0x1FFFFFE0u & ~0x3u) | 2;
        break;  // structured, zero middle
      case 3:
        // Keeps only bits 31-28, 22-21 and 4-2. With bit 28 clear that leaves phrase numbers 0 to
        // 3, and with bit 28 set it leaves a locator number whose low bits are zero.
        code = (code & 0xF07FFFFFu & ~0x1FFFE0u) | 2;
        break;  // phrase/locator-like
    }
    std::string text = payload_of(code, static_cast<int>(any(rng) & 1)).str();
    // Puts an arbitrary byte at one of the 34 positions. As 97 shares no factor with 4, the damage
    // falls on all four kinds of code in turn.
    if (i % 97 == 0) text[any(rng) % 34] = static_cast<char>(any(rng) & 0xFF);
    // Sets the character that has to be '0', so these rounds must end in a refusal.
    if (i % 89 == 0) text[32] = '1';
    const PayloadField payload(text);
    const auto decoded = decode_atom(payload);
    if (!decoded) continue;
    // A damaged payload that slipped through would fail here, because the encoder writes only '0'
    // and '1' and keeps index 32 at '0'.
    ASSERT_EQ(encode_atom(decoded->atom, decoded->last_frame), payload);
    ASSERT_TRUE(render_atom(decoded->atom).has_value()) << text;
    // The index stays inside the eight counters, since the encoder has just accepted this kind and
    // it refuses -1 and 8.
    ++accepted_by_kind[static_cast<std::size_t>(decoded->atom.kind)];
  }
  // Without this check the loop above would also pass if the decoder refused everything.
  for (std::size_t k = 0; k < accepted_by_kind.size(); ++k)
    EXPECT_GT(accepted_by_kind[k], 0) << "kind " << k;
}

// ---------------------------------------------------------------------------
// Alphabet and normalisation.

TEST(Normalisation, AlphabetCodesAndNormalisedTexts) {
  // The codes run from 0 to 63, so a character fits in six bits. The '\xE9' line covers a byte
  // that is negative where char is signed and must not be used as an index.
  EXPECT_EQ(alphabet_code('0'), 0);
  EXPECT_EQ(alphabet_code('Z'), 35);
  EXPECT_EQ(alphabet_code(' '), 36);
  EXPECT_EQ(alphabet_code('+'), 37);
  EXPECT_EQ(alphabet_code(';'), 63);
  EXPECT_EQ(alphabet_code('a'), -1);
  EXPECT_EQ(alphabet_code('~'), -1);
  EXPECT_EQ(alphabet_code('\xE9'), -1);

  // NUL and "~" count as blanks, runs of blanks shrink to one, and characters outside the
  // alphabet, the tab included, become "#". The explicit length 10 keeps the embedded NUL in the
  // string and also takes in the literal's closing NUL, which is trimmed away as a trailing blank.
  const struct {
    std::string in;
    const char *out;
  } cases[] = {
      {"  hello   world~", "HELLO WORLD"},
      {"cq 0a1bc cq", "CQ 0A1BC CQ"},
      {std::string("a\0b\tc\xE9~~d", 10), "A B#C# D"},
      {"~ ~", ""},
      {"@`^\\x", "####X"},
      {"+-./?!\"#$%,&*()_'=[]{}<>|:;", "+-./?!\"#$%,&*()_'=[]{}<>|:;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(normalise_message(MessageField(c.in)).trimmed(), c.out);
  }
}

// ---------------------------------------------------------------------------
// Message encoder.

TEST(MessageEncoder, ChoosesTheFewestAtomsWithTheStatedTieBreaks) {
  // A raw atom takes five characters wherever words end, so "CQ 0A1BC JO22" is cut in the middle
  // of the callsign. In "599 0A1BC" the nine characters would need two raw atoms, the same number
  // as the structured split, and the tie goes to the structured one.
  const struct {
    const char *text;
    std::vector<compact_atom> atoms;
  } cases[] = {
      {"CQ 0A1BC CQ", {call(0, "0A1BC")}},
      {"0A1BC", {call(1, "0A1BC")}},
      {"TU NOW 0B2XYZ", {call(5, "0B2XYZ")}},
      {"73", {number(7, 0, 73)}},
      {"599 12345", {number(7, 1, 12345)}},
      {"599 599", {number(7, 1, 599)}},
      {"599 MA", {word(3, 1, "MA")}},
      {"JO22", {locator(0, "JO22")}},
      {"599 JO22", {locator(1, "JO22")}},
      {"3A EMA", {section_exchange(3, "A", 11)}},
      {"1D NH", {section_exchange(1, "D", 38)}},
      {"QSL TU", {phrase(11)}},
      {"AGN CALL", {phrase(2)}},
      {"CQ 0A1BC JO22", {raw("CQ 0A"), raw("1BC J"), raw("O22")}},
      {"MA", {raw("MA")}},
      {"0A1BC 1D NH", {call(1, "0A1BC"), section_exchange(1, "D", 38)}},
      {"AGN CALL NR?", {phrase(2), phrase(3)}},
      {"HELLO WORLD", {raw("HELLO"), raw(" WORL"), raw("D")}},
      {"073", {raw("073")}},  // a number renders without its leading zero
      {"TU", {phrase(12)}},   // a phrase beats a raw atom of the same reach
      {"599 0A1BC", {number(7, 0, 599), call(1, "0A1BC")}},  // structured atoms beat raw ones
      {"QSL TU 73", {phrase(11), number(7, 0, 73)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    MessageField message(c.text);
    std::array<PayloadField, kMaxFrames> payloads;
    const int count = encode_message(message, payloads);
    // These texts are already in normal form, so encoding must leave them unchanged.
    EXPECT_EQ(message.trimmed(), c.text);
    ASSERT_EQ(count, static_cast<int>(c.atoms.size()));
    // decoded_atom also checks the flag, which must be 1 on the final payload and 0 on those
    // before it.
    for (int j = 0; j < count; ++j)
      EXPECT_EQ(decoded_atom(payloads[static_cast<std::size_t>(j)], j == count - 1 ? 1 : 0),
                c.atoms[static_cast<std::size_t>(j)])
          << "atom " << j;
    for (int j = count; j < kMaxFrames; ++j)
      EXPECT_TRUE(payloads[static_cast<std::size_t>(j)].blank());
  }
}

TEST(MessageEncoder, NormalisesInPlaceAndHandlesEmptyAndFullMessages) {
  std::array<PayloadField, kMaxFrames> payloads;
  payloads.fill(PayloadField("stale"));

  MessageField typed("  hello   world~");
  EXPECT_EQ(encode_message(typed, payloads), 3);
  EXPECT_EQ(typed.trimmed(), "HELLO WORLD");

  MessageField empty("  ~ ~  ");
  // Filled again because the previous call wrote to the array. Only with old content in place do
  // the blank checks below show that the encoder clears entries it does not use.
  payloads.fill(PayloadField("stale"));
  EXPECT_EQ(encode_message(empty, payloads), 0);
  EXPECT_TRUE(empty.blank());
  for (const auto &p : payloads) EXPECT_TRUE(p.blank());

  // 40 single letters and 39 blanks: nothing but raw characters fits.
  std::string letters;
  // The text has 40 + 39 = 79 characters, and 79 / 5 rounded up is 16, so all frames are needed.
  // The letters start again at A after Z.
  for (int i = 0; i < 40; ++i)
    letters += std::string(i ? " " : "") + static_cast<char>('A' + i % 26);
  MessageField full(letters);
  ASSERT_EQ(encode_message(full, payloads), kMaxFrames);
  for (int j = 0; j < kMaxFrames; ++j) {
    const auto decoded = decode_atom(payloads[static_cast<std::size_t>(j)]);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->atom.kind, AtomKind::raw_chars);
    EXPECT_EQ(decoded->last_frame, j == kMaxFrames - 1 ? 1 : 0) << j;
  }
}

// Seeded random messages built from the pieces operators type. For each: the
// payloads decode, re-encode to themselves, carry the flag only on the last one,
// and their texts put back together give the normalised message.
class RandomMessages {
 public:
  explicit RandomMessages(unsigned seed) : rng_(seed) {}

  std::string next() {
    std::string text;
    const int pieces = pick(1, 12);
    // The length is tested before a piece is added, so a text can end up longer than the 80-column
    // field and exercise overlong input too.
    for (int i = 0; i < pieces && text.size() < 90; ++i) {
      text += piece();
      // About one gap in ten is doubled, which gives the normaliser runs of blanks to shrink.
      text += pick(0, 9) == 0 ? "  " : " ";
    }
    return text;
  }

  // Both bounds are inclusive, so a table of n entries is indexed with pick(0, n - 1).
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  char from(std::string_view set) {
    return set[static_cast<std::size_t>(pick(0, static_cast<int>(set.size()) - 1))];
  }

  // Builds one letter, or a letter or digit followed by a letter, then a digit and one to three
  // letters: 3 to 6 characters such as "A1B" or "0A1BC". Q is left out of the letters.
  std::string callsign() {
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
    constexpr std::string_view digits = "0123456789";
    std::string c;
    if (pick(0, 1))
      c += from(letters);
    else {
      c += pick(0, 1) ? from(digits) : from(letters);
      c += from(letters);
    }
    c += from(digits);
    for (int i = pick(1, 3); i > 0; --i) c += from(letters);
    return c;
  }

  std::string piece() {
    constexpr std::string_view az = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Twelve equally likely forms. Several deliberately miss the structured formats now and then,
    // so that the encoder has to fall back to other atoms.
    switch (pick(0, 11)) {
      case 0: {
        std::string s;
        for (int i = pick(1, 8); i > 0; --i)
          s += kVarqAlphabet[static_cast<std::size_t>(pick(0, 63))];
        return s;
      }
      case 1:
        return callsign();
      case 2: {
        const std::string c = callsign();
        const std::string forms[] = {"CQ " + c + " CQ", "TU " + c + " CQ", c + " TU", c + " AGN?",
                                     "TU NOW " + c};
        return forms[pick(0, 4)];
      }
      case 3:
        return std::string{from("ABCDEFGHIJKLMNOPQR"), from("ABCDEFGHIJKLMNOPQR"),
                           from("0123456789"), from("0123456789")};
      // G is not a valid class letter, so some of these cannot become an exchange atom. The
      // section index covers 86 entries, matching section numbers 1 to 86.
      case 4:
        return std::to_string(pick(1, 32)) + from("ABCDEFG") + " " +
               std::string(section_table[static_cast<std::size_t>(pick(0, 85))]);
      case 5:
        return std::string(phrase_table[static_cast<std::size_t>(pick(0, 17))]);
      case 6:
        // Values above 131071 do not fit the 17-bit number field and must be carried in some other
        // way.
        return "599 " + std::to_string(pick(0, 200'000));
      case 7:
        // The braces matter: with parentheses, std::string would take the first character as a
        // repeat count for the second.
        return "599 " + std::string{from(az), from("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")};
      case 8:
        return std::to_string(pick(0, 999'999));
      case 9: {
        std::string s = callsign();
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
      }
      // Pairs a character from outside the alphabet with a letter, so normalisation has to replace
      // it or turn it into a blank.
      case 10:
        return std::string{from("\t~\xE9\x01@`^\\"), from(az)};
      default:
        return "599 599";
    }
  }

  std::mt19937 rng_;
};

TEST(MessageEncoder, RandomMessagesRoundTrip) {
  RandomMessages messages(424242);
  for (int i = 0; i < 3000; ++i) {
    const std::string typed = messages.next();
    SCOPED_TRACE(typed);
    MessageField message(typed);
    std::array<PayloadField, kMaxFrames> payloads;
    const int count = encode_message(message, payloads);
    // The encoder normalises its argument in place, and the result must equal a separate
    // normalisation of the same typed text.
    ASSERT_EQ(message, normalise_message(MessageField(typed)));
    const std::size_t length = message.length();
    ASSERT_GE(count, 1);
    // Adding 4 before dividing rounds up: 11 characters allow at most 15 / 5 = 3 frames.
    ASSERT_LE(count, static_cast<int>((length + 4) / 5));  // never worse than raw characters

    std::string joined;
    for (int j = 0; j < count; ++j) {
      const compact_atom a =
          decoded_atom(payloads[static_cast<std::size_t>(j)], j == count - 1 ? 1 : 0);
      const auto text = render_atom(a);
      ASSERT_TRUE(text.has_value());
      // A raw atom stands for exactly five characters, blanks included, so it is joined untrimmed
      // and without a separator. Other atoms cover whole words, so the blank after them is put
      // back.
      if (a.kind == AtomKind::raw_chars)
        joined += text->view().substr(0, 5);
      else
        joined += std::string(text->trimmed()) + " ";
    }
    // A structured atom at the end leaves one blank too many and a raw one may carry padding,
    // hence the trimming on both sides. For example, "0A1BC " + "1D NH " compares equal to "0A1BC
    // 1D NH".
    ASSERT_EQ(MessageField(joined).trimmed(), message.trimmed());
  }
}

TEST(MessageEncoder, AnyEightyCharactersFitSixteenFrames) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> alpha(0, 63);
  for (int i = 0; i < 300; ++i) {
    std::string text(80, ' ');
    // Odd rounds use arbitrary bytes, including control characters and values above 127, and even
    // rounds use only alphabet characters, which normalisation has less reason to change.
    for (char &c : text)
      c = static_cast<char>(i % 2 ? byte(rng)
                                  : kVarqAlphabet[static_cast<std::size_t>(alpha(rng))]);
    MessageField message(text);
    std::array<PayloadField, kMaxFrames> payloads;
    const int count = encode_message(message, payloads);
    // The message has been normalised by now, so blank() tells whether anything was left to send.
    // Only then may the count be 0.
    ASSERT_GE(count, message.blank() ? 0 : 1);
    ASSERT_LE(count, kMaxFrames) << text;
  }
}

}  // namespace
}  // namespace varq
