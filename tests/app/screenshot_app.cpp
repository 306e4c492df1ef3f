// The real main window for screenshots: every line read from standard input
// is shown as a received message, so a script can stage a conversation
// without a radio.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QSocketNotifier>

#include "app/main_window.h"
#include "app/varq_decoder.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  MainWindow window;
  window.show();

  // Bytes, not text, are kept until a line is complete: a read may end in the
  // middle of a line or of a UTF-8 character.
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buffer, static_cast<qsizetype>(n));
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end));
      pending.remove(0, end + 1);
      if (line.isEmpty()) continue;
      ReceivedMessage message;
      message.text = line.toLatin1().toStdString();
      message.frequencyHz = 1500.0f;
      window.onVarqMessageDecoded(message);
    }
  });
  return app.exec();
}
