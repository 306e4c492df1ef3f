/*
 * Keeps one row per sending station in a vector, with a hash from callsign to row beside it, and
 * serves both to Qt views as a table model. heard adds and updates rows; age removes old ones and
 * rebuilds the hash. Ages, greying, distances and bearings are not stored but worked out on each
 * request from the clock and the operator's locator. Views therefore learn of a change in them
 * only by dataChanged, and age has to be called regularly for the shown ages to move on.
 */
#include "app/stations/station_table.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>

#include "app/chat/chat_theme.h"

namespace {

constexpr qint64 kSecondsPerMinute = 60;
// The row of a station that called this one: its band colour, pale enough
// for the text to read on it in either palette.
constexpr int kForMeAlpha = 90;

qint64 seconds(std::chrono::minutes m) {
  return std::chrono::duration_cast<std::chrono::seconds>(m).count();
}

// "just now", "1 min ago", "42 min ago", "2 h ago".
QString agoText(qint64 secondsAgo) {
  // Both divisions round down: 119 s shows as 1 min and 7199 s as 1 h. A time ahead of the clock
  // gives a negative count and reads "just now".
  const qint64 minutes = secondsAgo / kSecondsPerMinute;
  if (minutes < 1) return QObject::tr("just now");
  if (minutes < 60) return QObject::tr("%1 min ago").arg(minutes);
  return QObject::tr("%1 h ago").arg(minutes / 60);
}

}  // namespace

StationTable::StationTable(Clock clock, QObject *parent)
    : QAbstractTableModel(parent), now(std::move(clock)) {}

int StationTable::rowCount(const QModelIndex &parent) const {
  // A valid parent is a cell, and the cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int StationTable::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : Count;
}

QVariant StationTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Callsign:
      return tr("Callsign");
    case LastHeard:
      return tr("Last heard (UTC)");
    case Snr:
      return tr("SNR");
    case Offset:
      return tr("Offset");
    case Messages:
      return tr("Msgs");
    case Locator:
      return tr("Locator");
    case Distance:
      return tr("km");
    case Bearing:
      return tr("Bearing");
    default:
      return {};
  }
}

bool StationTable::isStale(const Station &s) const {
  // The limit itself is not yet stale: 600 s is shown normally, 601 s greyed.
  return s.lastHeard.secsTo(now()) > seconds(kStaleAfter);
}

std::optional<double> StationTable::distanceKm(const Station &s) const {
  // Unset, rather than 0, while either end is unknown, so the cell stays blank and does not read
  // as 0 km.
  if (!myLocator || !s.locator) return std::nullopt;
  return station::distanceKm(*myLocator, *s.locator);
}

std::optional<double> StationTable::bearing(const Station &s) const {
  if (!myLocator || !s.locator) return std::nullopt;
  return station::bearingDegrees(*myLocator, *s.locator);
}

QVariant StationTable::display(const Station &s, int column) const {
  switch (column) {
    case Callsign:
      return s.callsign;
    case LastHeard:
      return QStringLiteral("%1 · %2").arg(s.lastHeard.toUTC().toString(QStringLiteral("HH:mm")),
                                           agoText(s.lastHeard.secsTo(now())));
    case Snr:
      return s.snrDb ? QVariant(QString::number(*s.snrDb)) : QVariant();
    case Offset:
      return s.audioHz ? QVariant(QString::number(*s.audioHz)) : QVariant();
    case Messages:
      return s.messages;
    case Locator:
      return s.locator ? QVariant(QString::fromStdString(s.locator->text())) : QVariant();
    case Distance:
      if (const auto km = distanceKm(s)) return QString::number(std::lround(*km));
      return {};
    case Bearing:
      // Rounding can reach 360: a bearing of 359.6 becomes 360, which the remainder turns into 0.
      if (const auto b = bearing(s)) return QStringLiteral("%1°").arg(std::lround(*b) % 360);
      return {};
    default:
      return {};
  }
}

// Numbers are returned as numbers, because as text "10" would sort before "9". The time sorts by
// its full value, not by the hours and minutes shown.
QVariant StationTable::sortValue(const Station &s, int column) const {
  // Unknown values sort below every known one.
  constexpr double kUnknown = -1e9;
  switch (column) {
    case Callsign:
      return s.callsign;
    case LastHeard:
      return s.lastHeard.toMSecsSinceEpoch();
    case Snr:
      return s.snrDb ? double(*s.snrDb) : kUnknown;
    case Offset:
      return s.audioHz ? double(*s.audioHz) : kUnknown;
    case Messages:
      return s.messages;
    case Locator:
      return s.locator ? QString::fromStdString(s.locator->text()) : QString();
    case Distance:
      return distanceKm(s).value_or(kUnknown);
    case Bearing:
      return bearing(s).value_or(kUnknown);
    default:
      return {};
  }
}

QVariant StationTable::data(const QModelIndex &index, int role) const {
  // The row check keeps an index held from before a removal from reading past the end of the
  // vector.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Station &s = rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return display(s, index.column());
    case SortRole:
      return sortValue(s, index.column());
    case StaleRole:
      return isStale(s);
    case ForMeRole:
      return s.forMe;
    case Qt::BackgroundRole:
      if (s.forMe) {
        QColor band = chatTheme(QGuiApplication::palette()).forMe;
        band.setAlpha(kForMeAlpha);
        return band;
      }
      return {};
    case Qt::ForegroundRole:
      if (isStale(s)) return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == Callsign || index.column() == LastHeard || index.column() == Locator)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      return int(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

void StationTable::heard(const HeardMessage &message) {
  if (message.sender.isEmpty() || !message.utc.isValid()) return;
  // The same limit as in age, so a message exactly 60 minutes old is still taken and its row is
  // not removed at that same moment.
  if (message.utc.secsTo(now()) > seconds(kGoneAfter)) return;
  int row = rowOf(message.sender);
  if (row < 0) {
    row = rowCount();
    // Qt needs the vector to change between the begin and end calls. The hash entry is also made
    // before endInsertRows, whose signal may lead a listener to call rowOf.
    beginInsertRows({}, row, row);
    Station s;
    s.callsign = message.sender;
    // Set to the message's own time so that the comparison below holds for a new row and fills in
    // its SNR, offset and log line.
    s.lastHeard = message.utc;
    rows.push_back(std::move(s));
    index_.insert(message.sender, row);
    endInsertRows();
  }
  // Taken only after the insertion, since push_back may move the rows and leave an earlier
  // reference dangling.
  Station &s = rows[static_cast<std::size_t>(row)];
  ++s.messages;
  // A message that ends up before a newer one (a long one finished late)
  // still counts, but leaves the row's latest values alone.
  if (message.utc >= s.lastHeard) {
    s.lastHeard = message.utc;
    s.snrDb = message.snrDb;
    s.audioHz = message.audioHz;
    s.logLine = message.logLine;
  }
  // Outside the time comparison, so a late message can still supply the locator. One that does not
  // parse leaves the former locator in place.
  if (!message.locator.isEmpty())
    if (auto locator = station::Locator::parse(message.locator.toStdString()))
      s.locator = std::move(locator);
  // Once set, the mark stays for as long as the row exists.
  s.forMe = s.forMe || message.forMe;
  // Needed for a new row too: it was announced before its count and latest values were filled in.
  emit dataChanged(index(row, 0), index(row, Count - 1));
}

void StationTable::age() {
  const QDateTime t = now();
  // Goes from the last row to the first, so that erasing one does not shift those still to be
  // visited.
  for (int row = rowCount() - 1; row >= 0; --row) {
    const Station &s = rows[static_cast<std::size_t>(row)];
    if (s.lastHeard.secsTo(t) <= seconds(kGoneAfter) || s.callsign == selected) continue;
    beginRemoveRows({}, row, row);
    rows.erase(rows.begin() + row);
    endRemoveRows();
  }
  // Rows behind a removed one have moved up: with row 2 gone, the former row 3 is row 2, and its
  // hash entry would point one too far.
  reindex();
  // The ages and the greying change with the clock even when no row was removed, so the whole
  // table is announced.
  if (!rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, Count - 1));
}

void StationTable::reindex() {
  index_.clear();
  for (int row = 0; row < rowCount(); ++row) index_.insert(callsignAt(row), row);
}

// Takes effect at the next call of age: a station past the limit that is no longer selected keeps
// its row until then.
void StationTable::setSelected(const QString &callsign) { selected = callsign; }

void StationTable::setMyLocator(const QString &locator) {
  auto parsed = station::Locator::parse(locator.toStdString());
  // Setting the same locator again causes no repaint.
  if (parsed == myLocator) return;
  myLocator = std::move(parsed);
  // One range covers both columns only because Distance and Bearing are neighbours in Column.
  if (!rows.empty()) emit dataChanged(index(0, Distance), index(rowCount() - 1, Bearing));
}
