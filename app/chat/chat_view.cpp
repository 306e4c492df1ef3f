#include "app/chat/chat_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "app/chat/chat_model.h"

namespace {

constexpr int kScrollStep = 24;    // px per wheel step or arrow
constexpr int kButtonMargin = 10;  // px, the "new" button above the view's bottom
constexpr int kBottomSlack = 2;    // px: this near the bottom counts as at it

const QString kNewButtonStyle = QStringLiteral(
    "QPushButton {  background-color: #0b93f6;  color: white;  border: none;  "
    "border-radius: 13px;  padding: 5px 14px;  font-size: 12px;  font-weight: 600;}"
    "QPushButton:hover {  background-color: #0a84dd;}");

using Style = ChatBubbleStyle;

}  // namespace

// The view's scroll bar, repainted only where what it shows changes. The
// view sets its range and value at every message that arrives; with a day of
// messages the handle moves a pixel only every few dozen of them, and
// repainting the whole bar each time (gradients and lines the full height of
// the view, which the raster engine hands to its thread pool) cost the
// window more than painting the new message.
class ChatView::SteadyScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

  // Sets the range (from 0), the page and the value together, repainting
  // the bar only where the handle was and is, and all of it when an end is
  // reached or left. QAbstractSlider alone repaints all of it at every
  // change of its range, whatever it shows.
  void setSpan(int maximum, int page, int value) {
    // The attribute itself: setUpdatesEnabled(true) would repaint all of the
    // bar. Updates a parent held back (setUpdatesEnabled(false)) stay held.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setPageStep(page);
    setRange(0, maximum);
    setValue(value);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    const Look now = look();
    if (held || now == painted) return;  // a repaint already due paints the new state too
    if (now.atMinimum != painted.atMinimum || now.atMaximum != painted.atMaximum ||
        painted.handle.isNull())
      update();
    else
      update(painted.handle.united(now.handle)
                 .adjusted(-kHandleEdge, -kHandleEdge, kHandleEdge, kHandleEdge));
  }

 protected:
  void paintEvent(QPaintEvent *event) override {
    painted = look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What of the bar depends on its range and value: where the handle is, and
  // the arrows, which a style may grey at either end.
  struct Look {
    QRect handle;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const Look &) const = default;
  };

  Look look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
  }

  // px around the handle that a style may paint on too (a frame, a shadow)
  static constexpr int kHandleEdge = 4;

  Look painted;  // as last painted; a null handle before the first paint
};

ChatView::ChatView(QWidget *parent)
    : QAbstractScrollArea(parent), style(std::make_unique<ChatBubbleStyle>(font())) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollBar = new SteadyScrollBar(Qt::Vertical, this);
  setVerticalScrollBar(scrollBar);
  scrollBar->setSingleStep(kScrollStep);
  connect(scrollBar, &QScrollBar::valueChanged, this, &ChatView::onScrolled);

  newButton = new QPushButton(this);
  newButton->setObjectName(QStringLiteral("newMessagesButton"));
  newButton->setCursor(Qt::PointingHandCursor);
  newButton->setStyleSheet(kNewButtonStyle);
  newButton->setFocusPolicy(Qt::NoFocus);
  newButton->hide();
  connect(newButton, &QPushButton::clicked, this, &ChatView::scrollToBottom);
}

ChatView::~ChatView() = default;

void ChatView::setModel(ChatModel *model) {
  if (chatModel) chatModel->disconnect(this);
  chatModel = model;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &from, const QModelIndex &to) {
            onRowsChanged(from.row(), to.row());
          });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    oneLineWidths.clear();
    heights.clear();
    ends.clear();
    onRowsInserted(0, chatModel->count() - 1);
  });
  oneLineWidths.clear();
  heights.clear();
  ends.clear();
  if (model->count() > 0) onRowsInserted(0, model->count() - 1);
}

int ChatView::rowTop(int row) const {
  return row == 0 ? Style::kViewMarginY : ends[static_cast<std::size_t>(row - 1)];
}

int ChatView::contentHeight() const {
  if (ends.empty()) return 0;
  return ends.back() - Style::kRowSpacing + Style::kViewMarginY;
}

void ChatView::updateEndsFrom(int row) {
  ends.resize(heights.size());
  int end = rowTop(row);
  // A hidden row takes no room, not even the spacing.
  for (std::size_t r = static_cast<std::size_t>(row); r < heights.size(); ++r) {
    if (heights[r] > 0) end += heights[r] + Style::kRowSpacing;
    ends[r] = end;
  }
}

void ChatView::onRowsInserted(int first, int last) {
  if (last < first) return;
  const int width = viewport()->width();
  const int topBefore = verticalScrollBar()->value();
  // Rows that arrive above the top of the view push what is in sight down.
  const bool aboveSight =
      first < static_cast<int>(heights.size()) && rowTop(first) <= topBefore + Style::kViewMarginY;
  int addedAbove = 0;  // px
  for (int row = first; row <= last; ++row) {
    const ChatMessage &m = chatModel->at(row);
    const int oneLine = m.kind == ChatMessage::Kind::Message ? style->oneLineWidth(m.text) : 0;
    const int height = layoutHeight(m, width, oneLine);
    oneLineWidths.insert(oneLineWidths.begin() + row, oneLine);
    heights.insert(heights.begin() + row, height);
    if (aboveSight) addedAbove += height + Style::kRowSpacing;
  }
  // The width changed and no resize has told the view yet: every row again.
  if (width != layoutWidth) {
    layoutWidth = width;
    layOutRows(0, static_cast<int>(heights.size()) - 1);
  } else {
    updateEndsFrom(first);
  }
  // Reading back, the rows in sight stay where they are.
  placeView(topBefore + addedAbove);
  if (!following) {
    unseen += last - first + 1;
    updateNewButton();
  }
  updateFrom(first);
}

void ChatView::layOutRows(int first, int last) {
  for (int row = std::max(0, first); row <= last && row < static_cast<int>(heights.size()); ++row)
    heights[static_cast<std::size_t>(row)] =
        layoutHeight(chatModel->at(row), layoutWidth, oneLineWidths[static_cast<std::size_t>(row)]);
  updateEndsFrom(std::max(0, first));
}

int ChatView::layoutHeight(const ChatMessage &message, int width, int oneLine) const {
  if (rowFilter && message.kind == ChatMessage::Kind::Message && !rowFilter(message)) return 0;
  return style->height(message, width, oneLine);
}

bool ChatView::isRowShown(int row) const {
  return row >= 0 && row < static_cast<int>(heights.size()) &&
         heights[static_cast<std::size_t>(row)] > 0;
}

void ChatView::setRowFilter(RowFilter shown) {
  rowFilter = std::move(shown);
  if (!chatModel) return;
  layOutRows(0, static_cast<int>(heights.size()) - 1);
  placeView(verticalScrollBar()->value());
  viewport()->update();
}

void ChatView::onRowsChanged(int first, int last) {
  layOutRows(first, last);
  placeView(verticalScrollBar()->value());
  updateFrom(first);
}

void ChatView::updateFrom(int row) {
  // What is above the row has not moved; scrolling has moved the pixels already.
  const int top = rowTop(std::clamp(row, 0, std::max(0, static_cast<int>(heights.size()) - 1)));
  const int y = std::max(0, top - verticalScrollBar()->value());
  if (y < viewport()->height())
    viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
}

void ChatView::relayout() {
  const int width = viewport()->width();
  if (width == layoutWidth || !chatModel) return;
  // The first row in sight keeps its place, unless the view follows the newest.
  const int top = verticalScrollBar()->value();
  const int anchor = rowAt(top);
  const int intoAnchor = anchor >= 0 ? top - rowTop(anchor) : 0;
  layoutWidth = width;
  layOutRows(0, static_cast<int>(heights.size()) - 1);
  placeView(anchor >= 0 ? rowTop(anchor) + intoAnchor : top);
  viewport()->update();
}

void ChatView::placeView(int top) {
  const int page = viewport()->height();
  const int bottom = std::max(0, contentHeight() - page);
  adjusting = true;
  scrollBar->setSpan(bottom, page, following ? bottom : top);
  adjusting = false;
}

void ChatView::onScrolled(int value) {
  if (adjusting) return;
  following = value >= verticalScrollBar()->maximum() - kBottomSlack;
  if (following && unseen > 0) {
    unseen = 0;
    updateNewButton();
  }
}

void ChatView::updateNewButton() {
  if (unseen == 0) {
    newButton->hide();
    return;
  }
  newButton->setText(tr("%n new \u2193", nullptr, unseen));
  newButton->adjustSize();
  const QRect view = viewport()->geometry();
  newButton->move(view.center().x() - newButton->width() / 2,
                  view.bottom() - newButton->height() - kButtonMargin);
  newButton->show();
  newButton->raise();
}

void ChatView::scrollToBottom() {
  following = true;
  unseen = 0;
  updateNewButton();
  adjusting = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  adjusting = false;
}

void ChatView::scrollToRow(int row) {
  if (row < 0 || row >= static_cast<int>(heights.size())) return;
  const int middle = rowTop(row) + heights[static_cast<std::size_t>(row)] / 2;
  verticalScrollBar()->setValue(middle - viewport()->height() / 2);
}

void ChatView::setHighlightedMessage(quint64 id) {
  highlightedId = id;
  viewport()->update();
}

BubbleGeometry ChatView::rowGeometry(int row) const {
  if (!chatModel || row < 0 || row >= static_cast<int>(heights.size())) return {};
  BubbleGeometry g = style->geometry(chatModel->at(row), layoutWidth,
                                     oneLineWidths[static_cast<std::size_t>(row)]);
  const int dy = rowTop(row) - verticalScrollBar()->value();
  for (QRect *r : {&g.bubble, &g.text, &g.caption, &g.reason})
    if (!r->isNull()) r->translate(0, dy);
  return g;
}

int ChatView::rowAt(int viewportY) const {
  const int y = viewportY + verticalScrollBar()->value();
  // The first row whose spaced end lies below y; y may still be in the spacing above it.
  const auto it = std::upper_bound(ends.begin(), ends.end(), y);
  if (it == ends.end()) return -1;
  const int row = static_cast<int>(it - ends.begin());
  return y >= rowTop(row) ? row : -1;
}

void ChatView::paintEvent(QPaintEvent *event) {
  QPainter painter(viewport());
  const ChatTheme theme = chatTheme(QApplication::palette());
  const QRect dirty = event->rect();
  painter.fillRect(dirty, theme.chatBackground);
  if (!chatModel || heights.empty()) return;
  const int scroll = verticalScrollBar()->value();
  const int from = scroll + dirty.top();
  const int to = scroll + dirty.bottom() + 1;
  // Only the rows the dirty part of the view crosses.
  auto it = std::upper_bound(ends.begin(), ends.end(), from);
  for (int row = static_cast<int>(it - ends.begin());
       row < static_cast<int>(heights.size()) && rowTop(row) < to; ++row) {
    if (heights[static_cast<std::size_t>(row)] == 0) continue;
    const ChatMessage &m = chatModel->at(row);
    const BubbleGeometry g =
        style->geometry(m, layoutWidth, oneLineWidths[static_cast<std::size_t>(row)]);
    style->paint(painter, m, g, rowTop(row) - scroll, theme,
                 highlightedId != 0 && m.id == highlightedId);
  }
}

void ChatView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  updateNewButton();
}

bool ChatView::viewportEvent(QEvent *event) {
  // The viewport also changes width without the view doing so, when the
  // scroll bar comes or goes.
  if (event->type() == QEvent::Resize) {
    relayout();
    placeView(verticalScrollBar()->value());
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void ChatView::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    style = std::make_unique<ChatBubbleStyle>(font());
    if (chatModel) {
      for (int row = 0; row < chatModel->count(); ++row)
        oneLineWidths[static_cast<std::size_t>(row)] =
            chatModel->at(row).kind == ChatMessage::Kind::Message
                ? style->oneLineWidth(chatModel->at(row).text)
                : 0;
    }
    layoutWidth = 0;
    relayout();
  }
  // A new desktop palette: the bubbles' colours follow it at the next paint.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
    viewport()->update();
}

void ChatView::contextMenuEvent(QContextMenuEvent *event) {
  const int row = rowAt(viewport()->mapFrom(this, event->pos()).y());
  if (row < 0 || chatModel->at(row).kind != ChatMessage::Kind::Message) return;
  const ChatMessage &m = chatModel->at(row);
  const QString text = m.text;
  QMenu menu(this);
  if (!m.sent) menu.addAction(tr("Reply"), this, [this, row] { emit replyRequested(row); });
  menu.addAction(tr("Copy message"), this, [text] { QApplication::clipboard()->setText(text); });
  QAction *inLog =
      menu.addAction(tr("Show in the log"), this, [this, row] { emit showInLogRequested(row); });
  inLog->setEnabled(!m.logLine.isEmpty());
  menu.exec(event->globalPos());
}

int ChatView::receivedRowAt(QPoint viewportPos) const {
  const int row = rowAt(viewportPos.y());
  if (row < 0) return -1;
  const ChatMessage &m = chatModel->at(row);
  if (m.kind != ChatMessage::Kind::Message || m.sent) return -1;
  return rowGeometry(row).bubble.contains(viewportPos) ? row : -1;
}

void ChatView::mousePressEvent(QMouseEvent *event) {
  // A click on a received bubble outlines it, for Return to reply to.
  const int row =
      event->button() == Qt::LeftButton ? receivedRowAt(event->position().toPoint()) : -1;
  if (row >= 0) setHighlightedMessage(chatModel->at(row).id);
  QAbstractScrollArea::mousePressEvent(event);
}

void ChatView::mouseDoubleClickEvent(QMouseEvent *event) {
  const int row =
      event->button() == Qt::LeftButton ? receivedRowAt(event->position().toPoint()) : -1;
  if (row >= 0) {
    emit replyRequested(row);
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void ChatView::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const int row = enter && highlightedId != 0 && chatModel ? chatModel->rowOf(highlightedId) : -1;
  if (row >= 0 && !chatModel->at(row).sent) {
    emit replyRequested(row);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void ChatView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }
