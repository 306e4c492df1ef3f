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
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat/chat_bubble.h"
#include "app/chat/chat_theme.h"
#include "app/receive/frequency_scale.h"
#include "app/receive/level_meter.h"
#include "app/receive/spectrum_analyzer.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_audio.h"
#include "app/window/about_tallivo.h"
#include "station/rig_worker.h"

namespace {

constexpr int kMessageMaxLength = 80;   // characters, one message field
constexpr int kSpectrumFftSize = 4096;  // points, 2.93 Hz bins at 12 kHz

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
  resize(420, 640);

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

  inputBar = new QWidget(central);
  auto *inputLayout = new QHBoxLayout(inputBar);
  inputLayout->setContentsMargins(8, 8, 8, 8);
  inputLayout->setSpacing(8);
  messageEdit = new QLineEdit(inputBar);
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

  // The range grows only when the layout is recomputed after a new bubble;
  // following it here is what brings that bubble into view.
  QScrollBar *bar = chatScrollArea->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (followNewest) bar->setValue(max);
  });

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
  reportSettingsProblems();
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

void MainWindow::applyTheme() {
  const ChatTheme theme = chatTheme(QApplication::palette());
  chatScrollArea->setStyleSheet(kBackgroundStyle.arg(theme.chatBackground.name()));
  chatContainer->setStyleSheet(kBackgroundStyle.arg(theme.chatBackground.name()));
  inputBar->setStyleSheet(kBackgroundStyle.arg(theme.inputBackground.name()));
  messageEdit->setStyleSheet(kMessageEditStyle.arg(
      theme.fieldBorder.name(), theme.fieldBackground.name(), theme.text.name()));
  inputInfoLabel->setStyleSheet(kInputInfoStyle.arg(theme.caption.name()));
  for (QLabel *label : chatContainer->findChildren<QLabel *>(QStringLiteral("historySeparator")))
    label->setStyleSheet(kInputInfoStyle.arg(theme.caption.name()));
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
