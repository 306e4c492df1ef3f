#include "app/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int kInitialMaximumWidth = 340;  // px, until the window sets the real limit
constexpr int kSmallestMaximumWidth = 80;  // px

const QString kLabelStyle = QStringLiteral(
    "QLabel {  background-color: %1;  color: %2;  border-radius: 14px;  padding: %3px %4px;  "
    "font-size: 14px;}");

}  // namespace

ChatBubble::ChatBubble(const QString &text, bool isSent, QWidget *parent)
    : QWidget(parent), isSent(isSent)
{
    label = new QLabel(text, this);
    // Received text comes off the air: it is never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumWidth(kInitialMaximumWidth);
    label->setStyleSheet(kLabelStyle.arg(isSent ? QStringLiteral("#0b93f6") : QStringLiteral("#e5e5ea"),
                                         isSent ? QStringLiteral("#ffffff") : QStringLiteral("#000000"))
                             .arg(8)
                             .arg(12));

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

void ChatBubble::setMaximumBubbleWidth(int width)
{
    label->setMaximumWidth(std::max(kSmallestMaximumWidth, width));
}
