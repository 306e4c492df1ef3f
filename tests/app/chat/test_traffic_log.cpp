// The traffic log's lines, reading its end back after a crash or with
// damage in it (a huge line among them), an unwritable folder, a full disk,
// a log deleted or replaced while open; and telling our own transmission heard
// back from a message received.

#include <gtest/gtest.h>
#include <stdio.h>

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
  TrafficEntry fragment = entry(Direction::Received, QStringLiteral("DE 0K0ST"));
  fragment.startLost = true;
  TrafficEntry cutBothWays = fragment;
  cutBothWays.incomplete = true;
  TrafficEntry sent = entry(Direction::Sent, QStringLiteral("73"));
  sent.audioHz = 1500;
  TrafficEntry echo = entry(Direction::Echo, QStringLiteral("73"));
  echo.startLost = true;  // the end of our transmission heard back
  TrafficEntry halted = sent;
  halted.outcome = TrafficEntry::Outcome::Halted;
  halted.framesSent = 2;
  halted.framesTotal = 5;
  halted.reason = QStringLiteral("Halted: only part of the message went out");
  TrafficEntry notSent = sent;
  notSent.outcome = TrafficEntry::Outcome::NotSent;
  notSent.reason = QStringLiteral("Not sent: PTT on failed: Invalid\tparameter");

  struct Case {
    TrafficEntry entry;
    const char *line;
  };
  const Case cases[]{
      {received, "2026-03-14T14:32:05Z\tRX\t14.090000\t1502\t-14\tincomplete\tCQ 0D ... O33"},
      {fragment, "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tstart-lost\tDE 0K0ST"},
      {cutBothWays, "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tstart-lost incomplete\tDE 0K0ST"},
      {sent, "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\t-\t73"},
      {echo, "2026-03-14T14:32:05Z\tECHO\t-\t-\t-\tstart-lost\t73"},
      {halted,
       "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\thalted 2/5\t73\tHalted: only part of the message "
       "went out"},
      // A tab in the reason would split the line: it becomes a blank.
      {notSent,
       "2026-03-14T14:32:05Z\tTX\t-\t1500\t-\tnot-sent\t73\tNot sent: PTT on failed: Invalid "
       "parameter"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.entry.toLine().toStdString(), c.line);
    const auto back = TrafficEntry::fromLine(QString::fromLatin1(c.line));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toLine(), c.entry.toLine());
    EXPECT_EQ(back->startLost, c.entry.startLost);
    EXPECT_EQ(back->incomplete, c.entry.incomplete);
  }
  // A line from before the start-lost mark reads as it did.
  const auto old = TrafficEntry::fromLine(u"2026-03-14T14:32:05Z\tRX\t-\t1502\t-14\t-\tCQ");
  ASSERT_TRUE(old.has_value());
  EXPECT_FALSE(old->startLost);
  EXPECT_FALSE(old->incomplete);
}

TEST(TrafficLog, LinesThatAreNotLogLinesAreRefused) {
  for (const char *line :
       {"", "garbage", "2026-03-14T14:32:05Z\tRX\t-\t-\t-\t-", "yesterday\tRX\t-\t-\t-\t-\tHI",
        "2026-03-14T14:32:05Z\tFOO\t-\t-\t-\t-\tHI", "2026-03-14T14:32:05Z\tRX\tfast\t-\t-\t-\tHI",
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tmaybe\tHI",
        // Each mark once, words apart; a sent message has no start to lose.
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tstart-lost start-lost\tHI",
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tstart-lost  incomplete\tHI",
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tstart-lost maybe\tHI",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\tstart-lost\tHI",
        // Outcomes belong to sent messages, with their reason, and add up.
        "2026-03-14T14:32:05Z\tRX\t-\t-\t-\tnot-sent\tHI\twhy",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\tnot-sent\tHI",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\t-\tHI\twhy",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\thalted 3/2\tHI\twhy",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\thalted x/5\tHI\twhy",
        "2026-03-14T14:32:05Z\tTX\t-\t-\t-\thalted 2\tHI\twhy"}) {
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

TEST(TrafficLog, AnOutcomeLineGivesItsMessageTheOutcome) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("traffic.log"));
  TrafficEntry first = entry(Direction::Sent, QStringLiteral("CQ"), 1);
  TrafficEntry second = entry(Direction::Sent, QStringLiteral("CQ"), 9);
  TrafficEntry outcome = first;
  outcome.outcome = TrafficEntry::Outcome::Halted;
  outcome.framesSent = 1;
  outcome.framesTotal = 2;
  outcome.reason = QStringLiteral("Halted");
  {
    TrafficLog log(path);
    for (const TrafficEntry &e :
         {first, entry(Direction::Received, QStringLiteral("QRZ?"), 2), second, outcome})
      ASSERT_EQ(log.append(e), QString());
  }
  const TrafficHistory history = TrafficLog(path).readLast(10);
  ASSERT_EQ(history.entries.size(), 3u);
  // The message it names by time and text, not merely the newest sent.
  EXPECT_EQ(history.entries[0].outcome, TrafficEntry::Outcome::Halted);
  EXPECT_EQ(history.entries[0].framesSent, 1);
  EXPECT_EQ(history.entries[0].reason, QStringLiteral("Halted"));
  EXPECT_EQ(history.entries[2].outcome, TrafficEntry::Outcome::Sent);

  // Its message not in the log's tail: the outcome line stands for it.
  writeFile(path, outcome.toLine().toUtf8() + '\n');
  const TrafficHistory alone = TrafficLog(path).readLast(10);
  ASSERT_EQ(alone.entries.size(), 1u);
  EXPECT_EQ(alone.entries[0].outcome, TrafficEntry::Outcome::Halted);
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

QStringList textsOf(const TrafficHistory &history) {
  QStringList texts;
  for (const TrafficEntry &e : history.entries) texts << e.text;
  return texts;
}

// The log deleted or replaced while the window has it open: the next line
// goes to the file at the log's path, never into a file nobody sees.
TEST(TrafficLog, ADeletedOrReplacedLogIsOpenedAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("traffic.log"));
  TrafficLog log(path);
  ASSERT_EQ(log.append(entry(Direction::Sent, QStringLiteral("FIRST"))), QString());
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_EQ(log.append(entry(Direction::Sent, QStringLiteral("AFTER DELETE"))), QString());
  EXPECT_EQ(textsOf(TrafficLog(path).readLast(10)), QStringList{"AFTER DELETE"});

  // A file moved over it (a restored backup, an editor that saves by rename).
  const QString backup = dir.filePath(QStringLiteral("backup.log"));
  writeFile(backup,
            entry(Direction::Received, QStringLiteral("RESTORED")).toLine().toUtf8() + '\n');
  ASSERT_TRUE(
      ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()) == 0);
  ASSERT_EQ(log.append(entry(Direction::Sent, QStringLiteral("AFTER REPLACE"))), QString());
  EXPECT_EQ(textsOf(TrafficLog(path).readLast(10)), (QStringList{"RESTORED", "AFTER REPLACE"}));
}

// Each failure gives its own words, whoever runs the test (root writes
// where permissions would stop others); the next append after the cause is
// gone writes again.
TEST(TrafficLog, FailuresSayWhatFailedAndWritingResumes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("traffic.log"));
  TrafficLog log(path);
  ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file goes
  const QString folderError = log.append(entry(Direction::Sent, QStringLiteral("LOST")));
  EXPECT_NE(folderError, QString());
  ASSERT_TRUE(QDir(path).removeRecursively());
  EXPECT_EQ(log.append(entry(Direction::Sent, QStringLiteral("WRITTEN"))), QString());
  EXPECT_EQ(textsOf(TrafficLog(path).readLast(10)), QStringList{"WRITTEN"});

  // The kernel's full device fails every write as a full disk does.
  TrafficLog full(QStringLiteral("/dev/full"));
  const QString fullError = full.append(entry(Direction::Sent, QStringLiteral("LOST")));
  EXPECT_TRUE(fullError.contains(QStringLiteral("No space left on device")))
      << fullError.toStdString();
  EXPECT_NE(fullError, folderError);
}

// A log that ends in one huge line (a damaged file, something else writing
// to it) still gives the messages before it, and the line counts as unreadable.
TEST(TrafficLog, AHugeLastLineIsSkippedAndTheLinesBeforeItRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("traffic.log"));
  {
    TrafficLog log(path);
    for (const char *text : {"ONE", "TWO", "THREE"})
      ASSERT_EQ(log.append(entry(Direction::Received, QString::fromLatin1(text))), QString());
  }
  const QByteArray huge(5 * 1024 * 1024, 'x');
  writeFile(path, readFile(path) + huge + '\n');
  TrafficHistory history = TrafficLog(path).readLast(TrafficLog::kHistoryLimit);
  EXPECT_EQ(textsOf(history), (QStringList{"ONE", "TWO", "THREE"}));
  EXPECT_EQ(history.unreadableLines, 1);
  EXPECT_EQ(history.error, QString());

  // The same line in the middle, and without its line end at the end (cut,
  // not damage).
  writeFile(path, readFile(path) +
                      entry(Direction::Sent, QStringLiteral("FOUR")).toLine().toUtf8() + '\n' +
                      huge);
  history = TrafficLog(path).readLast(TrafficLog::kHistoryLimit);
  EXPECT_EQ(textsOf(history), (QStringList{"ONE", "TWO", "THREE", "FOUR"}));
  EXPECT_EQ(history.unreadableLines, 1);
  history = TrafficLog(path).readLast(2);
  EXPECT_EQ(textsOf(history), (QStringList{"THREE", "FOUR"}));
}

TEST(OwnEcho, SameTextDuringOrJustAfterOurTransmission) {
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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOwnEcho(c.sent, c.text, c.heard, c.decoded), c.echo);
  }
}

}  // namespace
