#include "app/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat/chat_model.h"
#include "app/chat/chat_panel.h"
#include "app/chat/chat_theme.h"
#include "app/chat/chat_view.h"
#include "app/receive/frequency_scale.h"
#include "app/receive/level_meter.h"
#include "app/receive/spectrum_analyzer.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_indicator.h"
#include "app/window/about_tallivo.h"
#include "station/rig_worker.h"

namespace {

constexpr int kMessageMaxLength = 80;   // characters, one message field
constexpr int kSpectrumFftSize = 4096;  // points, 2.93 Hz bins at 12 kHz
// px: the status bar's margins, the gaps between its parts and its size grip.
constexpr int kStatusBarFramePx = 96;

const QString kBackgroundStyle = QStringLiteral("background-color: %1;");
const QString kCaptureStatusStyle =
    QStringLiteral("background-color: #fdecea; color: #c0392b; padding: 4px 8px;");
const QString kMessageEditStyle = QStringLiteral(
    "QLineEdit {  border: 1px solid %1;  border-radius: 16px;  padding: 8px 14px;  "
    "font-size: 14px;  background-color: %2;  color: %3;}");
const QString kInputInfoStyle = QStringLiteral("color: %1; font-size: 11px;");
const QString kSendButtonStyle = QStringLiteral(
    "QPushButton {  background-color: #0b93f6;  color: white;  border: none;  "
    "border-radius: 16px;  padding: 8px 18px;  font-size: 14px;  font-weight: 600;}"
    "QPushButton:disabled {  background-color: #a8d4fb;}"
    "QPushButton:hover:!disabled {  background-color: #0a84dd;}");

}  // namespace

MainWindow::MainWindow(QWidget *parent, const QString &logPath)
    : QMainWindow(parent), trafficLog(logPath.isEmpty() ? TrafficLog::defaultPath() : logPath) {
  setWindowTitle(QStringLiteral("Tallivo"));
  setWindowIcon(tallivoIcon());
  resize(kDefaultWidth, kDefaultHeight);

  QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction *settingsAction = fileMenu->addAction(QStringLiteral("&Settings..."));
  settingsAction->setMenuRole(QAction::PreferencesRole);
  settingsAction->setShortcut(QKeySequence::Preferences);
  connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettingsDialog);
  QAction *logFolderAction = fileMenu->addAction(QStringLiteral("Open &log folder"));
  logFolderAction->setStatusTip(trafficLog.path());
  connect(logFolderAction, &QAction::triggered, this, &MainWindow::openLogFolder);
  fileMenu->addSeparator();
  QAction *quitAction = fileMenu->addAction(QStringLiteral("&Quit"));
  quitAction->setMenuRole(QAction::QuitRole);
  quitAction->setShortcut(QKeySequence::Quit);
  connect(quitAction, &QAction::triggered, this, &MainWindow::quitWhenUnkeyed);
  connect(this, &MainWindow::readyToQuit, qApp, &QApplication::quit, Qt::QueuedConnection);
  rigWorker = new RigWorker(this);
  transmitAudio = new TransmitAudio(this);
  createFrequencyMenu();
  addHelpMenu(*this);
  createTransmitIndicator();

  auto *central = new QWidget(this);
  auto *rootLayout = new QVBoxLayout(central);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);

  splitter = new QSplitter(Qt::Vertical, central);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(createWaterfallPanel(splitter));

  chatPanel = new ChatPanel(splitter);
  chatModel = chatPanel->model();
  splitter->addWidget(chatPanel);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  rootLayout->addWidget(splitter, 1);

  inputBar = new QWidget(central);
  auto *inputLayout = new QHBoxLayout(inputBar);
  inputLayout->setContentsMargins(8, 8, 8, 8);
  inputLayout->setSpacing(8);
  messageEdit = new QLineEdit(inputBar);
  messageEdit->setObjectName(QStringLiteral("messageEdit"));
  messageEdit->setPlaceholderText(QStringLiteral("Text Message"));
  messageEdit->setMaxLength(kMessageMaxLength);
  inputLayout->addWidget(messageEdit, 1);
  inputInfoLabel = new QLabel(inputBar);
  inputInfoLabel->setObjectName(QStringLiteral("inputInfo"));
  inputLayout->addWidget(inputInfoLabel, 0);
  sendButton = new QPushButton(QStringLiteral("Send"), inputBar);
  sendButton->setCursor(Qt::PointingHandCursor);
  sendButton->setStyleSheet(kSendButtonStyle);
  inputLayout->addWidget(sendButton, 0);
  rootLayout->addWidget(inputBar, 0);

  setCentralWidget(central);
  createStatusBar();
  applyTheme();

  connect(sendButton, &QPushButton::clicked, this, &MainWindow::sendMessage);
  connect(messageEdit, &QLineEdit::returnPressed, this, &MainWindow::sendMessage);
  connect(messageEdit, &QLineEdit::textChanged, this, &MainWindow::updateInputInfo);
  updateInputInfo();

  messageEdit->setFocus(Qt::OtherFocusReason);

  decoder = new VarqDecoder(this);
  connect(decoder, &VarqDecoder::messageDecoded, this, &MainWindow::onVarqMessageDecoded);

  spectrumAnalyzer = std::make_unique<SpectrumAnalyzer>(kSpectrumFftSize, kCaptureSampleRate);

  showHistory();
  updateStationInfo();
  fitMinimumSize();
  readRigStatus();
  startAudioInput();
}

QWidget *MainWindow::createWaterfallPanel(QWidget *parent) {
  auto *panel = new QWidget(parent);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto *column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  spectrum = new SpectrumWidget(kWaterfallLowHz, kWaterfallHighHz, panel);
  column->addWidget(spectrum, 1);
  frequencyScale = new FrequencyScale(kWaterfallLowHz, kWaterfallHighHz, panel);
  column->addWidget(frequencyScale, 0);
  // Under the waterfall, shown only while the capture delivers no audio.
  captureStatus = new QLabel(panel);
  captureStatus->setObjectName(QStringLiteral("captureStatus"));
  captureStatus->setStyleSheet(kCaptureStatusStyle);
  captureStatus->setWordWrap(true);
  captureStatus->hide();
  column->addWidget(captureStatus, 0);
  row->addLayout(column, 1);
  levelMeter = new LevelMeter(panel);
  row->addWidget(levelMeter, 0);
  return panel;
}

void MainWindow::fitMinimumSize() {
  // The status bar at its widest: the on-air mark keying beside its Halt
  // button, a long callsign, and a few characters of the rig's status.
  const QString callsign = callsignLabel->text();
  const QString longCallsign = QStringLiteral("VK2ABC/QRP");
  if (callsignLabel->fontMetrics().horizontalAdvance(callsign) <
      callsignLabel->fontMetrics().horizontalAdvance(longCallsign))
    callsignLabel->setText(longCallsign);
  indicator->showKeying();
  // Style sheets count only once polished; the status bar lays itself out
  // only when shown, so its parts are added up here.
  statusBar()->ensurePolished();
  const int statusWidth = indicator->sizeHint().width() + callsignLabel->sizeHint().width() +
                          rigStatusLabel->minimumSizeHint().width() + kStatusBarFramePx;
  indicator->showOff();
  callsignLabel->setText(callsign);
  setMinimumSize(std::max(statusWidth, centralWidget()->minimumSizeHint().width()), kMinimumHeight);
}

void MainWindow::applyTheme() {
  const ChatTheme theme = chatTheme(QApplication::palette());
  inputBar->setStyleSheet(kBackgroundStyle.arg(theme.inputBackground.name()));
  messageEdit->setStyleSheet(kMessageEditStyle.arg(
      theme.fieldBorder.name(), theme.fieldBackground.name(), theme.text.name()));
  inputInfoLabel->setStyleSheet(kInputInfoStyle.arg(theme.caption.name()));
}

void MainWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // A new desktop palette reaches the application, or the widget's own
  // palette changes with it.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
    applyTheme();
}

MainWindow::~MainWindow() {
  stopAudioInput();
  endTransmissionOnClose();
  spectrumAnalyzer.reset();
  // The decoder, a child, goes after this: it stops at its next analysis
  // window and joins its thread only once the transmitter is unkeyed.
}

quint64 MainWindow::addMessage(const QString &text, bool isSent, const QString &caption,
                               const QDateTime &start) {
  ChatMessage message;
  message.text = text;
  message.sent = isSent;
  message.caption = caption;
  message.start = start;
  const quint64 id = chatModel->append(std::move(message));
  if (isSent) {
    lastSentMessage = id;
    // The operator's own line: they look for it at the bottom.
    chatPanel->view()->scrollToBottom();
  }
  return id;
}
