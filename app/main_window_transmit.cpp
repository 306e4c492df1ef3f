#include "app/main_window.h"

#include <QLineEdit>

void MainWindow::sendMessage()
{
    const QString text = messageEdit->text().trimmed();
    if (text.isEmpty())
        return;
    addMessage(text, true);
    messageEdit->clear();
}
