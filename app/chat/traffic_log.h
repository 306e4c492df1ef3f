#pragma once
// The traffic log: every message sent and received, one line each, appended
// as it happens to a plain-text file in the user's data folder. Each line is
// written, flushed and synced on its own, so a crash or a power cut loses at
// most the line being written. The newest lines are read back at start-up to
// show the last conversation again.
//
// Line format, fields separated by one tab:
//   2026-03-14T14:32:05Z  RX  14.090000  1502  -14  -  CQ 0A1BC CQ
// time (ISO 8601, UTC, whole seconds), direction ("TX" sent, "RX" received,
// "ECHO" our own transmission heard back), dial frequency in MHz, audio
// frequency in Hz, SNR in dB in 2500 Hz, "incomplete" when a frame inside the
// message was lost, and the text. A field that is not known is "-".
//
// A transmission is logged as it starts. One that does not go out whole gets
// a second TX line, with its time and text, that says how it ended in the
// place of "incomplete": "halted" (cut short) or "not-sent" (none of it went
// out). Reading the log back folds that line into the first.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

struct TrafficEntry {
  enum class Direction { Sent, Received, Echo };
  // How a transmission ended; always Whole for a message received.
  enum class Outcome { Whole, Halted, NotSent };

  QDateTime utc;  ///< start of the message (received) or of the transmission (sent)
  Direction direction = Direction::Received;
  std::optional<double> dialHz;  ///< the rig's dial frequency, when known
  std::optional<int> audioHz;    ///< audio frequency of tone 0
  std::optional<int> snrDb;      ///< dB in 2500 Hz
  bool incomplete = false;       ///< a frame inside the message was lost
  Outcome outcome = Outcome::Whole;
  QString text;

  /// The entry as one log line, without the line end.
  QString toLine() const;
  /// The entry a line holds, or none when the line is not a log line.
  static std::optional<TrafficEntry> fromLine(QStringView line);
};

// What reading the log's end found.
struct TrafficHistory {
  std::vector<TrafficEntry> entries;  ///< oldest first
  int unreadableLines = 0;            ///< lines skipped because they were not log lines
  QString error;                      ///< why the log could not be read; empty when it could
};

class TrafficLog {
 public:
  // Newest lines read back to show the last conversation.
  static constexpr int kHistoryLimit = 50;

  explicit TrafficLog(QString path);

  // "traffic.log" in the application's data folder.
  static QString defaultPath();

  const QString &path() const { return filePath; }

  // Appends one line and syncs it to the disk. Returns an error text, empty
  // on success; the next append tries again.
  QString append(const TrafficEntry &entry);

  // The newest `limit` entries of the log (none when it does not exist yet).
  TrafficHistory readLast(int limit) const;

 private:
  QString open();

  QString filePath;
  QFile file;
};
