// The conversation without a window: our own transmission heard back against
// a message received, before and after the transmission ended, the log
// lines of a sent message by how its transmission ended, and a received
// message's marks shown again after a restart.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "app/chat/chat_model.h"
#include "app/chat/conversation.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_sequencer.h"

namespace {

using Direction = TrafficEntry::Direction;
using Outcome = TrafficEntry::Outcome;

constexpr double kDialHz = 14'074'000.0;

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString logPath() const { return dir.filePath(QStringLiteral("traffic.log")); }
  std::vector<TrafficEntry> logged() const { return TrafficLog(logPath()).readLast(100).entries; }
  // The log's lines as written (reading back folds an outcome line into its message).
  std::vector<TrafficEntry> lines() const {
    QFile file(logPath());
    std::vector<TrafficEntry> entries;
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
      if (const auto entry = TrafficEntry::fromLine(QString::fromUtf8(line)))
        entries.push_back(*entry);
    }
    return entries;
  }

  static ReceivedMessage heard(const char *text) {
    ReceivedMessage message;
    message.text = text;
    message.snrDb = -10.0f;
    message.frequencyHz = 1500.0f;
    message.utcStart = std::chrono::system_clock::now() - std::chrono::seconds(2);
    return message;
  }

  QTemporaryDir dir;
  ChatModel model;
  Conversation conversation{std::make_unique<TrafficLog>(logPath()), model, [] { return kDialHz; }};
};

TEST_F(ConversationTest, OwnTransmissionHeardBackIsOnlyLoggedUntilAFrameAfterItEnded) {
  conversation.messageSent(QStringLiteral("CQ DE T3ST"), 1500);
  ASSERT_EQ(model.count(), 1);

  conversation.messageDecoded(heard("CQ DE T3ST"));   // on the air: heard back
  conversation.messageDecoded(heard("CQ DE K1ABC"));  // someone else meanwhile
  EXPECT_EQ(model.count(), 2);
  EXPECT_EQ(model.at(1).text, QStringLiteral("CQ DE K1ABC"));

  conversation.transmissionFinished(TransmitOutcome{});
  // Past the echo's slack after the end, the same words are another station's.
  std::this_thread::sleep_for(std::chrono::milliseconds(kEchoSlackMs + 500));
  ReceivedMessage later = heard("CQ DE T3ST");
  later.utcStart = std::chrono::system_clock::now();
  conversation.messageDecoded(later);
  ASSERT_EQ(model.count(), 3);
  EXPECT_EQ(model.at(2).text, QStringLiteral("CQ DE T3ST"));
  EXPECT_FALSE(model.at(2).sent);

  const std::vector<TrafficEntry> entries = logged();
  ASSERT_EQ(entries.size(), 4u);
  const Direction expected[] = {Direction::Sent, Direction::Echo, Direction::Received,
                                Direction::Received};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].direction, expected[i]) << i;
    EXPECT_EQ(entries[i].dialHz, kDialHz) << i;
  }
}

TEST_F(ConversationTest, SentMessageGetsASecondLogLineOnlyWhenItDidNotWhollyGoOut) {
  struct Case {
    TransmitOutcome outcome;
    Outcome logged;
    int framesSent;
    int framesTotal;
  };
  const QString halted = QStringLiteral("Halted: only part of the message went out");
  const QString unconfirmed = QStringLiteral("Not sent: the rig did not confirm PTT");
  const Case cases[] = {
      {{TransmitOutcome::Kind::Sent, {}, 5, 5}, Outcome::Sent, 0, 0},
      {{TransmitOutcome::Kind::Halted, halted, 2, 5}, Outcome::Halted, 2, 5},
      {{TransmitOutcome::Kind::NotSent, unconfirmed, 0, 5}, Outcome::NotSent, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.logged));
    const std::size_t before = lines().size();
    const int row = model.count();
    conversation.messageSent(QStringLiteral("T3ST 0A1BC 73"), 1500);
    conversation.transmissionFinished(c.outcome);
    // A second report of the same transmission writes nothing more.
    conversation.transmissionFinished(c.outcome);

    EXPECT_EQ(model.at(row).notSentReason, c.outcome.reason);
    const std::vector<TrafficEntry> entries = lines();
    ASSERT_EQ(entries.size(), before + (c.logged == Outcome::Sent ? 1 : 2));
    const TrafficEntry &last = entries.back();
    EXPECT_EQ(last.direction, Direction::Sent);
    EXPECT_EQ(last.text, QStringLiteral("T3ST 0A1BC 73"));
    EXPECT_EQ(last.outcome, c.logged);
    EXPECT_EQ(last.reason, c.outcome.reason);
    EXPECT_EQ(last.framesSent, c.framesSent);
    EXPECT_EQ(last.framesTotal, c.framesTotal);
  }
}

// What the live bubble of a received message says of frames lost, the bubble
// shown again from the log after a restart says too.
TEST_F(ConversationTest, ReceivedMarksComeBackAfterARestart) {
  struct Case {
    const char *text;
    bool startLost;
    bool incomplete;
  };
  const Case cases[] = {
      {"CQ 0G7LM JO22", false, false},
      {"7LM JO22", true, false},
      {"0G7LM ... JO22", false, true},
      {"DE 0K0ST ... 73", true, true},
  };
  // A day before today, so that both captions name the date the same way.
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(30);
  QStringList live;
  for (const Case &c : cases) {
    ReceivedMessage message = heard(c.text);
    message.utcStart = start;
    message.startLost = c.startLost;
    message.incomplete = c.incomplete;
    conversation.messageDecoded(message);
    live << model.at(model.count() - 1).caption;
  }
  EXPECT_TRUE(live[1].endsWith(QStringLiteral(" · start lost"))) << live[1].toStdString();
  EXPECT_TRUE(live[3].endsWith(QStringLiteral(" · start lost · incomplete")))
      << live[3].toStdString();

  ChatModel restarted;
  Conversation next{std::make_unique<TrafficLog>(logPath()), restarted, [] { return kDialHz; }};
  next.showHistory();
  ASSERT_EQ(restarted.count(), static_cast<int>(std::size(cases)) + 1);  // and the separator
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const ChatMessage &shown = restarted.at(static_cast<int>(i));
    EXPECT_EQ(shown.text.toStdString(), cases[i].text);
    EXPECT_EQ(shown.caption.toStdString(), live[static_cast<int>(i)].toStdString());
  }
}

}  // namespace
