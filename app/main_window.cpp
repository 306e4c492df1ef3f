/*
 * Builds the main window as one column: spectrum display, capture status, chat bubbles and input
 * bar. Typed text leaves through sendMessage, decoded messages come in by the decoder's signal,
 * and addMessage turns a text into a bubble. Bubble widths follow the chat viewport, while
 * followNewest links scrollToBottom with the scroll bar handler that completes the scroll. Audio
 * input starts as the constructor's last step and stops as the destructor's first.
 */
#include "app/main_window.h"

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
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat_bubble.h"
#include "app/spectrum_analyzer.h"
#include "app/spectrum_widget.h"
#include "app/transmit_audio.h"
#include "app/varq_decoder.h"
#include "station/rig_worker.h"

namespace {

constexpr int kMessageMaxLength = 80;   // characters, one message field
constexpr int kSpectrumFftSize = 4096;  // points, 2.93 Hz bins at 12 kHz

const QString kWhiteBackground = QStringLiteral("background-color: #ffffff;");
const QString kCaptureStatusStyle =
    QStringLiteral("background-color: #fdecea; color: #c0392b; padding: 4px 8px;");
const QString kInputBarStyle = QStringLiteral("background-color: #f2f2f2;");
const QString kMessageEditStyle = QStringLiteral(
    "QLineEdit {  border: 1px solid #c8c8c8;  border-radius: 16px;  padding: 8px 14px;  "
    "font-size: 14px;  background-color: #ffffff;}");
const QString kSendButtonStyle = QStringLiteral(
    "QPushButton {  background-color: #0b93f6;  color: white;  border: none;  "
    "border-radius: 16px;  padding: 8px 18px;  font-size: 14px;  font-weight: 600;}"
    "QPushButton:disabled {  background-color: #a8d4fb;}"
    "QPushButton:hover:!disabled {  background-color: #0a84dd;}");

}  // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tallivo"));
  resize(420, 640);

  QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction *settingsAction = fileMenu->addAction(QStringLiteral("&Settings..."));
  settingsAction->setMenuRole(QAction::PreferencesRole);
  settingsAction->setShortcut(QKeySequence::Preferences);
  connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettingsDialog);
  fileMenu->addSeparator();
  QAction *quitAction = fileMenu->addAction(QStringLiteral("&Quit"));
  quitAction->setMenuRole(QAction::QuitRole);
  quitAction->setShortcut(QKeySequence::Quit);
  connect(quitAction, &QAction::triggered, qApp, &QApplication::quit);
  rigWorker = new RigWorker(this);
  transmitAudio = new TransmitAudio(this);
  createFrequencyMenu();

  auto *central = new QWidget(this);
  auto *rootLayout = new QVBoxLayout(central);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);

  spectrum = new SpectrumWidget(kWaterfallLowHz, kWaterfallHighHz, central);
  rootLayout->addWidget(spectrum, 0);
  captureStatus = new QLabel(central);
  captureStatus->setObjectName(QStringLiteral("captureStatus"));
  captureStatus->setStyleSheet(kCaptureStatusStyle);
  captureStatus->setWordWrap(true);
  // A hidden widget takes no room in the layout, so the spectrum and the chat adjoin until this
  // label is shown.
  captureStatus->hide();
  rootLayout->addWidget(captureStatus, 0);

  chatScrollArea = new QScrollArea(central);
  // Lets the container grow to the viewport's size. Without it the stretch below would have no
  // spare height to fill and the bubbles no full width to align in.
  chatScrollArea->setWidgetResizable(true);
  chatScrollArea->setFrameShape(QFrame::NoFrame);
  chatScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chatScrollArea->setStyleSheet(kWhiteBackground);
  // Made without a parent because setWidget() below hands it to the scroll area, which then owns
  // and deletes it.
  chatContainer = new QWidget;
  chatContainer->setStyleSheet(kWhiteBackground);
  chatLayout = new QVBoxLayout(chatContainer);
  chatLayout->setContentsMargins(4, 8, 4, 8);
  chatLayout->setSpacing(4);
  // This stretch must stay the layout's last item: addMessage finds its insertion point by
  // counting back one from the end.
  chatLayout->addStretch(1);
  chatScrollArea->setWidget(chatContainer);
  rootLayout->addWidget(chatScrollArea, 1);

  auto *inputBar = new QWidget(central);
  inputBar->setStyleSheet(kInputBarStyle);
  auto *inputLayout = new QHBoxLayout(inputBar);
  inputLayout->setContentsMargins(8, 8, 8, 8);
  inputLayout->setSpacing(8);
  messageEdit = new QLineEdit(inputBar);
  messageEdit->setPlaceholderText(QStringLiteral("Text Message"));
  messageEdit->setMaxLength(kMessageMaxLength);
  messageEdit->setStyleSheet(kMessageEditStyle);
  inputLayout->addWidget(messageEdit, 1);
  sendButton = new QPushButton(QStringLiteral("Send"), inputBar);
  sendButton->setCursor(Qt::PointingHandCursor);
  sendButton->setStyleSheet(kSendButtonStyle);
  inputLayout->addWidget(sendButton, 0);
  rootLayout->addWidget(inputBar, 0);

  setCentralWidget(central);

  // The range grows only when the layout is recomputed after a new bubble;
  // following it here is what brings that bubble into view.
  QScrollBar *bar = chatScrollArea->verticalScrollBar();
  // The handler acts only while followNewest is set; otherwise a change of range leaves the scroll
  // position alone.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (followNewest) bar->setValue(max);
  });

  connect(sendButton, &QPushButton::clicked, this, &MainWindow::sendMessage);
  connect(messageEdit, &QLineEdit::returnPressed, this, &MainWindow::sendMessage);

  messageEdit->setFocus(Qt::OtherFocusReason);

  decoder = new VarqDecoder(this);
  connect(decoder, &VarqDecoder::messageDecoded, this, &MainWindow::onVarqMessageDecoded);

  spectrumAnalyzer = std::make_unique<SpectrumAnalyzer>(kSpectrumFftSize, kCaptureSampleRate);

  // Comes last, so that the widgets, the decoder's connection and the analyzer all exist before
  // capture can begin.
  startAudioInput();
}

// Input is stopped before the transmission is ended and the analyzer freed. The decoder, the rig
// worker and the transmit audio are children of this window, deleted by the base class destructor,
// so they still exist while this body runs.
MainWindow::~MainWindow() {
  stopAudioInput();
  endTransmissionOnClose();
  spectrumAnalyzer.reset();
}

// With three bubbles the layout holds four items, and the new one goes in at index 3, pushing the
// stretch to 4. A bubble starts with its own default width limit, so the widths are set again
// before scrolling.
void MainWindow::addMessage(const QString &text, bool isSent) {
  auto *bubble = new ChatBubble(text, isSent, chatContainer);
  // Directly before the trailing stretch: bubbles fill the view from the top.
  chatLayout->insertWidget(chatLayout->count() - 1, bubble);
  updateBubbleWidths();
  scrollToBottom();
}

// Limits each bubble to 70 % of the viewport: 420 px gives 294, while 120 px would give 84 and is
// raised to 100. The whole list is gone through because the limit is in pixels and doesn't follow
// the window by itself.
void MainWindow::updateBubbleWidths() {
  if (!chatLayout) return;
  const QWidget *viewport = chatScrollArea ? chatScrollArea->viewport() : nullptr;
  const int viewWidth = viewport ? viewport->width() : width();
  const int maxWidth = std::max(100, viewWidth * 70 / 100);
  for (int i = 0; i < chatLayout->count(); ++i) {
    // The stretch item has no widget, so the cast yields null and it is passed over.
    if (auto *bubble = qobject_cast<ChatBubble *>(chatLayout->itemAt(i)->widget()))
      bubble->setMaximumBubbleWidth(maxWidth);
  }
}

// Moves to the maximum known now, which is enough when the range doesn't change. After a new
// bubble the range may grow later, and the flag set here lets the rangeChanged handler move the
// rest of the way.
void MainWindow::scrollToBottom() {
  followNewest = true;
  QScrollBar *bar = chatScrollArea->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MainWindow::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  updateBubbleWidths();
}
