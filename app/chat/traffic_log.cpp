#include "app/chat/traffic_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace {

constexpr QChar kSeparator = u'\t';
constexpr int kFieldCount = 7;
constexpr int kFieldCountWithReason = 8;
constexpr qint64 kTailBytes = 64 * 1024;  // room for far more than kHistoryLimit lines
const QString kUnknown = QStringLiteral("-");
const QString kIncomplete = QStringLiteral("incomplete");
const QString kStartLost = QStringLiteral("start-lost");
const QString kNotSent = QStringLiteral("not-sent");
const QString kHalted = QStringLiteral("halted");

QString directionName(TrafficEntry::Direction direction) {
  switch (direction) {
    case TrafficEntry::Direction::Sent:
      return QStringLiteral("TX");
    case TrafficEntry::Direction::Echo:
      return QStringLiteral("ECHO");
    case TrafficEntry::Direction::Received:
      break;
  }
  return QStringLiteral("RX");
}

std::optional<TrafficEntry::Direction> directionFrom(QStringView name) {
  if (name == u"TX") return TrafficEntry::Direction::Sent;
  if (name == u"RX") return TrafficEntry::Direction::Received;
  if (name == u"ECHO") return TrafficEntry::Direction::Echo;
  return std::nullopt;
}

template <typename T>
QString fieldOf(const std::optional<T> &value, const auto &format) {
  return value ? format(*value) : kUnknown;
}

// A number field: "-" for unknown, else it must parse.
template <typename T>
bool parseField(QStringView field, std::optional<T> &value) {
  if (field == kUnknown) {
    value.reset();
    return true;
  }
  bool ok = false;
  if constexpr (std::is_same_v<T, double>)
    value = field.toDouble(&ok);
  else
    value = field.toInt(&ok);
  return ok;
}

// The sixth field: for a received message what of it was lost, for a sent
// one what of it went out.
QString markField(const TrafficEntry &entry) {
  if (entry.direction == TrafficEntry::Direction::Sent) {
    switch (entry.outcome) {
      case TrafficEntry::Outcome::Halted:
        return QStringLiteral("%1 %2/%3").arg(kHalted).arg(entry.framesSent).arg(entry.framesTotal);
      case TrafficEntry::Outcome::NotSent:
        return kNotSent;
      case TrafficEntry::Outcome::Sent:
        return entry.incomplete ? kIncomplete : kUnknown;
    }
  }
  // In the order the bubble's caption gives them.
  QStringList marks;
  if (entry.startLost) marks.append(kStartLost);
  if (entry.incomplete) marks.append(kIncomplete);
  return marks.isEmpty() ? kUnknown : marks.join(u' ');
}

// "start-lost", "incomplete" or both, each once.
bool parseReceivedMarks(QStringView field, TrafficEntry &entry) {
  for (QStringView mark : field.split(u' ')) {
    if (mark == kStartLost && !entry.startLost)
      entry.startLost = true;
    else if (mark == kIncomplete && !entry.incomplete)
      entry.incomplete = true;
    else
      return false;
  }
  return true;
}

bool parseMark(QStringView field, TrafficEntry &entry) {
  if (field == kUnknown) return true;
  if (entry.direction != TrafficEntry::Direction::Sent) return parseReceivedMarks(field, entry);
  if (field == kIncomplete) {
    entry.incomplete = true;
    return true;
  }
  if (field == kNotSent) {
    entry.outcome = TrafficEntry::Outcome::NotSent;
    return true;
  }
  // "halted N/M"
  if (!field.startsWith(kHalted + u' ')) return false;
  const QList<QStringView> counts = field.mid(kHalted.size() + 1).split(u'/');
  bool sentOk = false;
  bool totalOk = false;
  if (counts.size() != 2) return false;
  entry.framesSent = counts[0].toInt(&sentOk);
  entry.framesTotal = counts[1].toInt(&totalOk);
  entry.outcome = TrafficEntry::Outcome::Halted;
  return sentOk && totalOk && entry.framesSent >= 0 && entry.framesSent <= entry.framesTotal;
}

// Tabs and line ends would break the line apart: they are made blanks.
QString safeField(QString text) {
  for (QChar &c : text)
    if (c == kSeparator || c == u'\n' || c == u'\r') c = u' ';
  return text;
}

// `outcome`, a sent message's second line, given to the message it follows.
bool amendSent(std::vector<TrafficEntry> &entries, const TrafficEntry &outcome) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->direction != TrafficEntry::Direction::Sent || it->utc != outcome.utc ||
        it->text != outcome.text)
      continue;
    it->outcome = outcome.outcome;
    it->framesSent = outcome.framesSent;
    it->framesTotal = outcome.framesTotal;
    it->reason = outcome.reason;
    return true;
  }
  return false;
}

}  // namespace

QString TrafficEntry::toLine() const {
  // Texts come from the Varq alphabet and carry no tab or line end; a reason
  // is the program's own words.
  QStringList fields{
      utc.toUTC().toString(Qt::ISODate),
      directionName(direction),
      fieldOf(dialHz, [](double hz) { return QString::number(hz / 1e6, 'f', 6); }),
      fieldOf(audioHz, [](int hz) { return QString::number(hz); }),
      fieldOf(snrDb, [](int db) { return QString::number(db); }),
      markField(*this),
      safeField(text),
  };
  if (direction == Direction::Sent && outcome != Outcome::Sent) fields.append(safeField(reason));
  return fields.join(kSeparator);
}

std::optional<TrafficEntry> TrafficEntry::fromLine(QStringView line) {
  const QList<QStringView> fields = line.split(kSeparator);
  if (fields.size() != kFieldCount && fields.size() != kFieldCountWithReason) return std::nullopt;
  TrafficEntry entry;
  entry.utc = QDateTime::fromString(fields[0].toString(), Qt::ISODate);
  const auto direction = directionFrom(fields[1]);
  std::optional<double> dialMHz;
  if (!entry.utc.isValid() || !direction || !parseField(fields[2], dialMHz) ||
      !parseField(fields[3], entry.audioHz) || !parseField(fields[4], entry.snrDb))
    return std::nullopt;
  entry.direction = *direction;
  if (!parseMark(fields[5], entry)) return std::nullopt;
  // A reason belongs to a sent message that did not wholly go out, and only there.
  const bool hasReason = fields.size() == kFieldCountWithReason;
  if (hasReason != (entry.outcome != Outcome::Sent)) return std::nullopt;
  entry.utc = entry.utc.toUTC();
  if (dialMHz) entry.dialHz = *dialMHz * 1e6;
  entry.text = fields[6].toString();
  if (hasReason) entry.reason = fields[7].toString();
  return entry;
}

TrafficLog::TrafficLog(QString path) : filePath(std::move(path)), file(filePath) {}

QString TrafficLog::defaultPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("traffic.log"));
}

bool TrafficLog::openFileWasMoved() const {
  struct stat opened {};
  struct stat atPath {};
  if (::fstat(file.handle(), &opened) != 0) return true;
  if (::stat(QFile::encodeName(filePath).constData(), &atPath) != 0) return true;
  return opened.st_dev != atPath.st_dev || opened.st_ino != atPath.st_ino;
}

QString TrafficLog::open() {
  if (file.isOpen() && openFileWasMoved()) file.close();
  if (file.isOpen()) return {};
  const QString folder = QFileInfo(filePath).absolutePath();
  if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder %1").arg(folder);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return file.errorString();
  // A line cut short by a crash is ended, so that the next one starts whole.
  if (file.size() > 0 && file.seek(file.size() - 1) && file.peek(1) != "\n") {
    if (file.write("\n") != 1 || !file.flush()) {
      const QString error = file.errorString();
      file.close();
      return error;
    }
  }
  return {};
}

QString TrafficLog::append(const TrafficEntry &entry) {
  if (QString error = open(); !error.isEmpty()) return error;
  const QByteArray line = entry.toLine().toUtf8() + '\n';
  // One write per line, then down to the disk: what is on it is whole lines
  // and at most the last one cut short.
  const bool written =
      file.write(line) == line.size() && file.flush() && ::fsync(file.handle()) == 0;
  if (written) return {};
  const QString error =
      file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString();
  file.close();  // the next append opens it again
  return error;
}

TrafficHistory TrafficLog::readLast(int limit) const {
  TrafficHistory history;
  QFile reader(filePath);
  if (!reader.exists()) return history;
  if (!reader.open(QIODevice::ReadOnly)) {
    history.error = reader.errorString();
    return history;
  }
  // Read backwards from the end, a block at a time, until `limit` entries
  // are found or the start is reached. `line` gathers the line being read,
  // its pieces coming last first.
  std::vector<TrafficEntry> newestFirst;
  QByteArray line;
  bool overlong = false;
  // What follows the last line end was being written when the program
  // stopped (or is empty): it is lost, not a fault of the log.
  bool cutLine = true;
  // A sent message's outcome line amends it rather than counting as a message.
  int messages = 0;
  const auto addPiece = [&](QByteArrayView piece) {
    if (overlong) return;
    if (line.size() + piece.size() > kLongestLine) {
      overlong = true;
      line.clear();
    } else {
      line.prepend(piece);
    }
  };
  const auto finishLine = [&] {
    if (cutLine) {
      cutLine = false;
    } else if (overlong) {
      ++history.unreadableLines;
    } else if (const QString text = QString::fromUtf8(line).remove(u'\r');
               !text.trimmed().isEmpty()) {
      if (auto entry = TrafficEntry::fromLine(text)) {
        if (entry->outcome == TrafficEntry::Outcome::Sent) ++messages;
        newestFirst.push_back(std::move(*entry));
      } else {
        ++history.unreadableLines;
      }
    }
    line.clear();
    overlong = false;
  };
  const auto enough = [&] { return messages >= limit; };

  qint64 end = reader.size();
  while (end > 0 && !enough()) {
    const qint64 from = std::max<qint64>(0, end - kTailBytes);
    QByteArray block;
    if (reader.seek(from)) block = reader.read(end - from);
    if (block.size() != end - from) {
      history.error = reader.errorString();
      return history;
    }
    qsizetype pieceEnd = block.size();
    for (qsizetype i = block.size() - 1; i >= 0 && !enough(); --i) {
      if (block[i] != '\n') continue;
      addPiece(QByteArrayView(block).sliced(i + 1, pieceEnd - i - 1));
      finishLine();
      pieceEnd = i;
    }
    if (enough()) break;
    addPiece(QByteArrayView(block).first(pieceEnd));
    end = from;
  }
  if (end == 0 && !enough()) finishLine();  // the file's first line
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
    // An outcome whose message is not in what was read stands for it.
    if (it->outcome == TrafficEntry::Outcome::Sent || !amendSent(history.entries, *it))
      history.entries.push_back(std::move(*it));
  }
  return history;
}
