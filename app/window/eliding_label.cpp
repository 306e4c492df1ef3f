#include "app/window/eliding_label.h"

#include <QPainter>
#include <QStyle>

namespace {

constexpr int kSmallestCharacters = 8;  // shown at least, with the "…"

}  // namespace

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidingLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  const int few = fontMetrics().averageCharWidth() * kSmallestCharacters;
  return {std::min(whole.width(), few + 2 * margin()), whole.height()};
}

bool ElidingLabel::isElided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidingLabel::paintEvent(QPaintEvent *) {
  const QRect room = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
  // Set where it is known: at every change of the text or the room, a paint follows.
  const QString tip = shown == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
  QPainter painter(this);
  style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shown, foregroundRole());
}
