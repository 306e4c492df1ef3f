#pragma once
// The bar under the chat: the typing field, what the typed line costs
// (characters left, time on the air) and the Send button.

#include <QWidget>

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
  // Whether a line may be typed and sent.
  void setSendingAllowed(bool allowed);
  void focusTyping();
  void applyTheme(const ChatTheme &theme);

 signals:
  // The Send button or the return key.
  void sendRequested();

 private:
  // Characters left and time on the air of the typed line.
  void updateInputInfo();

  QLineEdit *messageEdit = nullptr;
  QLabel *inputInfoLabel = nullptr;
  QPushButton *sendButton = nullptr;
};
