#include "app/chat/chat_bubble.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/chat/chat_theme.h"

namespace {

constexpr int kInitialMaximumWidth = 340;  // px, until the window sets the real limit
constexpr int kSmallestMaximumWidth = 80;  // px
constexpr int kPaddingY = 8;               // px above and below the text
constexpr int kPaddingX = 12;              // px left and right of the text

// A sent message that did not go out: pale, with the reason in red beside it.
constexpr auto kNotSentBackground = "#d6e9fb";
constexpr auto kNotSentText = "#5d6d7e";
const QString kReasonStyle = QStringLiteral("QLabel {  color: #c0392b;  font-size: 12px;}");

const QString kLabelStyle = QStringLiteral(
    "QLabel {  background-color: %1;  color: %2;  border-radius: 14px;  padding: %3px %4px;  "
    "font-size: 14px;}");
const QString kCaptionStyle =
    QStringLiteral("QLabel {  color: %1;  font-size: 11px;  padding: 0px %2px;}");

}  // namespace

ChatBubble::ChatBubble(const QString &text, bool isSent, QWidget *parent, const QString &caption)
    : QWidget(parent), isSent(isSent) {
  label = new QLabel(text, this);
  // Received text comes off the air: it is never interpreted as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  applyMaximumWidth(kInitialMaximumWidth);

  const Qt::Alignment side = isSent ? Qt::AlignRight : Qt::AlignLeft;
  auto *column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  column->addWidget(label, 0, side);
  if (!caption.isEmpty()) {
    captionLabel = new QLabel(caption, this);
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(captionLabel, 0, side);
  }
  applyTheme();

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(0);
  if (isSent) {
    layout->addStretch(1);
    layout->addLayout(column);
  } else {
    layout->addLayout(column);
    layout->addStretch(1);
  }
}

QString ChatBubble::text() const { return label->text(); }

QString ChatBubble::caption() const { return captionLabel ? captionLabel->text() : QString(); }

void ChatBubble::markNotSent(const QString &why) {
  reason = why;
  label->setStyleSheet(
      kLabelStyle.arg(QString::fromLatin1(kNotSentBackground), QString::fromLatin1(kNotSentText))
          .arg(kPaddingY)
          .arg(kPaddingX));
  auto *caption = new QLabel(why, this);
  caption->setObjectName(QStringLiteral("notSentReason"));
  caption->setTextFormat(Qt::PlainText);
  caption->setWordWrap(true);
  caption->setStyleSheet(kReasonStyle);
  caption->setMaximumWidth(label->maximumWidth() / 2);
  auto *row = static_cast<QHBoxLayout *>(layout());
  // Between the stretch and the text, so it reads before the message.
  row->insertWidget(isSent ? 1 : 0, caption);
  row->insertSpacing(isSent ? 2 : 1, 6);
}

void ChatBubble::setMaximumBubbleWidth(int width) {
  applyMaximumWidth(std::max(kSmallestMaximumWidth, width));
}

void ChatBubble::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // A new desktop palette reaches the application, or the widget's own
  // palette changes with it.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
    applyTheme();
}

void ChatBubble::applyTheme() {
  const ChatTheme theme = chatTheme(QApplication::palette());
  label->setStyleSheet(kLabelStyle
                           .arg(isSent ? theme.sentBubble.name() : theme.receivedBubble.name(),
                                isSent ? theme.sentText.name() : theme.receivedText.name())
                           .arg(kPaddingY)
                           .arg(kPaddingX));
  if (captionLabel) captionLabel->setStyleSheet(kCaptionStyle.arg(theme.caption.name()).arg(6));
}

void ChatBubble::applyMaximumWidth(int width) {
  label->setMaximumWidth(width);
  // A word-wrapping label asks for about half its room even when the text
  // would fit on one line; a short message should rather be one compact
  // line, so the label is held at least as wide as its text up to the limit.
  label->setWordWrap(false);
  const int oneLineWidth = label->sizeHint().width();
  label->setWordWrap(true);
  label->setMinimumWidth(std::min(width, oneLineWidth));
}
