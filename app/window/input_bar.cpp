/*
 * Lays out the typing field with its cost, the Send button and the queue line, and turns keys and
 * clicks into sendRequested. The bar sends nothing itself: the receiver reads typed() and calls
 * lineTaken() once the line is accepted, which stores it for recall and empties the field. Every
 * change of the text, typed or set by code, passes through textChanged to updateInputInfo().
 */
#include "app/window/input_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/chat/chat_theme.h"
#include "app/transmit/transmit_message.h"

namespace {

const QString kBackgroundStyle = QStringLiteral("background-color: %1;");
const QString kMessageEditStyle = QStringLiteral(
    "QLineEdit {  border: 1px solid %1;  border-radius: 16px;  padding: 8px 14px;  "
    "font-size: 14px;  background-color: %2;  color: %3;}");
const QString kInputInfoStyle = QStringLiteral("color: %1; font-size: 11px;");
const QString kQueueStyle = QStringLiteral("color: %1; font-size: 12px;");
const QString kSendButtonStyle = QStringLiteral(
    "QPushButton {  background-color: #0b93f6;  color: white;  border: none;  "
    "border-radius: 16px;  padding: 8px 18px;  font-size: 14px;  font-weight: 600;}"
    "QPushButton:disabled {  background-color: #a8d4fb;}"
    "QPushButton:hover:!disabled {  background-color: #0a84dd;}");

}  // namespace

InputBar::InputBar(QWidget *parent) : QWidget(parent) {
  // A QWidget subclass paints a style sheet's background only when asked.
  setAttribute(Qt::WA_StyledBackground, true);
  auto *barLayout = new QVBoxLayout(this);
  barLayout->setContentsMargins(8, 8, 8, 8);
  barLayout->setSpacing(4);
  queueLabel = new QLabel(this);
  queueLabel->setObjectName(QStringLiteral("queueStatus"));
  queueLabel->setWordWrap(true);
  queueLabel->hide();
  barLayout->addWidget(queueLabel);
  auto *inputLayout = new QHBoxLayout;
  inputLayout->setSpacing(8);
  barLayout->addLayout(inputLayout);
  messageEdit = new QLineEdit(this);
  messageEdit->setPlaceholderText(QStringLiteral("Text Message"));
  messageEdit->setObjectName(QStringLiteral("messageEdit"));
  messageEdit->setMaxLength(kMessageMaxLength);
  // Up and Down reach eventFilter() before the field sees them.
  messageEdit->installEventFilter(this);
  inputLayout->addWidget(messageEdit, 1);
  inputInfoLabel = new QLabel(this);
  inputInfoLabel->setObjectName(QStringLiteral("inputInfo"));
  inputLayout->addWidget(inputInfoLabel, 0);
  sendButton = new QPushButton(QStringLiteral("Send"), this);
  sendButton->setCursor(Qt::PointingHandCursor);
  sendButton->setStyleSheet(kSendButtonStyle);
  inputLayout->addWidget(sendButton, 0);

  connect(sendButton, &QPushButton::clicked, this, &InputBar::sendRequested);
  connect(messageEdit, &QLineEdit::returnPressed, this, &InputBar::sendRequested);
  connect(messageEdit, &QLineEdit::textChanged, this, &InputBar::updateInputInfo);
  // An empty field has sent no textChanged yet, so the first "80 left" is written here; it needs
  // the maximum length set above.
  updateInputInfo();
}

QString InputBar::typed() const { return messageEdit->text().trimmed(); }

void InputBar::clear() { messageEdit->clear(); }

void InputBar::lineTaken(const QString &line) {
  recall.add(line);
  messageEdit->clear();
}

// Neither the button nor the field is disabled: only the tooltip and the signal tell the state. A
// repeated value returns early, so the signal marks real changes.
void InputBar::setSendingAllowed(bool sendingAllowed) {
  if (sendingAllowed == allowed) return;
  allowed = sendingAllowed;
  sendButton->setToolTip(allowed ? QString()
                                 : tr("On the air: the line is queued and goes out after "
                                      "this transmission."));
  emit sendingAllowedChanged(allowed);
}

void InputBar::showQueue(const QString &status) {
  queueLabel->setText(status);
  queueLabel->setVisible(!status.isEmpty());
}

bool InputBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched != messageEdit || event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  // Arrow keys may carry the keypad modifier, on macOS for one, so it counts as no modifier. Any
  // other combination, such as Shift+Up, goes on to the field.
  if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
  std::optional<QString> line;
  if (key->key() == Qt::Key_Up)
    line = recall.older(messageEdit->text());
  else if (key->key() == Qt::Key_Down)
    line = recall.newer();
  else
    return false;
  if (line) messageEdit->setText(*line);
  // The key is consumed even when there is no line to recall, leaving the text as it was.
  return true;
}

// Focus given for this reason does not select the text, as the Tab key's would; after startLine()
// the next key then adds to the line instead of replacing it.
void InputBar::focusTyping() { messageEdit->setFocus(Qt::OtherFocusReason); }

void InputBar::startLine(const QString &line) {
  messageEdit->setText(line);
  messageEdit->end(false);
  focusTyping();
}

void InputBar::applyTheme(const ChatTheme &theme) {
  // This sheet has no selector, so it reaches the child widgets too; the field's own sheet below
  // sets its different background.
  setStyleSheet(kBackgroundStyle.arg(theme.inputBackground.name()));
  messageEdit->setStyleSheet(kMessageEditStyle.arg(
      theme.fieldBorder.name(), theme.fieldBackground.name(), theme.text.name()));
  inputInfoLabel->setStyleSheet(kInputInfoStyle.arg(theme.caption.name()));
  queueLabel->setStyleSheet(kQueueStyle.arg(theme.text.name()));
}

void InputBar::updateInputInfo() {
  const QString line = typed();
  // Counts the untrimmed text, since outer spaces use up the field's length too: "CQ " leaves 77
  // of 80, while the time below is worked out for "CQ".
  const int left = messageEdit->maxLength() - static_cast<int>(messageEdit->text().size());
  QString info = tr("%1 left").arg(left);
  if (!line.isEmpty()) {
    // The tones are prepared just to measure the line, at each change of the text. The symbol
    // count is used only when that succeeds; whole frames times the frame length give the seconds,
    // shown to one decimal.
    const TransmitTones tones = prepareTransmitTones(line);
    if (tones.ok) {
      const int frames = tones.nsym / varq::kFrameSymbols;
      info += tr(" · %1 s").arg(frames * varq::kFrameSeconds, 0, 'f', 1);
    } else {
      info += tr(" · too long to send");
    }
  }
  inputInfoLabel->setText(info);
}
