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
// frequency in Hz, SNR in dB in 2500 Hz, the marks of a received message
// ("start-lost" when its first frames were lost, "incomplete" when a frame
// inside it was, both "start-lost incomplete"), and the text. A field that is
// not known, or a message without marks, is "-".
//
// "start-lost" came after the other fields: an older reader refuses such a
// line as not a log line and counts it in its notice, which beats showing a
// fragment as a whole message. Lines without it read as they always did.
//
// A sent message is logged as it starts. One that did not wholly go out gets
// a second TX line with the same time and text once that is known: its sixth
// field is "halted N/M" (N of its M frames went out) or "not-sent", and an
// eighth field after the text says why, as the operator was told:
//   2026-03-14T14:32:05Z  TX  14.090000  1500  -  halted 2/5  CQ CQ DE T3ST  Halted: ...
// Reading the log back, such a line gives the message before it its outcome.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

struct TrafficEntry {
  enum class Direction { Sent, Received, Echo };
  // How much of a sent message went out.
  enum class Outcome { Sent, Halted, NotSent };

  QDateTime utc;  ///< start of the message (received) or of the transmission (sent)
  Direction direction = Direction::Received;
  std::optional<double> dialHz;  ///< the rig's dial frequency, when known
  std::optional<int> audioHz;    ///< audio frequency of tone 0
  std::optional<int> snrDb;      ///< dB in 2500 Hz
  bool incomplete = false;       ///< a frame inside the message was lost
  bool startLost = false;        ///< the message's first frames were lost
  QString text;
  Outcome outcome = Outcome::Sent;  ///< of a sent message
  int framesSent = 0;               ///< of a halted message: the frames that went out,
  int framesTotal = 0;              ///< of its frames
  QString reason;                   ///< why a sent message did not wholly go out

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
  // on success; the next append tries again. A log that was deleted or
  // replaced since the last line is opened again at its path first, so no
  // line goes into a file nobody can see.
  QString append(const TrafficEntry &entry);

  // The newest `limit` entries of the log (none when it does not exist yet).
  // A line longer than kLongestLine is counted unreadable and skipped
  // without being held whole, and the lines before it are still read.
  TrafficHistory readLast(int limit) const;

  // Bytes; a log line is well under 200.
  static constexpr qsizetype kLongestLine = 4096;

 private:
  QString open();
  // Whether the open file is no longer the one at the path.
  bool openFileWasMoved() const;

  QString filePath;
  QFile file;
};
