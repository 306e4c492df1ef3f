/*
 * Searches the chat model for the typed text and moves a highlight through the matches. A change
 * of the text, or of the station filter while the bar is visible, rescans all rows in
 * onTextChanged and shows the newest match. From there step walks row by row, and showMatch
 * records the row and its rank and tells the view. Inserted rows only adjust the stored row, rank
 * and count.
 */
#include "app/chat/chat_find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/stations/station_calls.h"

namespace {

// Return and Shift+Return in the field step through the matches.
class FindField : public QLineEdit {
 public:
  FindField(QWidget *parent, ChatFindBar *bar) : QLineEdit(parent), bar(bar) {}

 protected:
  // Keys handled here are not passed on to QLineEdit, so Return does not emit its returnPressed
  // signal.
  void keyPressEvent(QKeyEvent *event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift is tested first, since the plain branch below would take Shift+Return as well.
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
      bar->findNewer();
    } else if (enter) {
      bar->findOlder();
    } else if (event->key() == Qt::Key_Up) {
      bar->findOlder();
    } else if (event->key() == Qt::Key_Down) {
      bar->findNewer();
    } else {
      QLineEdit::keyPressEvent(event);
    }
  }

 private:
  ChatFindBar *bar;
};

QToolButton *toolButton(QWidget *parent, const QString &text, const QString &tip) {
  auto *button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

ChatFindBar::ChatFindBar(ChatModel *chatModel, ChatView *chatView, QWidget *parent)
    : QWidget(parent), model(chatModel), view(chatView) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  stationLabel = new QLabel(this);
  stationLabel->setObjectName(QStringLiteral("stationFilter"));
  stationLabel->hide();
  row->addWidget(stationLabel, 0);
  field = new FindField(this, this);
  field->setObjectName(QStringLiteral("findField"));
  field->setPlaceholderText(tr("Find a callsign or text"));
  field->setClearButtonEnabled(true);
  row->addWidget(field, 1);
  countLabel = new QLabel(this);
  countLabel->setObjectName(QStringLiteral("findCount"));
  row->addWidget(countLabel, 0);
  QToolButton *older = toolButton(this, QStringLiteral("\u2191"), tr("Older match (Return)"));
  QToolButton *newer = toolButton(this, QStringLiteral("\u2193"), tr("Newer match (Shift+Return)"));
  QToolButton *done = toolButton(this, QStringLiteral("\u00d7"), tr("Close the find bar"));
  row->addWidget(older);
  row->addWidget(newer);
  row->addWidget(done);
  connect(older, &QToolButton::clicked, this, &ChatFindBar::findOlder);
  connect(newer, &QToolButton::clicked, this, &ChatFindBar::findNewer);
  connect(done, &QToolButton::clicked, this, &ChatFindBar::dismiss);
  connect(field, &QLineEdit::textChanged, this, &ChatFindBar::onTextChanged);
  // A message that arrives may be a match: the count says so.
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
  hide();
}

void ChatFindBar::open() {
  setVisible(true);
  field->setFocus(Qt::ShortcutFocusReason);
  field->selectAll();
}

// Hiding comes first: filterToStation then finds the bar invisible and does not search again,
// which would bring the highlight back. The signal goes out only if a filter was set.
void ChatFindBar::dismiss() {
  hide();
  current = -1;
  position = 0;
  view->setHighlightedMessage(0);
  if (station.isEmpty()) return;
  filterToStation({});
  emit stationFilterCleared();
}

void ChatFindBar::filterToStation(const QString &callsign) {
  if (callsign == station) return;
  station = callsign;
  if (station.isEmpty()) {
    view->setRowFilter({});
    stationLabel->hide();
  } else {
    // The lambda holds its own copy of the callsign, so the view's filter does not depend on this
    // object's member.
    view->setRowFilter(
        [call = station](const ChatMessage &m) { return mentionsCallsign(m.text, call); });
    stationLabel->setText(tr("Only %1:").arg(station));
    stationLabel->show();
    setVisible(true);
  }
  if (isVisible()) onTextChanged();
}

// With nothing typed no row matches, separators never do, and case is ignored.
bool ChatFindBar::matches(int row) const {
  const ChatMessage &m = model->at(row);
  // The station filter is asked itself: a row just inserted may not have
  // reached the view yet.
  return m.kind == ChatMessage::Kind::Message && !wanted.isEmpty() &&
         m.text.contains(wanted, Qt::CaseInsensitive) &&
         (station.isEmpty() || mentionsCallsign(m.text, station));
}

void ChatFindBar::onTextChanged() {
  wanted = field->text().trimmed();
  matchCount = 0;
  int newest = -1;
  // Rows run from top to bottom, so the last hit is the newest and its rank equals the count: hits
  // in rows 2, 5 and 9 give row 9, "3 of 3".
  for (int row = 0; row < model->count(); ++row) {
    if (!matches(row)) continue;
    ++matchCount;
    newest = row;
  }
  // The newest match first: the operator looks back from the bottom.
  showMatch(newest, newest >= 0 ? matchCount : 0);
}

// Runs after the model has grown, while current still holds the old row number. With row 4 shown
// as match 2, a matching message inserted at row 2 makes it row 5 and match 3; one appended below
// changes only the count.
void ChatFindBar::onRowsInserted(int first, int last) {
  for (int row = first; row <= last; ++row) {
    if (!matches(row)) continue;
    ++matchCount;
    if (current >= first) ++position;  // a match above the one shown
  }
  if (current >= first) current += last - first + 1;
  if (isVisible()) updateCount();
}

void ChatFindBar::step(int direction) {
  if (current < 0) return onTextChanged();
  // The first hit on the way is the neighbouring match, so the rank changes by exactly one: from
  // row 9, rank 3, an older step lands on row 5, rank 2.
  for (int row = current + direction; row >= 0 && row < model->count(); row += direction)
    if (matches(row)) return showMatch(row, position + direction);
  // No further match that way: the one shown stays.
}

void ChatFindBar::showMatch(int row, int rank) {
  current = row;
  position = rank;
  // The view gets the id rather than the row, because inserts shift rows; 0 is free to mean none,
  // as the model's ids start at 1.
  view->setHighlightedMessage(row >= 0 ? model->at(row).id : 0);
  if (row >= 0) view->scrollToRow(row);
  updateCount();
}

void ChatFindBar::updateCount() { countLabel->setText(countText()); }

QString ChatFindBar::countText() const {
  if (wanted.isEmpty()) return {};
  if (matchCount == 0) return tr("No match");
  return tr("%1 of %2").arg(position).arg(matchCount);
}
