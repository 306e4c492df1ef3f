// The real main window for screenshots: every line read from standard input,
// "SNR HZ TEXT", is shown as a received message heard now at that SNR and
// audio frequency, so a script can stage a conversation without a radio.
// With --dark the application gets a dark desktop's palette.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QSocketNotifier>

#include "app/chat/conversation.h"
#include "app/receive/varq_decoder.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  if (QApplication::arguments().contains(QStringLiteral("--dark")))
    QApplication::setPalette(window_test::darkPalette());
  MainWindow window(WindowServices::standard());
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
      const QStringList words = line.split(u' ');
      if (words.size() < 3) continue;
      ReceivedMessage message;
      message.snrDb = words[0].toFloat();
      message.frequencyHz = words[1].toFloat();
      message.text = words.mid(2).join(u' ').toLatin1().toStdString();
      message.utcStart = std::chrono::system_clock::now() - std::chrono::seconds(2);
      window.conversation()->messageDecoded(message);
    }
  });
  return app.exec();
}
