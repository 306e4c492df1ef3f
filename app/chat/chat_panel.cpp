/*
 * Builds the model, the view and the find bar, stacks the bar above the view and opens it on the
 * Find shortcut.
 */
#include "app/chat/chat_panel.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/chat/chat_find_bar.h"
#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"

ChatPanel::ChatPanel(QWidget *parent)
    : QWidget(parent),
      chatModel(new ChatModel(this)),
      chatView(new ChatView(this)),
      finder(new ChatFindBar(chatModel, chatView, this)) {
  // The bar connected to the model in its constructor, so it hears of inserted rows before
  // anything connected from here on.
  chatView->setModel(chatModel);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(finder, 0);
  column->addWidget(chatView, 1);
  // Anywhere in the window, also while typing a message.
  auto *find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, finder, &ChatFindBar::open);
}
