#include "app/chat/chat_bubble_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kTextPixels = 14;      // px, the message text
constexpr int kCaptionPixels = 11;   // px, the caption and the separator
constexpr int kReasonPixels = 12;    // px, the not-sent reason
constexpr int kCaptionPaddingX = 6;  // px, the caption's indent from the bubble's edge
constexpr int kCaptionGap = 1;       // px between bubble and caption
constexpr int kReasonGap = 6;        // px between reason and bubble
constexpr int kHighlightPen = 2;     // px, the outline of the message the find bar shows
constexpr int kForMeBand = 6;        // px, the band on a message for this station
constexpr int kUnbounded = 1 << 20;  // px, a line width that never wraps

// A sent message that did not go out: pale, with the reason in red beside it.
const QColor kNotSentBackground(0xd6, 0xe9, 0xfb);
const QColor kNotSentText(0x5d, 0x6d, 0x7e);
const QColor kReasonText(0xc0, 0x39, 0x2b);

QFont withPixelSize(QFont font, int pixels) {
  font.setPixelSize(pixels);
  return font;
}

// Lays `text` out in lines of at most `width` px, breaking between words and,
// for a word longer than a line, inside it. Returns the size it takes.
QSize layOut(QTextLayout &layout, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  qreal y = 0;
  qreal widest = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(y))};
}

QSize wrappedSize(const QString &text, const QFont &font, int width) {
  QTextLayout layout(text, font);
  return layOut(layout, width);
}

void drawWrapped(QPainter &painter, const QString &text, const QFont &font, const QRect &box) {
  QTextLayout layout(text, font);
  layOut(layout, box.width());
  layout.draw(&painter, box.topLeft());
}

}  // namespace

ChatBubbleStyle::ChatBubbleStyle(const QFont &base)
    : textFont(withPixelSize(base, kTextPixels)),
      captionFont(withPixelSize(base, kCaptionPixels)),
      reasonFont(withPixelSize(base, kReasonPixels)) {
  lineHeight = wrappedSize(QStringLiteral("X"), textFont, kUnbounded).height();
  captionHeight = QFontMetrics(captionFont).height();
  separatorHeight = captionHeight + 2 * kRowMarginY;
}

int ChatBubbleStyle::oneLineWidth(const QString &text) const {
  return wrappedSize(text, textFont, kUnbounded).width();
}

BubbleGeometry ChatBubbleStyle::separatorGeometry(int viewWidth) const {
  BubbleGeometry g;
  g.bubble =
      QRect(kViewMarginX, kRowMarginY, std::max(0, viewWidth - 2 * kViewMarginX), captionHeight);
  g.text = g.bubble;
  g.height = separatorHeight;
  return g;
}

int ChatBubbleStyle::textLimit(int viewWidth) const {
  return std::max(kSmallestLimit, viewWidth * kWidthPercent / 100) - 2 * kPaddingX;
}

int ChatBubbleStyle::height(const ChatMessage &message, int viewWidth, int oneLine) const {
  if (message.kind == ChatMessage::Kind::Separator) return separatorHeight;
  if (!message.notSentReason.isEmpty()) return geometry(message, viewWidth, oneLine).height;
  const int limit = textLimit(viewWidth);
  const int text =
      oneLine <= limit ? lineHeight : wrappedSize(message.text, textFont, limit).height();
  const int caption = message.caption.isEmpty() ? 0 : kCaptionGap + captionHeight;
  return text + 2 * kPaddingY + caption + 2 * kRowMarginY;
}

BubbleGeometry ChatBubbleStyle::geometry(const ChatMessage &message, int viewWidth,
                                         int oneLine) const {
  if (message.kind == ChatMessage::Kind::Separator) return separatorGeometry(viewWidth);
  const int left = kViewMarginX + kRowMarginX;
  const int right = viewWidth - kViewMarginX - kRowMarginX;  // one past the last column
  int limit = std::max(kSmallestLimit, viewWidth * kWidthPercent / 100);

  QSize reason;
  if (!message.notSentReason.isEmpty()) {
    reason = wrappedSize(message.notSentReason, reasonFont, std::max(1, limit / 2));
    limit =
        std::max(2 * kPaddingX + 1, std::min(limit, right - left - reason.width() - kReasonGap));
  }

  const int textLimit = limit - 2 * kPaddingX;
  // A short message is one compact line; a longer one takes the whole width
  // it may and wraps in it.
  const QSize text =
      oneLine <= textLimit
          ? QSize(oneLine, lineHeight)
          : QSize(textLimit, wrappedSize(message.text, textFont, textLimit).height());
  const QSize bubble(text.width() + 2 * kPaddingX, text.height() + 2 * kPaddingY);
  const QSize caption = message.caption.isEmpty()
                            ? QSize()
                            : QSize(QFontMetrics(captionFont).horizontalAdvance(message.caption) +
                                        2 * kCaptionPaddingX,
                                    captionHeight);
  const int columnHeight =
      bubble.height() + (caption.isEmpty() ? 0 : kCaptionGap + caption.height());

  BubbleGeometry g;
  // Sent at the right, received at the left; the reason between the bubble and the middle.
  const int reasonRoom = reason.isEmpty() ? 0 : reason.width() + kReasonGap;
  const int bubbleLeft = message.sent ? right - bubble.width() : left + reasonRoom;
  g.bubble = QRect(QPoint(bubbleLeft, kRowMarginY), bubble);
  g.text = g.bubble.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  if (!caption.isEmpty()) {
    const int captionLeft = message.sent ? right - caption.width() : bubbleLeft;
    g.caption = QRect(QPoint(captionLeft, g.bubble.bottom() + 1 + kCaptionGap), caption);
  }
  const int rowContent = std::max(columnHeight, reason.height());
  if (!reason.isEmpty()) {
    const int reasonLeft = message.sent ? bubbleLeft - kReasonGap - reason.width() : left;
    g.reason = QRect(QPoint(reasonLeft, kRowMarginY + (rowContent - reason.height()) / 2), reason);
  }
  g.height = rowContent + 2 * kRowMarginY;
  return g;
}

void ChatBubbleStyle::paint(QPainter &painter, const ChatMessage &message,
                            const BubbleGeometry &geometry, int top, const ChatTheme &theme,
                            bool highlighted) const {
  const QPoint offset(0, top);
  if (message.kind == ChatMessage::Kind::Separator) {
    painter.setFont(captionFont);
    painter.setPen(theme.caption);
    painter.drawText(geometry.bubble.translated(offset), Qt::AlignCenter, message.text);
    return;
  }
  const bool notSent = !message.notSentReason.isEmpty();
  QColor fill = message.sent ? theme.sentBubble : theme.receivedBubble;
  QColor ink = message.sent ? theme.sentText : theme.receivedText;
  if (notSent) {
    fill = kNotSentBackground;
    ink = kNotSentText;
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath box;
  box.addRoundedRect(QRectF(geometry.bubble.translated(offset)), kRadius, kRadius);
  painter.fillPath(box, fill);
  if (message.forMe) {
    // A band down the bubble's left side, inside its rounded corners.
    painter.save();
    painter.setClipPath(box);
    const QRect bubble = geometry.bubble.translated(offset);
    painter.fillRect(QRect(bubble.left(), bubble.top(), kForMeBand, bubble.height()), theme.forMe);
    painter.restore();
  }
  if (highlighted) {
    painter.setPen(QPen(theme.highlight, kHighlightPen));
    painter.drawPath(box);
  }
  painter.setPen(ink);
  drawWrapped(painter, message.text, textFont, geometry.text.translated(offset));
  if (!geometry.caption.isNull()) {
    painter.setFont(captionFont);
    painter.setPen(theme.caption);
    painter.drawText(geometry.caption.translated(offset).adjusted(kCaptionPaddingX, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, message.caption);
  }
  if (!geometry.reason.isNull()) {
    painter.setPen(kReasonText);
    drawWrapped(painter, message.notSentReason, reasonFont, geometry.reason.translated(offset));
  }
}
