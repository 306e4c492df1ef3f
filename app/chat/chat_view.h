#pragma once
// The conversation on screen: the rows of a ChatModel painted as bubbles,
// newest at the bottom. Each row's height is worked out once when it comes
// and again only when the view's width changes, kept with the running sum of
// the heights above it; painting looks up the rows in sight by that sum, and
// the scroll bar is repainted only where its handle moved. So adding a
// message, scrolling and resizing cost about the same with a day's messages
// in the view as with a few.
//
// The view follows the newest message while it is at the bottom. Scrolled
// up, it keeps its place as messages arrive and shows a "N new ↓" button
// that goes down to them.

#include <QAbstractScrollArea>
#include <functional>
#include <memory>
#include <vector>

#include "app/chat/chat_bubble_style.h"

class ChatModel;
class QPushButton;

class ChatView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ChatView(QWidget *parent = nullptr);
  ~ChatView() override;

  void setModel(ChatModel *model);
  ChatModel *model() const { return chatModel; }

  // Where the parts of `row` are, in the viewport's coordinates.
  BubbleGeometry rowGeometry(int row) const;
  // The row at a viewport height, or -1 between rows and below the last.
  int rowAt(int viewportY) const;

  // Goes to the newest message and follows the newest from then on.
  void scrollToBottom();
  // Brings `row` into the middle of the view (the find bar's step).
  void scrollToRow(int row);
  // Outlines the message `id` (0: none).
  void setHighlightedMessage(quint64 id);

  // Shows only the messages `shown` accepts (the separator stays); an empty
  // function shows every row again.
  using RowFilter = std::function<bool(const ChatMessage &)>;
  void setRowFilter(RowFilter shown);
  bool isRowShown(int row) const;

  bool followsNewest() const { return following; }
  // Messages that arrived since the view was last at the bottom.
  int unseenCount() const { return unseen; }

 signals:
  // The operator asks to reply to the received message in `row` (double
  // click, Return on the outlined message, or the context menu).
  void replyRequested(int row);
  // The operator asks to see the message in `row` in the traffic log.
  void showInLogRequested(int row);

 protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void onRowsInserted(int first, int last);
  void onRowsChanged(int first, int last);
  // Every row again, at the viewport's width (after a resize or a new font).
  void relayout();
  // Heights of the rows first..last at layoutWidth, and the sums below them.
  void layOutRows(int first, int last);
  void updateEndsFrom(int row);
  // Repaints the view from the top of `row` down.
  void updateFrom(int row);
  // The scroll range for the rows as laid out, and the view's top at `top`
  // px into them, or at the bottom while it follows the newest.
  void placeView(int top);
  void onScrolled(int value);
  void updateNewButton();
  int rowTop(int row) const;
  int contentHeight() const;
  // The row's height at layoutWidth, 0 for a row the filter hides.
  int layoutHeight(const ChatMessage &message, int width, int oneLine) const;
  // The received message under a viewport point, or -1.
  int receivedRowAt(QPoint viewportPos) const;

  class SteadyScrollBar;

  ChatModel *chatModel = nullptr;
  SteadyScrollBar *scrollBar = nullptr;
  std::unique_ptr<ChatBubbleStyle> style;
  std::vector<int> oneLineWidths;  // px per row: the text on one line, whatever the width
  std::vector<int> heights;        // px per row at layoutWidth
  std::vector<int> ends;           // px: the top margin and every row down to this one, spaced
  int layoutWidth = 0;
  bool following = true;
  bool adjusting = false;  // the view moves itself: not the operator scrolling
  int unseen = 0;
  quint64 highlightedId = 0;
  RowFilter rowFilter;  // empty: every row shown
  QPushButton *newButton = nullptr;
};
