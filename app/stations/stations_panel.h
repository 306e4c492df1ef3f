#pragma once
// The stations heard, below the chat: a table sortable by every column, aged
// by a timer. Selecting a station asks for the chat to show only its
// messages; double-click or Return on a row, or its context menu, replies.

#include <QWidget>

#include "app/stations/station_table.h"

class QSortFilterProxyModel;
class QTableView;
class QTimer;

class StationsPanel : public QWidget {
  Q_OBJECT

 public:
  // How often rows are aged and their "min ago" brought up to date.
  static constexpr int kAgeIntervalMs = 15'000;

  explicit StationsPanel(StationTable::Clock now, QWidget *parent = nullptr);

  StationTable *table() const { return stations; }
  QTableView *view() const { return tableView; }
  // The selected station; empty when none.
  QString selectedStation() const;
  void clearSelection();
  // Shows or hides the distance and bearing columns with the own locator.
  void setMyLocator(const QString &locator);

 signals:
  // A station was selected, or none (empty).
  void stationSelected(const QString &callsign);
  void replyRequested(const QString &callsign);
  // The traffic log's line of the station's newest message.
  void showInLogRequested(const QString &logLine);

 protected:
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  void onSelectionChanged();
  void showLocatorColumns();
  int tableRow(const QModelIndex &viewIndex) const;

  StationTable *stations;
  QSortFilterProxyModel *sorted;
  QTableView *tableView;
  QTimer *ageTimer;
};
