// The real main window, run for the over-the-air tests, answering questions
// about itself on standard output so that a script can check what a user
// would see. Commands, one per line on standard input:
//   bubbles N   once the decoder has caught up with the audio captured so far, lists
//               the chat bubbles oldest first ("N sent TEXT", "N received TEXT"),
//               then "N end"
//   captions N  the same list with each bubble's caption instead of its text
//   capture N   "N capture SAMPLES MS": samples the window's decoder has received so far, and
//               milliseconds since the window was built, both read at the same moment
//   edit N      "N edit X Y": the middle of the input field, in window coordinates
//   heard FILE N  once the decoder has caught up, writes every sample the capture has
//               handed the window's decoder (16-bit, native byte order, 12 kHz) to FILE:
//               "N heard SAMPLES RECEIVED", RECEIVED the decoder's own count
//   status N    "N status TEXT": the capture's status line as shown, empty while audio flows
//   pick HZ N   "N pick X Y": a point of the waterfall, in window coordinates, where a
//               Shift-click sets the transmit offset to HZ ("N pick none" when no column does)
//   offset N    "N offset TEXT": the transmit offset as the status bar shows it
//   quit        closes the window and ends the program
// On start it prints "ready WINDOW_ID" once the window is shown.
// Usage: window_harness [--position X,Y]
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/receive/audio_capture.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/window/main_window.h"
#include "app/window/quit_signals.h"

namespace {

void reply(const QString &line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

// The message rows in the order the chat view shows them, top to bottom.
QList<int> messageRows(const ChatModel &model) {
  QList<int> rows;
  for (int row = 0; row < model.count(); ++row)
    if (model.at(row).kind == ChatMessage::Kind::Message) rows.append(row);
  return rows;
}

// A sent bubble sits at the right of the view, a received one at the left.
bool isSentBubble(const ChatView &view, int row) {
  return view.rowGeometry(row).bubble.center().x() > view.viewport()->width() / 2;
}

void answer(MainWindow &window, const QElapsedTimer &sinceStart, const QByteArray &heard,
            const QString &line) {
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return;
  const QString &command = words[0];
  const QString tag = words.last();  // after the command's argument, if it has one
  if (command == QLatin1String("bubbles") || command == QLatin1String("captions")) {
    // Everything captured so far decoded, its messages made bubbles, and those laid out.
    window.findChild<VarqDecoder *>()->waitUntilIdle();
    QApplication::processEvents();
    QApplication::processEvents();
    const bool captions = command == QLatin1String("captions");
    const ChatView &view = *window.findChild<ChatView *>();
    const ChatModel &model = *view.model();
    for (const int row : messageRows(model))
      reply(QStringLiteral("%1 %2 %3")
                .arg(tag,
                     isSentBubble(view, row) ? QStringLiteral("sent") : QStringLiteral("received"),
                     captions ? model.at(row).caption : model.at(row).text));
    reply(tag + QStringLiteral(" end"));
  } else if (command == QLatin1String("capture")) {
    const qint64 samples = window.findChild<VarqDecoder *>()->samplesReceived();
    reply(QStringLiteral("%1 capture %2 %3").arg(tag).arg(samples).arg(sinceStart.elapsed()));
  } else if (command == QLatin1String("heard")) {
    VarqDecoder *decoder = window.findChild<VarqDecoder *>();
    decoder->waitUntilIdle();
    QFile file(words.value(1));
    const bool written = file.open(QIODevice::WriteOnly) && file.write(heard) == heard.size();
    reply(written ? QStringLiteral("%1 heard %2 %3")
                        .arg(tag)
                        .arg(heard.size() / 2)
                        .arg(decoder->samplesReceived())
                  : QStringLiteral("%1 heard cannot write %2").arg(tag, words.value(1)));
  } else if (command == QLatin1String("edit")) {
    const QLineEdit *edit = window.findChild<QLineEdit *>(QStringLiteral("messageEdit"));
    const QPoint centre = edit->mapTo(&window, edit->rect().center());
    reply(QStringLiteral("%1 edit %2 %3").arg(tag).arg(centre.x()).arg(centre.y()));
  } else if (command == QLatin1String("status")) {
    const QLabel *status = window.findChild<QLabel *>(QStringLiteral("captureStatus"));
    reply(QStringLiteral("%1 status %2")
              .arg(tag, status && status->isVisible() ? status->text() : QString()));
  } else if (command == QLatin1String("pick")) {
    const SpectrumWidget *waterfall = window.findChild<SpectrumWidget *>();
    const int hz = words.value(1).toInt();
    QString where = QStringLiteral("none");
    for (int x = 0; x < waterfall->width(); ++x)
      if (waterfall->hzAt(x) == hz) {
        const QPoint point = waterfall->mapTo(&window, QPoint(x, waterfall->height() / 2));
        where = QStringLiteral("%1 %2").arg(point.x()).arg(point.y());
        break;
      }
    reply(QStringLiteral("%1 pick %2").arg(tag, where));
  } else if (command == QLatin1String("offset")) {
    const QLabel *offset = window.findChild<QLabel *>(QStringLiteral("transmitOffsetLabel"));
    reply(QStringLiteral("%1 offset %2").arg(tag, offset ? offset->text() : QString()));
  } else if (command == QLatin1String("quit")) {
    QApplication::quit();
  } else {
    reply(QStringLiteral("%1 unknown command").arg(tag));
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));

  QPoint position(0, 0);
  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--position"));
  if (at >= 0 && at + 1 < args.size()) {
    const QStringList xy = args[at + 1].split(QLatin1Char(','));
    position = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
  }

  QElapsedTimer sinceStart;
  sinceStart.start();
  MainWindow window(WindowServices::standard());
  // The capture's bytes as the window turns them into samples: a new stream
  // drops a byte left over from the old one.
  QByteArray heard;
  if (AudioCapture *capture = window.findChild<AudioCapture *>()) {
    QObject::connect(capture, &AudioCapture::bytesCaptured, &window,
                     [&heard](const QByteArray &bytes) { heard += bytes; });
    QObject::connect(capture, &AudioCapture::streamStarted, &window, [&heard] {
      if (heard.size() % 2 != 0) heard.chop(1);
    });
  }
  quitOnSignals(
      app, [&window] { window.quitWhenUnkeyed(); }, [&window] { window.unkeyOnceBeforeExit(); });
  window.move(position);
  window.show();
  reply(QStringLiteral("ready %1").arg(window.winId()));

  QString pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending += QString::fromUtf8(buffer, static_cast<qsizetype>(n));
    qsizetype end;
    while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
      const QString line = pending.left(end).trimmed();
      pending.remove(0, end + 1);
      answer(window, sinceStart, heard, line);
    }
  });
  return app.exec();
}
