#include "app/chat/traffic_log.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace {

constexpr QChar kSeparator = u'\t';
constexpr int kFieldCount = 7;
constexpr qint64 kTailBytes = 64 * 1024;  // room for far more than kHistoryLimit lines
const QString kUnknown = QStringLiteral("-");
const QString kIncomplete = QStringLiteral("incomplete");
const QString kHalted = QStringLiteral("halted");
const QString kNotSent = QStringLiteral("not-sent");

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

// The sixth field: how much of the message there was.
QString completenessField(const TrafficEntry &entry) {
  if (entry.incomplete) return kIncomplete;
  switch (entry.outcome) {
    case TrafficEntry::Outcome::Halted:
      return kHalted;
    case TrafficEntry::Outcome::NotSent:
      return kNotSent;
    case TrafficEntry::Outcome::Whole:
      break;
  }
  return kUnknown;
}

// Reads the sixth field into `entry`; false when it is none of its values.
bool parseCompleteness(QStringView field, TrafficEntry &entry) {
  entry.incomplete = field == kIncomplete;
  const bool sent = entry.direction == TrafficEntry::Direction::Sent;
  if (sent && field == kHalted)
    entry.outcome = TrafficEntry::Outcome::Halted;
  else if (sent && field == kNotSent)
    entry.outcome = TrafficEntry::Outcome::NotSent;
  else
    return field == kUnknown || field == kIncomplete;
  return true;
}

// The transmission an outcome line tells of: the newest TX line before it
// with its time and text.
TrafficEntry *transmissionOf(std::vector<TrafficEntry> &entries, const TrafficEntry &outcome) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->direction == TrafficEntry::Direction::Sent && it->utc == outcome.utc &&
        it->text == outcome.text && it->outcome == TrafficEntry::Outcome::Whole)
      return &*it;
  return nullptr;
}

}  // namespace

QString TrafficEntry::toLine() const {
  // Texts come from the Varq alphabet and carry no tab or line end; any that
  // did would break the line apart, so they are made blanks.
  QString safeText = text;
  for (QChar &c : safeText)
    if (c == kSeparator || c == u'\n' || c == u'\r') c = u' ';
  const QStringList fields{
      utc.toUTC().toString(Qt::ISODate),
      directionName(direction),
      fieldOf(dialHz, [](double hz) { return QString::number(hz / 1e6, 'f', 6); }),
      fieldOf(audioHz, [](int hz) { return QString::number(hz); }),
      fieldOf(snrDb, [](int db) { return QString::number(db); }),
      completenessField(*this),
      safeText,
  };
  return fields.join(kSeparator);
}

std::optional<TrafficEntry> TrafficEntry::fromLine(QStringView line) {
  const QList<QStringView> fields = line.split(kSeparator);
  if (fields.size() != kFieldCount) return std::nullopt;
  TrafficEntry entry;
  entry.utc = QDateTime::fromString(fields[0].toString(), Qt::ISODate);
  const auto direction = directionFrom(fields[1]);
  std::optional<double> dialMHz;
  if (!entry.utc.isValid() || !direction || !parseField(fields[2], dialMHz) ||
      !parseField(fields[3], entry.audioHz) || !parseField(fields[4], entry.snrDb))
    return std::nullopt;
  entry.direction = *direction;
  if (!parseCompleteness(fields[5], entry)) return std::nullopt;
  entry.utc = entry.utc.toUTC();
  if (dialMHz) entry.dialHz = *dialMHz * 1e6;
  entry.text = fields[6].toString();
  return entry;
}

TrafficLog::TrafficLog(QString path) : filePath(std::move(path)), file(filePath) {}

QString TrafficLog::defaultPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("traffic.log"));
}

QString TrafficLog::open() {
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
  const qint64 size = reader.size();
  const qint64 from = std::max<qint64>(0, size - kTailBytes);
  reader.seek(from);
  QByteArray tail = reader.readAll();
  // Starting inside the file, the first line is a part of one: not counted.
  if (from > 0) tail.remove(0, tail.indexOf('\n') + 1);

  QList<QByteArray> lines = tail.split('\n');
  // A last line without its line end was being written when the program
  // stopped: it is lost, not a fault of the log.
  if (!lines.isEmpty() && !tail.endsWith('\n')) lines.removeLast();
  for (const QByteArray &raw : lines) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    auto entry = TrafficEntry::fromLine(QString::fromUtf8(raw).remove(u'\r'));
    if (!entry) {
      ++history.unreadableLines;
      continue;
    }
    // An outcome whose transmission was logged before it is that
    // transmission's; one whose transmission lies before the tail read stands
    // for it.
    TrafficEntry *sent = entry->outcome != TrafficEntry::Outcome::Whole
                             ? transmissionOf(history.entries, *entry)
                             : nullptr;
    if (sent)
      sent->outcome = entry->outcome;
    else
      history.entries.push_back(std::move(*entry));
  }
  if (static_cast<int>(history.entries.size()) > limit)
    history.entries.erase(history.entries.begin(), history.entries.end() - limit);
  return history;
}
