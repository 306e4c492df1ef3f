#include "app/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat/chat_panel.h"
#include "app/chat/chat_theme.h"
#include "app/chat/chat_view.h"
#include "app/chat/conversation.h"
#include "app/receive/receiver_panel.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_parts.h"
#include "app/transmit/transmit_sequencer.h"
#include "app/window/about_tallivo.h"
#include "app/window/first_start.h"
#include "app/window/input_bar.h"
#include "app/window/quick_lines_bar.h"
#include "app/window/station_controls.h"
#include "station/rig_worker.h"
#include "station/settings_dialog.h"

namespace {

// px: the status bar's margins, the gaps between its parts and its size grip.
constexpr int kStatusBarFramePx = 96;

}  // namespace

MainWindow::MainWindow(WindowServices services, QWidget *parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tallivo"));
  setWindowIcon(tallivoIcon());
  resize(kDefaultWidth, kDefaultHeight);
  // Children, so they go with the window (the decoder last of all, below).
  rigWorker = services.rigWorker.release();
  rigWorker->setParent(this);
  TransmitAudio *transmitAudio = services.transmitAudio.release();
  transmitAudio->setParent(this);
  decoder = services.decoder.release();
  decoder->setParent(this);

  keying = std::make_unique<RigWorkerKeying>(*rigWorker, this);
  output = std::make_unique<SoundCardOutput>(*transmitAudio);
  transmitClock = std::make_unique<QtTransmitClock>();
  sequencer = std::make_unique<TransmitSequencer>(*keying, *output, *transmitClock);
  createMenus(services.trafficLog->path());
  indicator = new TransmitIndicator(this);
  statusBar()->addPermanentWidget(indicator);
  stationControls = new StationControls(*this, *rigWorker);
  addHelpMenu(*this);

  auto *central = new QWidget(this);
  auto *rootLayout = new QVBoxLayout(central);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);

  splitter = new QSplitter(Qt::Vertical, central);
  splitter->setChildrenCollapsible(false);
  receiverPanel = new ReceiverPanel(*decoder, std::move(services.openCapture), splitter);
  splitter->addWidget(receiverPanel);

  chatPanel = new ChatPanel(splitter);
  splitter->addWidget(chatPanel);
  chat = new Conversation(
      std::move(services.trafficLog), *chatPanel->model(),
      [this] { return stationControls->dialHz(); }, this);
  connect(chat, &Conversation::sentMessageAdded, chatPanel->view(), &ChatView::scrollToBottom);
  connect(chat, &Conversation::logProblem, this, &MainWindow::reportLogProblem);
  createStationsPanel();
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  rootLayout->addWidget(splitter, 1);
  inputBar = new InputBar(central);
  rootLayout->addWidget(inputBar, 0);
  setCentralWidget(central);
  setupFirstStart();
  setupQuickLines();
  applyTheme();

  connect(inputBar, &InputBar::sendRequested, this, &MainWindow::sendMessage);
  inputBar->focusTyping();

  connectTransmitSequencer();
  connect(decoder, &VarqDecoder::messageDecoded, chat, &Conversation::messageDecoded);
  chat->showHistory();
  setupTransmitOffset();
  fitMinimumSize();
  receiverPanel->startAudioInput();
}

void MainWindow::createMenus(const QString &logPath) {
  QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction *settingsAction = fileMenu->addAction(QStringLiteral("&Settings..."));
  settingsAction->setMenuRole(QAction::PreferencesRole);
  settingsAction->setShortcut(QKeySequence::Preferences);
  connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettingsDialog);
  QAction *logFolderAction = fileMenu->addAction(QStringLiteral("Open &log folder"));
  logFolderAction->setStatusTip(logPath);
  connect(logFolderAction, &QAction::triggered, this, &MainWindow::openLogFolder);
  fileMenu->addSeparator();
  QAction *quitAction = fileMenu->addAction(QStringLiteral("&Quit"));
  quitAction->setMenuRole(QAction::QuitRole);
  quitAction->setShortcut(QKeySequence::Quit);
  connect(quitAction, &QAction::triggered, this, &MainWindow::quitWhenUnkeyed);
  connect(this, &MainWindow::readyToQuit, qApp, &QApplication::quit, Qt::QueuedConnection);
  auto *halt = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(halt, &QShortcut::activated, this, &MainWindow::haltTransmission);
}

void MainWindow::fitMinimumSize() {
  // The status bar at its widest: the on-air mark keying beside its Halt
  // button, a long callsign, and a few characters of the rig's status.
  indicator->showKeying();
  // Style sheets count only once polished; the status bar lays itself out
  // only when shown, so its parts are added up here.
  statusBar()->ensurePolished();
  const int statusWidth = indicator->sizeHint().width() + stationControls->statusMinimumWidth() +
                          offsetStatusWidth() + kStatusBarFramePx;
  indicator->showOff();
  setMinimumSize(std::max(statusWidth, centralWidget()->minimumSizeHint().width()), kMinimumHeight);
}

void MainWindow::applyTheme() {
  const ChatTheme theme = chatTheme(QApplication::palette());
  inputBar->applyTheme(theme);
}

void MainWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // A new desktop palette reaches the application, or the widget's own
  // palette changes with it.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
    applyTheme();
}

MainWindow::~MainWindow() {
  receiverPanel->stopAudioInput();
  sequencer->unkeyBeforeExit();
  // The decoder, a child, goes after this: it stops at its next analysis
  // window and joins its thread only once the transmitter is unkeyed.
}

void MainWindow::openSettingsDialog() {
  // The window's worker: a connection test waits behind any rig operation
  // already requested instead of opening the port beside it.
  SettingsDialog dialog(this, rigWorker);
  // Accepting, even without changes, reopens the capture on the stored device.
  const int result = dialog.exec();
  readMyLocator();
  if (result != QDialog::Accepted) return;
  receiverPanel->startAudioInput();
  stationControls->settingsChanged();
  setupBanner->refresh();
  quickLinesBar->refresh();
}

void MainWindow::reportLogProblem(const QString &problem) {
  // Not a nested event loop: the capture and the decoder go on meanwhile.
  auto *box =
      new QMessageBox(QMessageBox::Warning, tr("Traffic log"), problem, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::openLogFolder() {
  const QString folder = QFileInfo(chat->trafficLogPath()).absolutePath();
  QDir().mkpath(folder);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  // No file manager to show it in: say where it is.
  auto *box = new QMessageBox(
      QMessageBox::Information, tr("Traffic log"),
      tr("The traffic log is %1").arg(QDir::toNativeSeparators(chat->trafficLogPath())),
      QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
}
