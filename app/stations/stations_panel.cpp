/*
 * Shows a station table through a sorting proxy and turns what the operator does on it into
 * signals that carry a callsign or a log line. Rows in the view are proxy rows, so they pass
 * through tableRow() before the table is asked about them. A selection change goes first to the
 * table and then out as stationSelected, while activation and the context menu emit their requests
 * directly. A timer ages the table, and the locator held by the table decides whether distance and
 * bearing are visible.
 */
#include "app/stations/stations_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

// The widest text of each column, in the order of StationTable::Column.
const std::array<QString, StationTable::Count> kWidestText{
    QStringLiteral("0B2XYZ/MM"), QStringLiteral("23:59 · 59 min ago"),
    QStringLiteral("-24"),       QStringLiteral("1800"),
    QStringLiteral("9999"),      QStringLiteral("JO22ab"),
    QStringLiteral("20000"),     QStringLiteral("359°")};
constexpr int kCellPaddingPx = 18;  // the header's sort arrow and the cell's margins

}  // namespace

StationsPanel::StationsPanel(StationTable::Clock now, QWidget *parent)
    : QWidget(parent),
      stations(new StationTable(std::move(now), this)),
      sorted(new QSortFilterProxyModel(this)),
      tableView(new QTableView(this)),
      ageTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("stationsPanel"));
  sorted->setSourceModel(stations);
  sorted->setSortRole(StationTable::SortRole);
  sorted->setDynamicSortFilter(true);
  tableView->setObjectName(QStringLiteral("stationsTable"));
  tableView->setModel(sorted);
  tableView->setSortingEnabled(true);
  // With dynamic sorting on, a row moves as soon as its sort value changes, so a view row number
  // holds only until the next change to the table.
  tableView->sortByColumn(StationTable::LastHeard, Qt::DescendingOrder);
  tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView->setWordWrap(false);
  tableView->verticalHeader()->hide();
  tableView->verticalHeader()->setDefaultSectionSize(tableView->fontMetrics().height() + 6);
  // Widths from the widest text each column holds, set once: sizing to the
  // contents would measure every row again at each message.
  QHeaderView *header = tableView->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);
  const QFontMetrics metrics = tableView->fontMetrics();
  for (int column = 0; column < StationTable::Count; ++column) {
    const QString title = stations->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The title is measured too, since a short value such as "-24" can be narrower than its
    // heading.
    const int width =
        std::max(metrics.horizontalAdvance(title), metrics.horizontalAdvance(kWidestText[column]));
    tableView->setColumnWidth(column, width + kCellPaddingPx);
  }
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(tableView);

  // setModel() gives the view a new selection model, so this connection must come after it; a
  // later setModel() would leave it on the old one.
  connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &StationsPanel::onSelectionChanged);
  connect(tableView, &QTableView::activated, this, [this](const QModelIndex &index) {
    if (index.isValid()) emit replyRequested(stations->callsignAt(tableRow(index)));
  });
  connect(ageTimer, &QTimer::timeout, stations, &StationTable::age);
  ageTimer->start(kAgeIntervalMs);
  // Sets the starting state; otherwise both columns would be visible until the first
  // setMyLocator().
  showLocatorColumns();
}

// With the latest station sorted to the top, view row 0 may be table row 5, and using 0 on the
// table would name another station. An invalid index gives -1.
int StationsPanel::tableRow(const QModelIndex &viewIndex) const {
  return sorted->mapToSource(viewIndex).row();
}

QString StationsPanel::selectedStation() const {
  // Single selection leaves at most one row here, so the first is the selection.
  const QModelIndexList rows = tableView->selectionModel()->selectedRows();
  return rows.isEmpty() ? QString() : stations->callsignAt(tableRow(rows.first()));
}

void StationsPanel::clearSelection() { tableView->clearSelection(); }

void StationsPanel::onSelectionChanged() {
  const QString callsign = selectedStation();
  // The table learns of the selection before the signal goes out, so a slot that reads the table
  // finds it up to date. Deselecting takes the same path with an empty callsign.
  stations->setSelected(callsign);
  emit stationSelected(callsign);
}

void StationsPanel::setMyLocator(const QString &locator) {
  // The table must have the locator first, because showLocatorColumns() asks the table and not
  // this argument.
  stations->setMyLocator(locator);
  showLocatorColumns();
}

void StationsPanel::showLocatorColumns() {
  // Distance and bearing mean something only from a place of one's own.
  tableView->setColumnHidden(StationTable::Distance, !stations->hasMyLocator());
  tableView->setColumnHidden(StationTable::Bearing, !stations->hasMyLocator());
}

void StationsPanel::contextMenuEvent(QContextMenuEvent *event) {
  // indexAt() expects viewport coordinates, which leave out the header, so the position goes there
  // by way of the screen.
  const QModelIndex index =
      tableView->indexAt(tableView->viewport()->mapFromGlobal(event->globalPos()));
  if (!index.isValid()) return;
  const int row = tableRow(index);
  // Both texts are taken before the menu opens: exec() runs an event loop in which rows can move,
  // so the actions hold the texts and not the row.
  const QString callsign = stations->callsignAt(row);
  const QString logLine = stations->logLineAt(row);
  QMenu menu(this);
  menu.addAction(tr("Reply"), this, [this, callsign] { emit replyRequested(callsign); });
  menu.addAction(tr("Copy callsign"), this,
                 [callsign] { QApplication::clipboard()->setText(callsign); });
  QAction *inLog = menu.addAction(tr("Show in the log"), this,
                                  [this, logLine] { emit showInLogRequested(logLine); });
  inLog->setEnabled(!logLine.isEmpty());
  menu.exec(event->globalPos());
}
