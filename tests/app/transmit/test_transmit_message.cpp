/*
 * Checks that one call turns a typed line into its normalised text and the audio for it. Each test
 * calls buildTransmitMessage afresh and looks at the ok flag, the text and the number or values of
 * the samples, so nothing passes from one test to the next. Lengths are checked against a frame of
 * 90 624 samples at 48 kHz, and levels in slices of one tone period. The 12 kHz output is judged
 * against the 48 kHz output of the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/transmit/transmit_message.h"

namespace {

constexpr float kBase = 1500.0f;
constexpr qsizetype kFrameSamples = 59 * 1536;  // 90 624

struct BuildCase {
  QString typed;
  QString text;
  qsizetype frames;
};

// Lower case is raised, a run of spaces shrinks to one, and a tab or an unsupported character such
// as "~" becomes a single "#".
TEST(BuildTransmitMessage, TypedLinesBecomeTheirNormalisedTextAndAudio) {
  const BuildCase cases[] = {
      {"cq 0a1bc cq", "CQ 0A1BC CQ", 1},
      {"Hello  world", "HELLO WORLD", 3},
      {"~", "#", 1},
      {QString::fromUtf8("caf\u00e9"), "CAF#", 1},
      {"R\t-15", "R#-15", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const TransmitMessage m = buildTransmitMessage(c.typed, kBase);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.samples.size(), c.frames * kFrameSamples);
  }
}

TEST(BuildTransmitMessage, AudioStartsAtZeroAndRampsAtBothEnds) {
  const TransmitMessage m = buildTransmitMessage("cq 0a1bc cq", kBase);
  ASSERT_EQ(m.samples.size(), kFrameSamples);
  EXPECT_EQ(m.samples.front(), 0);
  const auto peak = [&](qsizetype begin, qsizetype count) {
    int p = 0;
    for (qsizetype i = begin; i < begin + count; ++i) p = std::max(p, std::abs(m.samples[i]));
    return p;
  };
  // A 1500 Hz tone repeats every 32 samples; look at the envelope in such slices.
  EXPECT_LT(peak(0, 32), 2100);
  EXPECT_GT(peak(160, 32), 30000);
  // Full level is required from sample 192, six tone periods in, until 192 samples before the end;
  // the slice at 160 may still fall a little short.
  EXPECT_GT(peak(192, 32), 32700);
  EXPECT_GT(peak(kFrameSamples - 192 - 32, 32), 32700);
  EXPECT_LT(peak(kFrameSamples - 32, 32), 2100);
  EXPECT_EQ(peak(0, kFrameSamples), 32767);
}

TEST(BuildTransmitMessage, LongLinesAreCutTo80Characters) {
  // Thirteen groups of six fill 78 characters, so the cut at 80 falls after "AB" and drops five
  // characters.
  const QString line = QString("ABCDE ").repeated(15).left(85);  // 85 characters
  ASSERT_EQ(line.size(), 85);
  const TransmitMessage m = buildTransmitMessage(line, kBase);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.text, line.left(80).trimmed());
  EXPECT_LE(m.samples.size(), 16 * kFrameSamples);

  // Anything beyond the 80th character is ignored, whatever it is.
  const TransmitMessage extended = buildTransmitMessage(line.left(80) + "ZZZZZZZZZZ", kBase);
  EXPECT_EQ(extended.text, m.text);
  EXPECT_EQ(extended.samples, m.samples);
}

TEST(BuildTransmitMessage, OddCharactersNeverCrash) {
  const QString cases[] = {
      QString::fromUtf8("\U0001F600 hi"),            // emoji: a surrogate pair
      QString(QChar(0)) + "AB" + QChar(0),           // NUL characters
      QString::fromUtf8("\U0001F600").repeated(50),  // cut inside a surrogate pair
      QString("\t\t"),
  };
  // Tabs alone make a valid message, unlike a line of spaces.
  for (const QString &typed : cases) {
    const TransmitMessage m = buildTransmitMessage(typed, kBase);
    ASSERT_TRUE(m.ok);
    EXPECT_FALSE(m.text.isEmpty());
    EXPECT_TRUE(std::all_of(m.text.begin(), m.text.end(), [](QChar c) {
      return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    })) << m.text.toStdString();
    EXPECT_LE(m.text.size(), 80);
    EXPECT_EQ(m.samples.size() % kFrameSamples, 0);
  }
  // The emoji is two UTF-16 units, and each is replaced on its own.
  EXPECT_EQ(buildTransmitMessage(QString::fromUtf8("\U0001F600 hi"), kBase).text, "## HI");
}

TEST(BuildTransmitMessage, EmptyOrBlankLinesProduceNothing) {
  // The 100 spaces reach past the 80-character cut and still count as blank.
  for (const QString &typed : {QString(), QString("   "), QString(" ").repeated(100)}) {
    const TransmitMessage m = buildTransmitMessage(typed, kBase);
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(m.text.isEmpty());
    EXPECT_TRUE(m.samples.isEmpty());
  }
}

TEST(BuildTransmitMessage, TwelveKilohertzCopyKeepsTheSymbolDuration) {
  const TransmitMessage m48 = buildTransmitMessage("HELLO", kBase);
  const TransmitMessage m12 = buildTransmitMessage("HELLO", kBase, kTransmitAudio12k);
  ASSERT_TRUE(m12.ok);
  EXPECT_EQ(m12.text, m48.text);
  // A symbol has 384 samples instead of 1536, so a frame has 22 656.
  ASSERT_EQ(m12.samples.size() * 4, m48.samples.size());
  // Same waveform sampled four times less often: every fourth 48 kHz sample
  // matches its 12 kHz counterpart to within the small phase offset that the
  // coarser sampling of the frequency pulse leaves.
  int worst = 0;
  for (qsizetype i = 0; i < m12.samples.size(); ++i)
    worst = std::max(worst, std::abs(m12.samples[i] - m48.samples[4 * i]));
  // The limit is under 5 % of the full scale of 32767.
  EXPECT_LT(worst, 1500);
}

}  // namespace
