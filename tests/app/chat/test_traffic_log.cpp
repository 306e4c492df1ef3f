// The traffic log's lines, reading its end back after a crash or with
// damage in it, a transmission cut short, an unwritable folder; and telling
// our own transmission heard back from a message received.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/chat/own_echo.h"
#include "app/chat/traffic_log.h"

namespace {

using Direction = TrafficEntry::Direction;

TrafficEntry entry(Direction direction, const QString &text, int second = 5) {
  TrafficEntry e;
  e.utc = QDateTime(QDate(2026, 3, 14), QTime(14, 32, second), Qt::UTC);
  e.direction = direction;
  e.text = text;
  return e;
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TrafficLog, LinesCarryEveryFieldAndReadBackTheSame) {
  TrafficEntry received = entry(Direction::Received, QStringLiteral("CQ 0D ... O33"));
  received.dialHz = 14'090'000.0;
  received.audioHz = 1502;
  received.snrDb = -14;
  received.incomplete = true;
  TrafficEntry sent = entry(Direction::Sent, QStringLiteral("73"));
  sent.audioHz = 1500;
  const TrafficEntry echo = entry(Direction::Echo, QStringLiteral("73"));
  TrafficEntry halted = sent;
  halted.outcome = TrafficEntry::Outcome::Halted;
  TrafficEntry notSent = sent;
  notSent.outcome = TrafficEntry::Outcome::NotSent;

  struct Case {
    TrafficEntry entry;
    const char *line;
  };
  const Case cases[]{
      {received, "2026-03-14T14:32:05Z\tRX\t14.090000\t1502\t-14\tincomplete\tCQ 0D ... O33"},
      {sent, "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\t-\t73"},
      {echo, "2026-03-14T14:32:05Z\tECHO\t-\t-\t-\t-\t73"},
      {halted, "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\thalted\t73"},
      {notSent, "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\tnot-sent\t73"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.entry.toLine().toStdString(), c.line);
    const auto back = TrafficEntry::fromLine(QString::fromLatin1(c.line));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toLine(), c.entry.toLine());
  }
}

TEST(TrafficLog, LinesThatAreNotLogLinesAreRefused) {
  for (const char *line :
       {"", "garbage", "2026-03-14T14:32:05Z\tRX\t-\t-\t-\t-", "yesterday\tRX\t-\t-\t-\t-\tHI",
        "2026-03-14T14:32:05Z\tFOO\t-\t-\t-\t-\tHI", "2026-03-14T14:32:05Z\tRX\tfast\t-\t-\t-\tHI",
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tmaybe\tHI",
        // Only a transmission is halted or not sent.
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\thalted\tHI",
        "2026-03-14T14:32:05Z\tECHO\t-\t-\t-\tnot-sent\tHI"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(TrafficEntry::fromLine(QString::fromLatin1(line)).has_value());
  }
}

TEST(TrafficLog, AppendsReadsTheNewestAndSurvivesACutLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("deep/folder/traffic.log"));
  {
    TrafficLog log(path);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(log.append(entry(Direction::Received, QStringLiteral("M%1").arg(i), i)), QString());
  }
  TrafficHistory history = TrafficLog(path).readLast(3);
  ASSERT_EQ(history.entries.size(), 3u);
  EXPECT_EQ(history.entries.front().text, QStringLiteral("M2"));
  EXPECT_EQ(history.entries.back().text, QStringLiteral("M4"));
  EXPECT_EQ(history.unreadableLines, 0);

  // A crash in the middle of a line, then damage, then a new session.
  QByteArray bytes = readFile(path);
  writeFile(path, bytes + "not a log line\n" + "2026-03-14T14:33:00Z\tRX\t-\t15");
  history = TrafficLog(path).readLast(10);
  EXPECT_EQ(history.entries.size(), 5u);
  EXPECT_EQ(history.unreadableLines, 1);  // the cut line is lost, not counted as damage

  TrafficLog log(path);
  EXPECT_EQ(log.append(entry(Direction::Sent, QStringLiteral("AFTER"))), QString());
  history = TrafficLog(path).readLast(10);
  ASSERT_EQ(history.entries.size(), 6u);
  EXPECT_EQ(history.entries.back().text, QStringLiteral("AFTER"));
  EXPECT_EQ(history.unreadableLines, 2);  // the cut line, now ended, and the damage
}

// A transmission cut short is logged twice: as it started, and how it ended.
TEST(TrafficLog, AnOutcomeLineIsFoldedIntoItsTransmission) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("traffic.log"));
  TrafficEntry cut = entry(Direction::Sent, QStringLiteral("CQ DE T3ST"), 1);
  TrafficEntry cutEnd = cut;
  cutEnd.outcome = TrafficEntry::Outcome::Halted;
  // The same text sent again later, whole.
  const TrafficEntry again = entry(Direction::Sent, QStringLiteral("CQ DE T3ST"), 40);
  // Its transmission is not in the log any more.
  TrafficEntry orphan = entry(Direction::Sent, QStringLiteral("TNX"), 50);
  orphan.outcome = TrafficEntry::Outcome::NotSent;
  {
    TrafficLog log(path);
    for (const TrafficEntry &e :
         {cut, entry(Direction::Echo, QStringLiteral("DE T3ST"), 3), cutEnd, again, orphan})
      EXPECT_EQ(log.append(e), QString());
  }
  const TrafficHistory history = TrafficLog(path).readLast(10);
  ASSERT_EQ(history.entries.size(), 4u);
  EXPECT_EQ(history.entries[0].text, QStringLiteral("CQ DE T3ST"));
  EXPECT_EQ(history.entries[0].outcome, TrafficEntry::Outcome::Halted);
  EXPECT_EQ(history.entries[1].direction, Direction::Echo);
  EXPECT_EQ(history.entries[2].utc, again.utc);
  EXPECT_EQ(history.entries[2].outcome, TrafficEntry::Outcome::Whole);
  EXPECT_EQ(history.entries[3].text, QStringLiteral("TNX"));
  EXPECT_EQ(history.entries[3].outcome, TrafficEntry::Outcome::NotSent);
  EXPECT_EQ(history.unreadableLines, 0);
}

TEST(TrafficLog, NoLogYetIsAnEmptyHistoryAndAnUnwritableFolderAnError) {
  QTemporaryDir dir;
  const TrafficHistory none = TrafficLog(dir.filePath(QStringLiteral("traffic.log"))).readLast(5);
  EXPECT_TRUE(none.entries.empty());
  EXPECT_TRUE(none.error.isEmpty());

  // A folder that cannot be made, whoever runs the test: a file stands in
  // its way.
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  writeFile(blocker, "a file, not a folder\n");
  TrafficLog log(blocker + QStringLiteral("/Tallivo/traffic.log"));
  EXPECT_NE(log.append(entry(Direction::Sent, QStringLiteral("HI"))), QString());
  EXPECT_NE(log.append(entry(Direction::Sent, QStringLiteral("HI"))), QString());  // and again
  EXPECT_EQ(readFile(blocker), QByteArray("a file, not a folder\n"));
}

TEST(OwnEcho, SameTextOrAPartOfItDuringOrJustAfterOurTransmission) {
  const QDateTime start(QDate(2026, 3, 14), QTime(14, 0, 0), Qt::UTC);
  const QDateTime end = start.addMSecs(5900);
  const SentTransmission sent{QStringLiteral("CQ DE T3ST"), start, end};
  const SentTransmission onAir{QStringLiteral("CQ DE T3ST"), start, {}};
  const QDateTime unknown;
  struct Case {
    const char *name;
    const SentTransmission &sent;
    QString text;
    QDateTime heard;
    QDateTime decoded;
    bool echo;
  };
  const QString same = QStringLiteral("CQ DE T3ST");
  const Case cases[]{
      {"decoded while on the air", onAir, same, unknown, start.addSecs(4), true},
      {"decoded within a frame of the end", sent, same, unknown, end.addMSecs(1800), true},
      {"decoded two frames after the end", sent, same, unknown, end.addMSecs(3800), false},
      {"heard during it, decoded late", sent, same, start.addMSecs(200), end.addSecs(20), true},
      {"heard long after it", sent, same, end.addSecs(30), end.addSecs(35), false},
      {"another text", sent, QStringLiteral("CQ DE K1ABC"), start.addMSecs(200), end, false},
      {"decoded before it began", sent, same, unknown, start.addSecs(-1), false},
      // Only part of it heard: the audio went elsewhere, or frames were missed.
      {"its rest decoded while on the air", onAir, QStringLiteral("DE T3ST"), start.addMSecs(1900),
       start.addSecs(4), true},
      {"its start decoded within a frame of the end", sent, QStringLiteral("CQ DE"), unknown,
       end.addMSecs(1800), true},
      {"a part heard long after it", sent, QStringLiteral("DE T3ST"), end.addSecs(30),
       end.addSecs(35), false},
      {"a part decoded two frames after the end", sent, QStringLiteral("CQ"), unknown,
       end.addMSecs(3800), false},
      {"more than we sent", sent, QStringLiteral("CQ DE T3ST K"), start.addMSecs(200), end, false},
      {"nothing", onAir, QString(), unknown, start.addSecs(4), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOwnEcho(c.sent, c.text, c.heard, c.decoded), c.echo);
  }
}

}  // namespace
