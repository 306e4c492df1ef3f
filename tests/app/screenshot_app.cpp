// The real main window for screenshots: every line read from standard input,
// "SNR HZ TEXT", is shown as a received message heard now at that SNR and
// audio frequency, so a script can stage a conversation without a radio.
// With --dark the application gets a dark desktop's palette.
//
// With --busy-band OUT.png it stages an evening's busy band instead: two dozen
// stations heard over the last 25 minutes, calling CQ, answering each other
// and one calling this station, shown in the chat and the stations heard
// (callsign 0Z9UX, locator JO22), and saves a picture of the window to OUT.png.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <random>

#include "app/chat/conversation.h"
#include "app/receive/varq_decoder.h"
#include "app/stations/coded_stations.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"

namespace {

ReceivedMessage heard(const QString &text, float snr, float hz, QDateTime utc) {
  return window_test::decodedMessage(text, snr, hz, utc);
}

// Stations, their locators and where they sit on the band.
struct BandStation {
  const char *call;
  const char *locator;
  int hz;
};
constexpr BandStation kBand[] = {
    {"K1ABC", "FN42", 1236},  {"0B2XYZ", "JO33", 1502}, {"DL1ABC", "JO62", 1310},
    {"G4XYZ", "IO91", 1655},  {"JA1QRP", "PM95", 1420}, {"VK2DEF", "QF56", 1712},
    {"PY2GHI", "GG66", 1288}, {"F5JKL", "JN18", 1575},  {"EA3MNO", "JN11", 1380},
    {"OH2PQR", "KP20", 1744}, {"W9XYZ", "EN61", 1470},  {"I2STU", "JN45", 1530},
    {"SM5VWX", "JO89", 1262}, {"OK1YZA", "JO70", 1610}, {"HB9BCD", "JN47", 1338},
    {"LA3EFG", "JO59", 1690}, {"ON4HIJ", "JO20", 1444}, {"S51KLM", "JN76", 1222},
    {"YO3NOP", "KN34", 1590}, {"EI2QRS", "IO63", 1356}, {"VE3TUV", "FN03", 1634},
    {"ZL1WXY", "RF73", 1408}, {"4X1ZAB", "KM72", 1766}, {"9A2CDE", "JN95", 1490},
};

// Plays the band into the window, oldest first, then saves the picture.
void stageBusyBand(MainWindow &window, const QString &out) {
  std::mt19937 random(7);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const int stations = static_cast<int>(std::size(kBand));
  for (int i = 0; i < 70; ++i) {
    const int fromIndex = static_cast<int>(random() % stations);
    const int toIndex = (fromIndex + 1 + static_cast<int>(random() % (stations - 1))) % stations;
    const BandStation &from = kBand[fromIndex];
    const BandStation &to = kBand[toIndex];
    const QString a = QString::fromLatin1(from.call), b = QString::fromLatin1(to.call);
    QString text;
    switch (random() % 4) {
      case 0:
        text = QStringLiteral("CQ DE %1 %2").arg(a, QString::fromLatin1(from.locator));
        break;
      case 1:
        text = QStringLiteral("%1 DE %2 599 %3").arg(b, a, QString::fromLatin1(from.locator));
        break;
      case 2:
        text = QStringLiteral("%1 DE %2 RR 73").arg(b, a);
        break;
      default:
        text = QStringLiteral("%1 DE %2 TNX QSO").arg(b, a);
        break;
    }
    // Spread over the last 25 minutes: the older rows are greyed.
    const QDateTime utc = now.addSecs(-1500 + i * 21);
    const float snr = -static_cast<float>(random() % 22) + 3;
    window.conversation()->messageDecoded(heard(text, snr, static_cast<float>(from.hz), utc));
  }
  window.conversation()->messageDecoded(
      heard(QStringLiteral("0Z9UX DE 0B2XYZ 599 JO33"), -8, 1502, now.addSecs(-4)));
  QTimer::singleShot(500, &window, [&window, out] {
    window.grab().save(out);
    QApplication::quit();
  });
}

}  // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  if (QApplication::arguments().contains(QStringLiteral("--dark")))
    QApplication::setPalette(window_test::darkPalette());
  const QStringList arguments = QApplication::arguments();
  const qsizetype busyBand = arguments.indexOf(QStringLiteral("--busy-band"));
  if (busyBand >= 0) {
    QSettings().setValue(settings_keys::kCallsign, QStringLiteral("0Z9UX"));
    QSettings().setValue(settings_keys::kMyLocator, QStringLiteral("JO22"));
  }
  MainWindow window(WindowServices::standard());
  if (busyBand >= 0) window.resize(660, 900);
  window.show();
  if (busyBand >= 0) {
    stageBusyBand(window, arguments.value(busyBand + 1, QStringLiteral("busy-band.png")));
    return app.exec();
  }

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
      CodedStations stations = codedStations(message.text);
      message.callsigns = std::move(stations.callsigns);
      message.locator = std::move(stations.locator);
      window.conversation()->messageDecoded(message);
    }
  });
  return app.exec();
}
