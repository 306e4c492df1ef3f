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
constexpr qint64 kTailBytes = 64 * 1024;  // room for far more than kHistoryLimit lines
const QString kUnknown = QStringLiteral("-");
const QString kIncomplete = QStringLiteral("incomplete");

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
      incomplete ? kIncomplete : kUnknown,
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
      !parseField(fields[3], entry.audioHz) || !parseField(fields[4], entry.snrDb) ||
      (fields[5] != kUnknown && fields[5] != kIncomplete))
    return std::nullopt;
  entry.utc = entry.utc.toUTC();
  entry.direction = *direction;
  if (dialMHz) entry.dialHz = *dialMHz * 1e6;
  entry.incomplete = fields[5] == kIncomplete;
  entry.text = fields[6].toString();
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
      if (auto entry = TrafficEntry::fromLine(text))
        newestFirst.push_back(std::move(*entry));
      else
        ++history.unreadableLines;
    }
    line.clear();
    overlong = false;
  };
  const auto enough = [&] { return static_cast<int>(newestFirst.size()) >= limit; };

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
  history.entries.assign(std::make_move_iterator(newestFirst.rbegin()),
                         std::make_move_iterator(newestFirst.rend()));
  return history;
}
