#include "app/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat/chat_bubble.h"
#include "app/chat/chat_theme.h"
#include "app/receive/receiver_panel.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_parts.h"
#include "app/transmit/transmit_sequencer.h"
#include "app/window/about_tallivo.h"
#include "app/window/input_bar.h"
#include "app/window/station_controls.h"
#include "station/rig_worker.h"
#include "station/settings_dialog.h"

namespace {

const QString kBackgroundStyle = QStringLiteral("background-color: %1;");
const QString kSeparatorStyle = QStringLiteral("color: %1; font-size: 11px;");

}  // namespace

MainWindow::MainWindow(WindowServices services, QWidget *parent)
    : QMainWindow(parent), trafficLog(std::move(services.trafficLog)) {
  setWindowTitle(QStringLiteral("Tallivo"));
  setWindowIcon(tallivoIcon());
  resize(420, 640);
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
  createMenus();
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

  chatScrollArea = new QScrollArea(splitter);
  chatScrollArea->setWidgetResizable(true);
  chatScrollArea->setFrameShape(QFrame::NoFrame);
  chatScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chatContainer = new QWidget;
  chatLayout = new QVBoxLayout(chatContainer);
  chatLayout->setContentsMargins(4, 8, 4, 8);
  chatLayout->setSpacing(4);
  chatLayout->addStretch(1);
  chatScrollArea->setWidget(chatContainer);
  splitter->addWidget(chatScrollArea);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  rootLayout->addWidget(splitter, 1);
  inputBar = new InputBar(central);
  rootLayout->addWidget(inputBar, 0);
  setCentralWidget(central);
  applyTheme();

  // The range grows only when the layout is recomputed after a new bubble;
  // following it here is what brings that bubble into view.
  QScrollBar *bar = chatScrollArea->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (followNewest) bar->setValue(max);
  });
  connect(inputBar, &InputBar::sendRequested, this, &MainWindow::sendMessage);
  inputBar->focusTyping();

  connectTransmitSequencer();
  connect(decoder, &VarqDecoder::messageDecoded, this, &MainWindow::onVarqMessageDecoded);
  showHistory();
  receiverPanel->startAudioInput();
}

void MainWindow::createMenus() {
  QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction *settingsAction = fileMenu->addAction(QStringLiteral("&Settings..."));
  settingsAction->setMenuRole(QAction::PreferencesRole);
  settingsAction->setShortcut(QKeySequence::Preferences);
  connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettingsDialog);
  QAction *logFolderAction = fileMenu->addAction(QStringLiteral("Open &log folder"));
  logFolderAction->setStatusTip(trafficLog->path());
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

void MainWindow::applyTheme() {
  const ChatTheme theme = chatTheme(QApplication::palette());
  chatScrollArea->setStyleSheet(kBackgroundStyle.arg(theme.chatBackground.name()));
  chatContainer->setStyleSheet(kBackgroundStyle.arg(theme.chatBackground.name()));
  inputBar->applyTheme(theme);
  for (QLabel *label : chatContainer->findChildren<QLabel *>(QStringLiteral("historySeparator")))
    label->setStyleSheet(kSeparatorStyle.arg(theme.caption.name()));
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

void MainWindow::addMessage(const QString &text, bool isSent, const QString &caption) {
  auto *bubble = new ChatBubble(text, isSent, chatContainer, caption);
  // Directly before the trailing stretch: bubbles fill the view from the top.
  chatLayout->insertWidget(chatLayout->count() - 1, bubble);
  updateBubbleWidths();
  scrollToBottom();
}

void MainWindow::updateBubbleWidths() {
  if (!chatLayout) return;
  const QWidget *viewport = chatScrollArea ? chatScrollArea->viewport() : nullptr;
  const int viewWidth = viewport ? viewport->width() : width();
  const int maxWidth = std::max(100, viewWidth * 70 / 100);
  for (int i = 0; i < chatLayout->count(); ++i) {
    if (auto *bubble = qobject_cast<ChatBubble *>(chatLayout->itemAt(i)->widget()))
      bubble->setMaximumBubbleWidth(maxWidth);
  }
}

void MainWindow::scrollToBottom() {
  followNewest = true;
  QScrollBar *bar = chatScrollArea->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MainWindow::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  updateBubbleWidths();
}

void MainWindow::openSettingsDialog() {
  // The window's worker: a connection test waits behind any rig operation
  // already requested instead of opening the port beside it.
  SettingsDialog dialog(this, rigWorker);
  // Accepting, even without changes, reopens the capture on the stored device.
  if (dialog.exec() != QDialog::Accepted) return;
  receiverPanel->startAudioInput();
  stationControls->settingsChanged();
}
