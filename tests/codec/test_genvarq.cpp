/*
 * Checks that payloads of 34 binary digits become frames of 59 tones, each opening with the same
 * 13-tone sync. Some cases hand payloads straight to genvarq, others start from typed text, which
 * encode_to_tones also normalises in place. Both calls return the number of tones written. Where
 * the end of the output matters, the buffer is first filled with -1, a value no tone takes, so an
 * untouched position can be recognised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::kFrameSymbols;
using varq::kSyncSymbols;
using varq::PayloadField;
using varq::ToneBuffer;

constexpr const char *kCqPayload = "0000111010011111011110110010000001";     // "CQ 0A1BC CQ", last
constexpr const char *kHelloPayload = "0100010011100101010101010110001101";  // "HELLO", last

// An unwritten -1 becomes '/', the character before '0', so it can never match an expected tone
// string.
std::string digits(const ToneBuffer &tones, int begin, int count) {
  std::string s;
  for (int i = begin; i < begin + count; ++i) s += static_cast<char>('0' + tones[i]);
  return s;
}

const std::string kSync = "0223003213120";

TEST(Genvarq, OneFramePayloadsGiveTheirToneStrings) {
  const struct {
    const char *payload;
    const char *tones;
  } cases[] = {
      {kCqPayload, "02230032131203130201132121222112103210301102102030013100232"},
      {kHelloPayload, "02230032131202323311103331220002310303011201011120221221220"},
  };
  for (const auto &c : cases) {
    ToneBuffer tones{};
    const PayloadField payload(c.payload);
    ASSERT_EQ(varq::genvarq(std::span(&payload, 1), tones), kFrameSymbols);
    EXPECT_EQ(digits(tones, 0, kFrameSymbols), c.tones) << c.payload;
  }
}

TEST(Genvarq, FramesFollowBackToBackEachWithTheSyncFirst) {
  const std::vector<PayloadField> payloads{PayloadField(kCqPayload), PayloadField(kHelloPayload),
                                           PayloadField(kCqPayload)};
  ToneBuffer tones;
  tones.fill(-1);
  ASSERT_EQ(varq::genvarq(payloads, tones), 3 * kFrameSymbols);
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(digits(tones, f * kFrameSymbols, kSyncSymbols), kSync) << "frame " << f;
    // Encoding the same payload alone must give the same tones, which shows that a frame does not
    // depend on its position or its neighbours.
    ToneBuffer alone{};
    varq::genvarq(std::span(&payloads[f], 1), alone);
    EXPECT_EQ(digits(tones, f * kFrameSymbols, kFrameSymbols), digits(alone, 0, kFrameSymbols));
  }
  EXPECT_EQ(tones[3 * kFrameSymbols], -1) << "nothing written past the last frame";
}

TEST(Genvarq, SixteenFramesFillTheWholeToneBuffer) {
  std::vector<PayloadField> payloads;
  for (int f = 0; f < varq::kMaxFrames; ++f) {
    std::string bits(34, '0');
    // The pattern shifts with f so that neighbouring frames differ: frame 0 repeats 10100 and
    // frame 1 repeats 01010.
    for (int i = 0; i < 34; ++i) bits[i] = ((f * 7 + i * 3) % 5 < 2) ? '1' : '0';
    payloads.emplace_back(bits);
  }
  ToneBuffer tones;
  tones.fill(-1);
  // Every position must hold a tone from 0 to 3, so a gap left at -1 fails even if the returned
  // count is right.
  EXPECT_EQ(varq::genvarq(payloads, tones), varq::kToneBufferSize);
  EXPECT_TRUE(std::all_of(tones.begin(), tones.end(), [](int t) { return t >= 0 && t <= 3; }));
}

TEST(Genvarq, NoPayloadsNoSymbols) {
  ToneBuffer tones{};
  EXPECT_EQ(varq::genvarq({}, tones), 0);
}

TEST(EncodeToTones, MessagesBecomeFramesOfTones) {
  const struct {
    const char *typed;
    const char *normalised;
    const char *tones;  // nullptr: only the length and the sync positions are pinned
    int nsym;
  } cases[] = {
      {"CQ 0A1BC CQ", "CQ 0A1BC CQ", "02230032131203130201132121222112103210301102102030013100232",
       59},
      {"HELLO", "HELLO", "02230032131202323311103331220002310303011201011120221221220", 59},
      {"HELLO WORLD", "HELLO WORLD", nullptr, 177},
      {"  hello   world ", "HELLO WORLD", nullptr, 177},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh field is needed for each case because the call rewrites it: extra blanks go and
    // letters become capitals.
    varq::MessageField message(c.typed);
    ToneBuffer tones;
    tones.fill(-1);
    ASSERT_EQ(varq::encode_to_tones(message, tones), c.nsym);
    EXPECT_EQ(message.trimmed(), c.normalised);
    if (c.tones) {
      EXPECT_EQ(digits(tones, 0, c.nsym), c.tones);
    }
    for (int start = 0; start < c.nsym; start += kFrameSymbols)
      EXPECT_EQ(digits(tones, start, kSyncSymbols), kSync) << "frame at " << start;
    // The tone after the last frame must be untouched; for 177 tones, three frames of 59, that is
    // index 177.
    EXPECT_EQ(tones[c.nsym], -1);
  }
}

TEST(EncodeToTones, NothingToSendGivesNoSymbols) {
  for (const char *typed : {"", "        "}) {
    varq::MessageField message(typed);
    ToneBuffer tones{};
    EXPECT_EQ(varq::encode_to_tones(message, tones), 0) << '"' << typed << '"';
  }
}

TEST(GenvarqDeathTest, MoreThanSixteenFramesStops) {
  // One payload over the limit would not fit in the tone buffer, which sixteen frames fill
  // exactly, so the call has to end the process.
  const std::vector<PayloadField> payloads(varq::kMaxFrames + 1, PayloadField(kCqPayload));
  ToneBuffer tones{};
  EXPECT_DEATH(varq::genvarq(payloads, tones), "too many VARQ frames");
}

}  // namespace
