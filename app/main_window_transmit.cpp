#include <QLineEdit>
#include <QMessageBox>

#include "app/main_window.h"
#include "app/transmit_message.h"

namespace {

constexpr float kBaseFrequencyHz = 1500.0f;  // audio frequency of tone 0

}  // namespace

void MainWindow::sendMessage() {
  const QString typed = messageEdit->text().trimmed();
  if (typed.isEmpty()) return;

  const TransmitMessage message = buildTransmitMessage(typed, kBaseFrequencyHz);
  if (!message.ok) {
    QMessageBox::warning(
        this, tr("VARQ"),
        tr("This message couldn't be encoded for VARQ (it may need more than 16 frames' "
           "worth of compact atoms to send)."));
    return;
  }
  // The bubble shows what the other station will receive, not what was typed.
  addMessage(message.text, true);
  messageEdit->clear();
}
