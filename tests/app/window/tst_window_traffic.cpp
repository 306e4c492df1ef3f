// What the window tells of each message: captions, its own transmission
// heard back, the traffic log and the last conversation on the next start,
// an unwritable log, and the status and input bars.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/chat/chat_bubble.h"
#include "app/transmit/transmit_indicator.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

namespace {

QList<ChatBubble *> bubbles(MainWindow &window) {
  QApplication::processEvents();
  QList<ChatBubble *> found =
      window.findChild<QScrollArea *>()->widget()->findChildren<ChatBubble *>();
  std::sort(found.begin(), found.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
  return found;
}

ReceivedMessage received(const char *text, float snr, float hz, QDateTime start,
                         bool incomplete = false) {
  ReceivedMessage m;
  m.text = text;
  m.snrDb = snr;
  m.frequencyHz = hz;
  m.incomplete = incomplete;
  m.utcStart =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
  return m;
}

QStringList logLines(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString labelText(MainWindow &window, const char *name) {
  const auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

}  // namespace

class TestWindowTraffic : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void captionsOfReceivedAndSentMessages();
  void ownEchoIsLoggedButNotShown();
  void lastConversationIsShownOnTheNextStart();
  void logFailuresAreToldByKindAndWhenWritingResumes();
  void hugeLastLineStillShowsTheHistory();
  void storedSettingsProblemsAreToldOnce_data();
  void storedSettingsProblemsAreToldOnce();
  void callsignInTitleAndStatusBar();
  void inputBarShowsCharactersLeftAndTimeOnAir();

 private:
  test_services::StationFixture services;
  QTemporaryDir dir;
  QString logPath;
};

// A sound server of the test's own, so that what it sends reaches no other
// test, and a quiet capture source, so that the window does not also decode
// what it sends: the own-echo test feeds the echo in itself.
void TestWindowTraffic::initTestCase() {
  services.start(test_services::StationFixture::kAudio);
  QVERIFY2(services.pulseUp, qPrintable(services.pulseProblem));
  using test_services::PulseServer;
  QVERIFY(
      PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=quiet_sink"), QStringLiteral("rate=48000")}));
  QVERIFY(PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("master=quiet_sink.monitor"),
                              QStringLiteral("source_name=quiet_mic")}));
}

void TestWindowTraffic::init() {
  services.freshStore();
  test_services::storeTransceiverValue(settings_keys::kAudioInputDeviceId, QByteArray("quiet_mic"));
  test_services::storeTransceiverValue(settings_keys::kAudioOutputDeviceId,
                                       QByteArray("test_sink"));
  logPath = dir.filePath(QStringLiteral("%1/traffic.log").arg(QTest::currentTestFunction()));
}

void TestWindowTraffic::captionsOfReceivedAndSentMessages() {
  MainWindow window(nullptr, logPath);
  window.show();
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3);
  window.onVarqMessageDecoded(received("CQ 0A1BC CQ", -14.4f, 1502.3f, start));
  window.onVarqMessageDecoded(received("CQ 0D ... O33", 3.0f, 1650.0f, start, true));
  window_test::typeAndSend(window, QStringLiteral("hello"));

  const QList<ChatBubble *> shown = bubbles(window);
  QCOMPARE(shown.size(), 3);
  const QString time = start.toString(QStringLiteral("HH:mm:ss"));
  QCOMPARE(shown[0]->caption(), time + QStringLiteral(" · \u221214 dB · 1502 Hz"));
  QCOMPARE(shown[1]->caption(), time + QStringLiteral(" · +3 dB · 1650 Hz · incomplete"));
  QVERIFY(shown[2]->sent());
  QCOMPARE(shown[2]->text(), QStringLiteral("HELLO"));
  QVERIFY(
      shown[2]->caption().contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))));

  const QStringList lines = logLines(logPath);
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[0],
           start.toString(Qt::ISODate) + QStringLiteral("\tRX\t-\t1502\t-14\t-\tCQ 0A1BC CQ"));
  QVERIFY(lines[1].endsWith(QStringLiteral("\tRX\t-\t1650\t3\tincomplete\tCQ 0D ... O33")));
  QVERIFY(lines[2].endsWith(QStringLiteral("\tTX\t-\t1500\t-\t-\tHELLO")));
}

void TestWindowTraffic::ownEchoIsLoggedButNotShown() {
  MainWindow window(nullptr, logPath);
  window.show();
  const auto onAir = [&window] { return !window.transmitIndicator()->markText().isEmpty(); };
  QVERIFY(!onAir());
  window_test::typeAndSend(window, QStringLiteral("cq de t3st"));
  QTRY_VERIFY(onAir());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.onVarqMessageDecoded(received("CQ DE T3ST", 10.0f, 1500.0f, now));   // heard back
  window.onVarqMessageDecoded(received("CQ DE K1ABC", -9.0f, 1420.0f, now));  // someone else
  QTRY_VERIFY_WITH_TIMEOUT(!onAir(), 10000);

  const QList<ChatBubble *> shown = bubbles(window);
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[0]->text(), QStringLiteral("CQ DE T3ST"));
  QVERIFY(shown[0]->sent());
  QCOMPARE(shown[1]->text(), QStringLiteral("CQ DE K1ABC"));
  const QStringList lines = logLines(logPath);
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[1].contains(QStringLiteral("\tECHO\t")));
  QVERIFY(lines[1].endsWith(QStringLiteral("\tCQ DE T3ST")));
}

void TestWindowTraffic::lastConversationIsShownOnTheNextStart() {
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60);
  {
    MainWindow first(nullptr, logPath);
    first.onVarqMessageDecoded(received("CQ 0A1BC CQ", -12.0f, 1490.0f, start));
    first.onVarqMessageDecoded(received("T3ST 0A1BC 73", -8.0f, 1491.0f, start.addSecs(10)));
  }
  {
    MainWindow second(nullptr, logPath);
    second.show();
    QList<ChatBubble *> shown = bubbles(second);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0]->text(), QStringLiteral("CQ 0A1BC CQ"));
    QCOMPARE(shown[0]->caption(), MainWindow::receivedCaption(start, -12, 1490, false));
    QCOMPARE(shown[1]->text(), QStringLiteral("T3ST 0A1BC 73"));
    auto *separator = second.findChild<QLabel *>(QStringLiteral("historySeparator"));
    QVERIFY(separator);
    QVERIFY(separator->y() > shown[1]->y());

    // This session's messages come below the separator.
    second.addMessage(QStringLiteral("NEW"), false);
    shown = bubbles(second);
    QVERIFY(shown.last()->y() > separator->y());
  }

  // A fresh log shows no separator.
  MainWindow fresh(nullptr, dir.filePath(QStringLiteral("none/traffic.log")));
  QVERIFY(!fresh.findChild<QLabel *>(QStringLiteral("historySeparator")));
}

void TestWindowTraffic::logFailuresAreToldByKindAndWhenWritingResumes() {
  // A file where the log's folder should be: no one can create it.
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  QFile file(blocker);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  const QString path = blocker + QStringLiteral("/Tallivo/traffic.log");
  MainWindow window(nullptr, path);
  window.show();
  window_test::ModalWatcher watcher;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.onVarqMessageDecoded(received("ONE", -10.0f, 1500.0f, now));
  window.onVarqMessageDecoded(received("TWO", -10.0f, 1500.0f, now));
  QTRY_COMPARE(watcher.seen.size(), 1);
  window.onVarqMessageDecoded(received("THREE", -10.0f, 1500.0f, now));
  // A report opens its box at once: none is open after the third message.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen[0].title, QStringLiteral("Traffic log"));
  QVERIFY(watcher.seen[0].text.contains(QStringLiteral("cannot be written")));

  // The way cleared: the next message is written, and that is told with
  // how many were not.
  QVERIFY(QFile::remove(blocker));
  window.onVarqMessageDecoded(received("FOUR", -10.0f, 1500.0f, now));
  QTRY_COMPARE(watcher.seen.size(), 2);
  QVERIFY2(watcher.seen[1].text.contains(QStringLiteral("again. 3 messages before this one")),
           qPrintable(watcher.seen[1].text));
  QCOMPARE(logLines(path).size(), 1);

  // A new kind of failure (a folder put in the log's place) is told anew.
  QVERIFY(QFile::remove(path));
  QVERIFY(QDir().mkpath(path));
  window.onVarqMessageDecoded(received("FIVE", -10.0f, 1500.0f, now));
  QTRY_COMPARE(watcher.seen.size(), 3);
  QVERIFY(watcher.seen[2].text.contains(QStringLiteral("cannot be written")));
  QCOMPARE(bubbles(window).size(), 5);  // the chat goes on
}

void TestWindowTraffic::hugeLastLineStillShowsTheHistory() {
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60);
  {
    MainWindow first(nullptr, logPath);
    first.onVarqMessageDecoded(received("CQ 0A1BC CQ", -12.0f, 1490.0f, start));
    first.onVarqMessageDecoded(received("T3ST 0A1BC 73", -8.0f, 1491.0f, start.addSecs(10)));
  }
  QFile file(logPath);
  QVERIFY(file.open(QIODevice::Append));
  QVERIFY(file.write(QByteArray(5 * 1024 * 1024, 'x') + '\n') > 0);
  file.close();
  window_test::ModalWatcher watcher;
  MainWindow second(nullptr, logPath);
  second.show();
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY2(watcher.seen[0].text.contains(QStringLiteral("1 line at the end")),
           qPrintable(watcher.seen[0].text));
  const QList<ChatBubble *> shown = bubbles(second);
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[1]->text(), QStringLiteral("T3ST 0A1BC 73"));
}

void TestWindowTraffic::storedSettingsProblemsAreToldOnce_data() {
  QTest::addColumn<QString>("settingsFile");  // "folder", "garbage" or "values"
  QTest::addColumn<QStringList>("told");      // words each in one paragraph of the box
  QTest::newRow("watchdog and PTT method")
      << "values"
      << QStringList{QStringLiteral("watchdog in the settings (\"4294968\")"),
                     QStringLiteral("PTT method in the settings (\"rts\")")};
  QTest::newRow("a folder as the settings file") << "folder" << QStringList{"is a folder"};
  QTest::newRow("binary garbage as the settings file") << "garbage" << QStringList{"is damaged"};
}

void TestWindowTraffic::storedSettingsProblemsAreToldOnce() {
  QFETCH(QString, settingsFile);
  QFETCH(QStringList, told);
  const QString path = QSettings().fileName();
  if (settingsFile == QStringLiteral("values")) {
    test_services::storeTransceiverValue(settings_keys::kTransmitWatchdog,
                                         QStringLiteral("4294968"));
    test_services::storeTransceiverValue(settings_keys::kPttMethod, QStringLiteral("rts"));
  } else {
    QVERIFY(QFile::remove(path));
    if (settingsFile == QStringLiteral("folder")) {
      QVERIFY(QDir().mkpath(path));
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      const QByteArray executable = QByteArray::fromHex("7f454c46020101000000005b5472616e7363");
      QCOMPARE(file.write(executable), executable.size());
    }
  }
  window_test::ModalWatcher watcher;
  MainWindow window(nullptr, logPath);
  window.show();
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen[0].title, QStringLiteral("Settings"));
  const QStringList paragraphs = watcher.seen[0].text.split(QStringLiteral("\n\n"));
  QCOMPARE(paragraphs.size(), told.size());
  for (qsizetype i = 0; i < told.size(); ++i)
    QVERIFY2(paragraphs[i].contains(told[i]), qPrintable(paragraphs[i]));
  QCOMPARE(labelText(window, "rigStatus"), QStringLiteral("No rig configured"));
  // Each send reads the settings again; what was told is not told again.
  window_test::typeAndSend(window, QStringLiteral("hello"));
  QTRY_VERIFY_WITH_TIMEOUT(window_test::messageEdit(window)->isEnabled(), 20000);
  QCOMPARE(watcher.seen.size(), 1);
}

void TestWindowTraffic::callsignInTitleAndStatusBar() {
  {
    MainWindow window(nullptr, logPath);
    QCOMPARE(window.windowTitle(), QStringLiteral("Tallivo"));
    QCOMPARE(labelText(window, "callsign"), QStringLiteral("No callsign"));
    QCOMPARE(labelText(window, "rigStatus"), QStringLiteral("No rig configured"));
  }
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("K1ABC/P"));
  MainWindow window(nullptr, logPath);
  QCOMPARE(window.windowTitle(), QStringLiteral("Tallivo — K1ABC/P"));
  QCOMPARE(labelText(window, "callsign"), QStringLiteral("K1ABC/P"));
}

void TestWindowTraffic::inputBarShowsCharactersLeftAndTimeOnAir() {
  MainWindow window(nullptr, logPath);
  QLineEdit *edit = window_test::messageEdit(window);
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("80 left"));
  edit->setText(QStringLiteral("hello"));  // five raw characters: one frame
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("75 left · 1.9 s"));
  edit->setText(QStringLiteral("HELLO WORLD"));  // three raw frames
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("69 left · 5.7 s"));
}

QTEST_MAIN(TestWindowTraffic)
#include "tst_window_traffic.moc"
