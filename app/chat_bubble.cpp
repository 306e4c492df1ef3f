#include "app/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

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

}  // namespace

ChatBubble::ChatBubble(const QString &text, bool isSent, QWidget *parent)
    : QWidget(parent), isSent(isSent) {
  label = new QLabel(text, this);
  // Received text comes off the air: it is never interpreted as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(kLabelStyle
                           .arg(isSent ? QStringLiteral("#0b93f6") : QStringLiteral("#e5e5ea"),
                                isSent ? QStringLiteral("#ffffff") : QStringLiteral("#000000"))
                           .arg(kPaddingY)
                           .arg(kPaddingX));
  applyMaximumWidth(kInitialMaximumWidth);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(0);
  if (isSent) {
    layout->addStretch(1);
    layout->addWidget(label);
  } else {
    layout->addWidget(label);
    layout->addStretch(1);
  }
}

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
