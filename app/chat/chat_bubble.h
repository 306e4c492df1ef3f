#pragma once

#include <QWidget>

class QLabel;

// One message of the chat view: a rounded label, right-aligned in blue for a
// message this station sent, left-aligned in grey for one it received, with
// a small caption line under it (time, and for a received message its SNR
// and audio frequency). Its colours follow the application's palette.
class ChatBubble : public QWidget {
  Q_OBJECT

 public:
  ChatBubble(const QString &text, bool isSent, QWidget *parent, const QString &caption = {});

  // Limits the label's width; never below 80 px so a bubble stays readable
  // in a very narrow window.
  void setMaximumBubbleWidth(int width);
  // Shows a sent message as not (or not wholly) sent, with the reason beside
  // it: the other station did not get it, whatever the bubble said before.
  void markNotSent(const QString &reason);
  // The reason given to markNotSent; empty while the message counts as sent.
  QString notSentReason() const { return reason; }

  QString text() const;
  QString caption() const;  // empty when the bubble has none
  bool sent() const { return isSent; }

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void applyMaximumWidth(int width);
  void applyTheme();

  bool isSent;
  QLabel *label = nullptr;
  QLabel *captionLabel = nullptr;  // null without a caption
  QString reason;
};
