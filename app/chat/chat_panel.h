#pragma once
// The conversation part of the window: the chat view with its find bar above
// it (Ctrl+F), and the model both read.

#include <QWidget>

class ChatFindBar;
class ChatModel;
class ChatView;

class ChatPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ChatPanel(QWidget *parent);

  ChatModel *model() const { return chatModel; }
  ChatView *view() const { return chatView; }
  ChatFindBar *findBar() const { return finder; }

 private:
  ChatModel *chatModel;
  ChatView *chatView;
  ChatFindBar *finder;
};
