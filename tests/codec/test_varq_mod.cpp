// Frame bits to text: fragments at their columns, raw blanks as "~", the
// separator and completion flags, and the limits on the number of frames.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/atom_frames.h"
#include "varq_codec/receive/varq_mod.h"

namespace {

using namespace test_frames;

// Runs each row's frames through frame_bits_to_text and compares the resulting text and three
// flags with the row's expectations. The frames are built with the test_frames helpers, and the
// printer makes a failing row show its name instead of its bytes. The rows also fix how the flags
// interact: an invalid frame clears both ok and complete, but does not stop later frames from
// being written.
struct TextCase {
  const char *name;
  std::vector<varq::PayloadField> frames;
  std::string text;  // the whole 80-column field, trailing blanks trimmed
  bool separator;
  bool complete;
  bool ok;
};
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

// The sixteen leading frames carry no last flag, so whatever is in more lies past the limit, where
// neither its text nor its flag may have an effect.
std::vector<varq::PayloadField> sixteen_raw_then(std::vector<varq::PayloadField> more) {
  std::vector<varq::PayloadField> frames(16, raw("ABCDE"));
  frames.insert(frames.end(), more.begin(), more.end());
  return frames;
}

std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

class FrameBitsToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FrameBitsToText, GivesTextAndFlags) {
  const TextCase &c = GetParam();
  const varq::FrameText out = varq::frame_bits_to_text(c.frames);
  // Raw blanks come out as "~", so they survive the trimming and stay part of the comparison.
  EXPECT_EQ(std::string(out.text.trimmed()), c.text);
  EXPECT_EQ(out.separator, c.separator);
  EXPECT_EQ(out.complete, c.complete);
  EXPECT_EQ(out.ok, c.ok);
}

// In the last row the number and its separator take 10 columns and fourteen raw atoms take 70,
// which fills all 80. The sixteenth frame's text is dropped, yet its flag still makes the row
// complete.
const TextCase kTextCases[] = {
    {"RawHiWithThreeBlanks", {raw("HI   ", true)}, "HI~~~", false, true, true},
    {"RawNotLastIsIncomplete", {raw("HI   ")}, "HI~~~", false, false, true},
    {"StructuredGetsSeparator", {call("0A1BC")}, "0A1BC", true, false, true},
    {"StructuredThenRawOneBlankBetween",
     {call("0A1BC"), raw(" HI  ", true)},
     "0A1BC ~HI~~",
     false,
     true,
     true},
    {"RawThenStructuredNoBlank",
     {raw("AB CD"), locator("JO22", true)},
     "AB~CDJO22",
     true,
     true,
     true},
    {"PrefixRendered",
     {number(12345, false, true), locator("JO22", true)},
     "599 12345 JO22",
     true,
     true,
     true},
    {"NoFrames", {}, "", false, false, false},
    {"InvalidFrameWritesNothingAndFails",
     {raw("ABCDE"), invalid(), raw("FGHIJ", true)},
     "ABCDEFGHIJ",
     false,
     false,
     false},
    {"InvalidLastFrameFails", {raw("ABCDE", true), invalid()}, "ABCDE", false, false, false},
    {"SixteenRawFillAllColumns", std::vector<varq::PayloadField>(16, raw("ABCDE", true)),
     repeat("ABCDE", 16), false, true, true},
    {"SeventeenFramesOnlySixteenConvertedNotOk", sixteen_raw_then({raw("ZZZZZ", true)}),
     repeat("ABCDE", 16), false, false, false},
    {"TextPastColumnEightyDropped",
     {number(12345, false, true), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"),
      raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"),
      raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("ABCDE"), raw("XYZ  ", true)},
     "599 12345 " + repeat("ABCDE", 14),
     false,
     true,
     true},
};

// Google Test puts these strings into the test names, so a new row needs a unique name made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrameBitsToText, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
