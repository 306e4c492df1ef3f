#pragma once
// The stations heard: one row per sending station, with when it was last
// heard, its last SNR and audio offset, the messages heard from it, its
// locator when it sent one and, once the operator has a locator of their
// own, its distance and bearing. Rows age by the clock the table is given:
// greyed after kStaleAfter, gone after kGoneAfter unless selected. Every
// column sorts by its value under SortRole (for a QSortFilterProxyModel).

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "station/locator.h"

// One message as the table takes it.
struct HeardMessage {
  QDateTime utc;  ///< start of the message
  QString sender;
  std::optional<int> snrDb;
  std::optional<int> audioHz;
  QString locator;  ///< its locator atom; empty when it has none
  bool forMe = false;
  QString logLine;  ///< its line in the traffic log
};

class StationTable : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Callsign, LastHeard, Snr, Offset, Messages, Locator, Distance, Bearing, Count };
  enum Role { SortRole = Qt::UserRole + 1, StaleRole, ForMeRole };
  using Clock = std::function<QDateTime()>;

  static constexpr std::chrono::minutes kStaleAfter{10};
  static constexpr std::chrono::minutes kGoneAfter{60};

  explicit StationTable(Clock now, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Adds the message to its sender's row, or a row for a new sender. A
  // message without a sender, or older than kGoneAfter, adds nothing.
  void heard(const HeardMessage &message);
  // Greys and removes rows by the clock, and updates their "min ago".
  void age();
  // The selected station keeps its row past kGoneAfter; empty: none.
  void setSelected(const QString &callsign);
  // The operator's own locator ("" when none): distance and bearing follow it.
  void setMyLocator(const QString &locator);
  bool hasMyLocator() const { return myLocator.has_value(); }

  QString callsignAt(int row) const { return rows[static_cast<std::size_t>(row)].callsign; }
  // The traffic log's line of the newest message heard from the station in `row`.
  QString logLineAt(int row) const { return rows[static_cast<std::size_t>(row)].logLine; }
  // dB in 2500 Hz, of the newest message heard from the station in `row`.
  std::optional<int> snrAt(int row) const { return rows[static_cast<std::size_t>(row)].snrDb; }
  int rowOf(const QString &callsign) const { return index_.value(callsign, -1); }

 private:
  struct Station {
    QString callsign;
    QDateTime lastHeard;
    std::optional<int> snrDb;
    std::optional<int> audioHz;
    int messages = 0;
    std::optional<station::Locator> locator;
    bool forMe = false;  // a message of it was for this station
    QString logLine;
  };

  QVariant display(const Station &s, int column) const;
  QVariant sortValue(const Station &s, int column) const;
  std::optional<double> distanceKm(const Station &s) const;
  std::optional<double> bearing(const Station &s) const;
  bool isStale(const Station &s) const;
  void reindex();

  Clock now;
  std::vector<Station> rows;
  QHash<QString, int> index_;  // callsign -> row
  QString selected;
  std::optional<station::Locator> myLocator;
};
