// The stations heard and what leads from them and from the chat's bubbles:
// replies, the traffic log at a message's line, the alert of a message for
// this station.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>

#include "app/chat/chat_find_bar.h"
#include "app/chat/chat_model.h"
#include "app/chat/chat_panel.h"
#include "app/chat/chat_view.h"
#include "app/chat/conversation.h"
#include "app/chat/traffic_log_viewer.h"
#include "app/stations/station_calls.h"
#include "app/stations/stations_panel.h"
#include "app/window/alert_sound.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "station/settings.h"

namespace {

constexpr int kStatusMessageMs = 6000;  // ms, a passing word in the status bar

}  // namespace

// Needs the splitter, the chat, the chat panel and the menu bar to exist already, since it hooks
// into all four.
void MainWindow::createStationsPanel() {
  stationsPanel = new StationsPanel([] { return QDateTime::currentDateTimeUtc(); }, splitter);
  splitter->addWidget(stationsPanel);
  // Index 2 is the splitter's third widget, so this relies on two others having been added before
  // the panel. Stretch 0 leaves extra width to widgets that do stretch.
  splitter->setStretchFactor(2, 0);
  forMeSound = new AlertSound(this);
  readMyLocator();

  connect(chat, &Conversation::stationHeard, stationsPanel->table(), &StationTable::heard);
  connect(chat, &Conversation::messageForMe, this, &MainWindow::alertForMe);
  ChatFindBar *finder = chatPanel->findBar();
  // The selection and the chat's filter follow each other: picking a station filters the chat, and
  // clearing the filter drops the selection, so the panel does not show a station the chat is no
  // longer filtered to.
  connect(stationsPanel, &StationsPanel::stationSelected, finder, &ChatFindBar::filterToStation);
  connect(finder, &ChatFindBar::stationFilterCleared, stationsPanel,
          &StationsPanel::clearSelection);
  connect(stationsPanel, &StationsPanel::replyRequested, this, &MainWindow::replyTo);
  connect(stationsPanel, &StationsPanel::showInLogRequested, this, &MainWindow::showInLog);
  connect(chatPanel->view(), &ChatView::replyRequested, this, &MainWindow::replyToMessage);
  // The view reports a row, the log viewer wants the line, so the model is asked for it when the
  // signal arrives.
  connect(chatPanel->view(), &ChatView::showInLogRequested, this,
          [this](int row) { showInLog(chatPanel->model()->at(row).logLine); });

  // Before the Help menu.
  auto *viewMenu = new QMenu(tr("&View"), this);
  // Index 1 is the second menu at this moment, so the place depends on which menus were created
  // before. With fewer than two, value(1) is null and the View menu is appended.
  menuBar()->insertMenu(menuBar()->actions().value(1), viewMenu);
  QAction *shown = viewMenu->addAction(tr("&Stations heard"));
  shown->setObjectName(QStringLiteral("stationsHeardAction"));
  shown->setCheckable(true);
  // The stored state is applied before toggled is connected, so starting up does not write the
  // setting back.
  shown->setChecked(storedStationsPanelShown());
  stationsPanel->setVisible(shown->isChecked());
  connect(shown, &QAction::toggled, this, [this](bool on) {
    stationsPanel->setVisible(on);
    storeStationsPanelShown(on);
  });
}

void MainWindow::replyTo(const QString &callsign) {
  if (callsign.isEmpty()) return;
  inputBar->startLine(replyLine(callsign, storedCallsign()));
}

void MainWindow::replyToMessage(int row) {
  // The own callsign is passed along with the text to find whom to answer; an empty result means
  // there is nobody to reply to.
  const QString callsign = replyCallsign(chatPanel->model()->at(row).text, storedCallsign());
  if (callsign.isEmpty()) {
    statusBar()->showMessage(tr("This message names no station to reply to."), kStatusMessageMs);
    return;
  }
  replyTo(callsign);
}

void MainWindow::showInLog(const QString &logLine) {
  auto *viewer = new TrafficLogViewer(chat->trafficLogPath(), logLine, this);
  // open() returns at once, so the viewer must live on the heap and delete itself when closed.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->open();
}

void MainWindow::alertForMe() {
  if (isActiveWindow()) return;
  QApplication::alert(this);
  // Counts alerts raised while the window was inactive, including those whose sound is switched
  // off.
  ++forMeAlerts;
  if (storedAlertSoundForMe()) forMeSound->play();
}

void MainWindow::readMyLocator() { stationsPanel->setMyLocator(storedMyLocator()); }
