#pragma once

#include <QWidget>

class QLabel;

// One message of the chat view: a rounded label, right-aligned in blue for a
// message this station sent, left-aligned in grey for one it received.
class ChatBubble : public QWidget {
  Q_OBJECT

 public:
  ChatBubble(const QString &text, bool isSent, QWidget *parent);

  // Limits the label's width; never below 80 px so a bubble stays readable
  // in a very narrow window.
  void setMaximumBubbleWidth(int width);

 private:
  void applyMaximumWidth(int width);

  bool isSent;
  QLabel *label = nullptr;
};
