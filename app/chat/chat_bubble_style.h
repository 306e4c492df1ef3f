#pragma once
// How one row of the chat view looks: a rounded bubble, right-aligned in blue
// for a message this station sent, left-aligned in grey for one it received,
// with a small caption line under it (time, and for a received message its
// SNR, audio frequency and marks such as "incomplete"). A sent message that
// did not (wholly) go out is pale, with the reason in red beside it. The
// history separator is a line of caption text across the view. Colours come
// from ChatTheme, so they follow the application's palette.

#include <QFont>
#include <QRect>

#include "app/chat/chat_model.h"
#include "app/chat/chat_theme.h"

class QPainter;

// Where the parts of one row go, in the view's coordinates with the row's top at 0.
struct BubbleGeometry {
  QRect bubble;   ///< the rounded box; for a separator, its line of text
  QRect text;     ///< inside the bubble
  QRect caption;  ///< under the bubble; null without a caption
  QRect reason;   ///< beside the bubble; null while the message counts as sent
  int height = 0;
};

class ChatBubbleStyle {
 public:
  static constexpr int kViewMarginX = 4;      // px, left and right of every row
  static constexpr int kViewMarginY = 8;      // px, above the first row and below the last
  static constexpr int kRowSpacing = 4;       // px between rows
  static constexpr int kRowMarginX = 8;       // px, a bubble's room from the row's sides
  static constexpr int kRowMarginY = 2;       // px above and below a bubble
  static constexpr int kPaddingX = 12;        // px left and right of the text
  static constexpr int kPaddingY = 8;         // px above and below the text
  static constexpr int kRadius = 14;          // px, the bubble's corners
  static constexpr int kSmallestLimit = 100;  // px, the bubble's width limit in a narrow view
  static constexpr int kWidthPercent = 70;    // a bubble's width limit, of the view's

  explicit ChatBubbleStyle(const QFont &base);

  // The width of `text` on one line, in the bubble's font.
  int oneLineWidth(const QString &text) const;
  // The row's parts in a view `viewWidth` px wide; `oneLine` is
  // oneLineWidth(message.text), which the view keeps for each row.
  BubbleGeometry geometry(const ChatMessage &message, int viewWidth, int oneLine) const;
  // The row's height alone, as geometry() gives it: what a relayout needs of
  // each row, cheap for the messages that fit on one line.
  int height(const ChatMessage &message, int viewWidth, int oneLine) const;
  // Paints the row with its top at `top`.
  void paint(QPainter &painter, const ChatMessage &message, const BubbleGeometry &geometry, int top,
             const ChatTheme &theme, bool highlighted) const;

 private:
  BubbleGeometry separatorGeometry(int viewWidth) const;
  int textLimit(int viewWidth) const;

  QFont textFont;
  QFont captionFont;
  QFont reasonFont;
  int lineHeight = 0;       // px, one line in the text font
  int captionHeight = 0;    // px
  int separatorHeight = 0;  // px
};
