// Quick lines: F1 to F8 and the row of buttons send the lines kept in the
// settings, their fields filled in at send time.

#include <QShortcut>
#include <QVBoxLayout>

#include "app/stations/stations_panel.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "app/window/quick_lines.h"
#include "app/window/quick_lines_bar.h"
#include "station/settings.h"

void MainWindow::setupQuickLines() {
  quickLinesBar = new QuickLinesBar(centralWidget());
  auto *rootLayout = static_cast<QVBoxLayout *>(centralWidget()->layout());
  // Goes in at the input bar's index, directly above it, so the input bar must be in the layout
  // before this runs.
  rootLayout->insertWidget(rootLayout->indexOf(inputBar), quickLinesBar, 0);
  connect(quickLinesBar, &QuickLinesBar::lineChosen, this, &MainWindow::sendQuickLine);
  for (int i = 0; i < kQuickLineCount; ++i) {
    // The function key codes are consecutive, so i = 0 gives F1 and i = 7 gives F8. The same i is
    // the index sendQuickLine takes.
    auto *key = new QShortcut(QKeySequence(Qt::Key_F1 + i), this);
    connect(key, &QShortcut::activated, this, [this, i] { sendQuickLine(i); });
  }
}

// When selectedStationSource is set it replaces the panel's selection entirely. A selected
// callsign without a row in the table is still returned, only without an SNR: {CALL} can then be
// filled, while {SNR} reports its problem.
std::optional<SelectedStation> MainWindow::selectedStation() const {
  if (selectedStationSource) return selectedStationSource();
  const QString callsign = stationsPanel->selectedStation();
  if (callsign.isEmpty()) return std::nullopt;
  const int row = stationsPanel->table()->rowOf(callsign);
  return SelectedStation{.callsign = callsign,
                         .lastSnrDb = row >= 0 ? stationsPanel->table()->snrAt(row) : std::nullopt};
}

void MainWindow::sendQuickLine(int index) {
  const QString line = quickLinesBar->line(index);
  if (line.isEmpty()) return;
  // The fields are read at this moment, so a changed callsign, locator or selection counts from
  // the next press on.
  const FilledQuickLine filled = fillQuickLine(line,
                                               {.myCallsign = storedCallsign(),
                                                .myLocator = storedMyLocator(),
                                                .station = selectedStation()},
                                               InputBar::kMessageMaxLength);
  if (!filled.problem.isEmpty()) {
    quickLinesBar->showProblem(
        QStringLiteral("F%1 not sent: %2").arg(index + 1).arg(filled.problem));
    return;
  }
  // Clears what an earlier press left on the bar before this line is submitted. A refusal from
  // here on is told by submitLine in its own box.
  quickLinesBar->showProblem({});
  submitLine(filled.text);
}
