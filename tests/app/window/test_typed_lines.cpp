// The lines typed: the queue while on the air and what the input bar says
// of it, and Up/Down recall, each case a script of keys and lines entered
// with what the field shows after each step.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/window/typed_lines.h"

namespace {

// One step: "+LINE" enters LINE, "^TYPED" is Up with TYPED in the field, "v"
// is Down. `shown` is what the field holds afterwards ("=" unchanged).
struct Step {
  // Never empty: the first character picks the action and the rest is its text, which is empty for
  // "v".
  std::string key;
  std::string shown;
};

// The steps of a case build on each other, starting from an empty field and an empty recall. The
// name also becomes part of the test's name.
struct RecallCase {
  const char *name;
  std::vector<Step> steps;
};

const std::vector<RecallCase> kRecallCases = {
    {"nothing entered", {{"^draft", "="}, {"v", "="}}},
    {"up steps back, down comes forward and gives the typed line back",
     {{"+CQ", ""},
      {"+DE T3ST", ""},
      {"^QRZ", "DE T3ST"},
      {"^DE T3ST", "CQ"},
      {"^CQ", "="},
      {"v", "DE T3ST"},
      {"v", "QRZ"},
      {"v", "="}}},
    {"entering a line starts again from the newest",
     {{"+A", ""}, {"+B", ""}, {"^", "B"}, {"^B", "A"}, {"+A", ""}, {"^x", "A"}, {"^A", "B"}}},
    {"a repeat of the newest is kept once",
     {{"+A", ""}, {"+A", ""}, {"^", "A"}, {"^A", "="}, {"v", ""}}},
    {"down without stepping keeps the field", {{"+A", ""}, {"v", "="}}},
};

class RecallScript : public testing::TestWithParam<RecallCase> {};

// Plays the steps against one LineRecall and keeps `field` as the input field would be. A call
// that returns nothing leaves the field alone.
TEST_P(RecallScript, ShowsTheLines) {
  LineRecall recall;
  std::string field;
  for (const Step &step : GetParam().steps) {
    // No value means the field stays as it is, while an empty string clears it.
    std::optional<QString> line;
    const QString rest = QString::fromStdString(step.key.substr(1));
    switch (step.key.front()) {
      case '+':
        recall.add(rest);
        line = QString();  // the field empties
        break;
      case '^':
        line = recall.older(rest);
        // Up comes with text already typed, so that text becomes the field first. For "^draft"
        // with nothing entered, older() gives no line, the field stays "draft" and "=" matches.
        field = rest.toStdString();
        break;
      // Any other first character counts as Down, not only "v".
      default:
        line = recall.newer();
    }
    const std::string shown = line ? line->toStdString() : field;
    EXPECT_EQ(shown, step.shown == "=" ? field : step.shown) << "after " << step.key;
    field = shown;
  }
}

// GoogleTest accepts only letters, digits and underscores here, so "nothing entered" becomes
// "nothing_entered". The results must stay unique.
std::string recallName(const testing::TestParamInfo<RecallCase> &info) {
  std::string name;
  for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Recall, RecallScript, testing::ValuesIn(kRecallCases), recallName);

TEST(LineRecall, ForgetsTheOldestBeyondItsLimit) {
  LineRecall recall;
  // The loop includes kMaxLines, so it adds one line more than is kept and "0" drops out.
  for (qsizetype i = 0; i <= LineRecall::kMaxLines; ++i) recall.add(QString::number(i));
  std::optional<QString> oldest;
  // kMaxLines steps back end at the oldest line left, "1"; one more step finds nothing.
  for (qsizetype i = 0; i < LineRecall::kMaxLines; ++i) oldest = recall.older({});
  EXPECT_EQ(oldest, QStringLiteral("1"));
  EXPECT_EQ(recall.older({}), std::nullopt);
}

TEST(LineQueue, GoesOutInOrderAndSaysWhatWaits) {
  LineQueue queue;
  EXPECT_EQ(queue.status(true), QString());
  queue.add(QStringLiteral("DE T3ST"));
  EXPECT_EQ(queue.status(true),
            QStringLiteral("Queued: \"DE T3ST\" goes out when this transmission is over."));
  // The flag changes only the reason for waiting: false stands for a transmission that is over but
  // whose unkeying is not confirmed.
  EXPECT_EQ(queue.status(false), QStringLiteral("Queued: \"DE T3ST\" waits until the rig "
                                                "confirms the transmitter is off."));
  queue.add(QStringLiteral("K"));
  EXPECT_EQ(queue.status(true),
            QStringLiteral("Queued: 2 lines, first \"DE T3ST\" goes out when this transmission "
                           "is over."));
  // next() only looks; the line is still there for takeNext().
  EXPECT_EQ(queue.next(), QStringLiteral("DE T3ST"));
  EXPECT_EQ(queue.takeNext(), QStringLiteral("DE T3ST"));
  EXPECT_EQ(queue.takeNext(), QStringLiteral("K"));
  EXPECT_EQ(queue.takeNext(), std::nullopt);
  EXPECT_TRUE(queue.empty());
}

TEST(LineQueue, DroppingSaysHowManyAndHowToGetThemBack) {
  LineQueue queue;
  // With nothing queued there is nothing to tell, so the text is empty.
  EXPECT_EQ(queue.dropAll(), QString());
  queue.add(QStringLiteral("A"));
  EXPECT_EQ(queue.dropAll(), QStringLiteral("The queued line was not sent. Up brings it back."));
  EXPECT_TRUE(queue.empty());
  queue.add(QStringLiteral("A"));
  queue.add(QStringLiteral("B"));
  EXPECT_EQ(queue.dropAll(),
            QStringLiteral("The 2 queued lines were not sent. Up brings them back."));
  // dropAll() empties the queue as well as reporting, so no status is left.
  EXPECT_EQ(queue.status(true), QString());
}

}  // namespace
