// The real main window for screenshots: every line read from standard input
// is shown as a received message, so a script can stage a conversation
// without a radio.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "app/main_window.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  MainWindow window;
  window.show();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    const QStringList lines = QString::fromUtf8(buffer, int(n)).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) window.onVarqMessageDecoded(line, 1500.0f);
  });
  return app.exec();
}
