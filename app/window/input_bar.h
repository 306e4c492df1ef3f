#pragma once
// The bar under the chat: the typing field, what the typed line costs
// (characters left, time on the air), the Send button, and what waits to go
// out. Typing goes on while on the air; Up and Down recall the lines entered.

#include <QWidget>

#include "app/window/typed_lines.h"

struct ChatTheme;
class QLabel;
class QLineEdit;
class QPushButton;

class InputBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMessageMaxLength = 80;  // characters, one message field

  explicit InputBar(QWidget *parent = nullptr);

  // The typed line without the spaces around it.
  QString typed() const;
  void clear();
  // The typed line was sent or queued: the field empties and Up recalls it.
  void lineTaken(const QString &line);
  // Whether a new transmission may start now; the field stays open either
  // way, and a line entered meanwhile is queued by the window.
  void setSendingAllowed(bool allowed);
  bool sendingAllowed() const { return allowed; }
  // What waits to go out, or what became of it; hidden when empty.
  void showQueue(const QString &status);
  void focusTyping();
  // Puts `line` in the field, ready to type on: cursor at its end, focus in it.
  void startLine(const QString &line);
  void applyTheme(const ChatTheme &theme);

 signals:
  // The Send button or the return key.
  void sendRequested();
  void sendingAllowedChanged(bool allowed);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // Characters left and time on the air of the typed line.
  void updateInputInfo();

  QLineEdit *messageEdit = nullptr;
  QLabel *inputInfoLabel = nullptr;
  QPushButton *sendButton = nullptr;
  QLabel *queueLabel = nullptr;
  LineRecall recall;
  bool allowed = true;
};
