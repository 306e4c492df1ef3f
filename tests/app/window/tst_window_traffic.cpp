// What the window tells of each message: captions, its own transmission
// heard back, the traffic log and the last conversation on the next start,
// an unwritable log, and the status and input bars.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/chat/conversation.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_message.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

namespace {

using window_test::shownMessages;

// Builds what the window is given for a decoded message. Nothing here sets startLost, so a test
// that needs it sets it on the result. The start time goes over as milliseconds since the epoch,
// which keeps the instant whatever time zone the QDateTime carries.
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

// The log's lines in file order. A file that cannot be opened gives an empty list, just as an
// empty log does, and the newline at the end of the last entry adds no empty line, so the size is
// the number of entries.
QStringList logLines(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A missing label gives a text naming it, so the comparison fails with that name in its message
// instead of the test crashing on a null pointer.
QString labelText(MainWindow &window, const char *name) {
  const auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

}  // namespace

// Qt Test runs initTestCase() once and init() before each test and each data row, so a test starts
// with the stored settings renewed and its own log path. Tests that need an earlier session make
// it themselves, with a first window in an inner scope or by writing the log directly.
class TestWindowTraffic : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void captionsOfReceivedAndSentMessages();
  void ownEchoIsLoggedButNotShown();
  void lastConversationIsShownOnTheNextStart();
  void historyMessagesAreShownWhole();
  void haltedAndFailedSendsAreLoggedAndShownSo();
  void logFailuresAreToldByKindAndWhenWritingResumes();
  void hugeLastLineStillShowsTheHistory();
  // Qt Test finds the rows by the _data suffix: this must keep the name of the test it feeds.
  void storedSettingsProblemsAreToldOnce_data();
  void storedSettingsProblemsAreToldOnce();
  void callsignInTitleAndStatusBar();
  void inputBarShowsCharactersLeftAndTimeOnAir();

 private:
  test_services::StationFixture services;
  // One folder for the whole run, removed with the test object; init() keeps the tests apart
  // inside it.
  QTemporaryDir dir;
  QString logPath;
};

// A sound server of the test's own, so that what it sends reaches no other
// test, and a quiet capture source, so that the window does not also decode
// what it sends: the own-echo test feeds the echo in itself.
void TestWindowTraffic::initTestCase() {
  services.start(test_services::StationFixture::kAudio);
  // A failure here keeps Qt Test from running the tests at all, so a missing sound server is
  // reported once, with its reason.
  QVERIFY2(services.pulseUp, qPrintable(services.pulseProblem));
  using test_services::PulseServer;
  QVERIFY(
      PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=quiet_sink"), QStringLiteral("rate=48000")}));
  // The order matters: the source's master is the monitor of quiet_sink, which has to exist by
  // now. Nothing in this test plays into that sink, so the source named quiet_mic carries silence.
  QVERIFY(PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("master=quiet_sink.monitor"),
                              QStringLiteral("source_name=quiet_mic")}));
}

void TestWindowTraffic::init() {
  services.freshSendingStore();
  // Input and output are set to different devices: what the window plays into test_sink does not
  // come back through quiet_mic.
  test_services::storeTransceiverValue(settings_keys::kAudioInputDeviceId, QByteArray("quiet_mic"));
  test_services::storeTransceiverValue(settings_keys::kAudioOutputDeviceId,
                                       QByteArray("test_sink"));
  // The path holds the test function's name but not the data row's, so the rows of one data-driven
  // test share a log, while different tests never see each other's entries as history.
  logPath = dir.filePath(QStringLiteral("%1/traffic.log").arg(QTest::currentTestFunction()));
}

// Feeds three received messages and sends one, then checks the same four in the chat and in the
// log. The two write numbers differently: the caption has a true minus sign (U+2212) and a plus,
// the log a plain hyphen and no plus, so 3.0 dB is "+3 dB" in one and "3" in the other.
void TestWindowTraffic::captionsOfReceivedAndSentMessages() {
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  // Three seconds back, so that a caption showing the time of delivery instead of the message's
  // own start would not match.
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3);
  window.conversation()->messageDecoded(received("CQ 0A1BC CQ", -14.4f, 1502.3f, start));
  window.conversation()->messageDecoded(received("CQ 0D ... O33", 3.0f, 1650.0f, start, true));
  ReceivedMessage fragment = received("XYZ ... O33", -9.0f, 1700.0f, start, true);
  fragment.startLost = true;
  window.conversation()->messageDecoded(fragment);
  window_test::typeAndSend(window, QStringLiteral("hello"));

  // Read without waiting: a sent message has to be in the chat and in the log by the time
  // typeAndSend() returns.
  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), 4);
  const QString time = start.toString(QStringLiteral("HH:mm:ss"));
  QCOMPARE(shown[0].caption, time + QStringLiteral(" · \u221214 dB · 1502 Hz"));
  QCOMPARE(shown[1].caption, time + QStringLiteral(" · +3 dB · 1650 Hz · incomplete"));
  QCOMPARE(shown[2].caption,
           time + QStringLiteral(" · \u22129 dB · 1700 Hz · start lost · incomplete"));
  QVERIFY(shown[3].sent);
  QCOMPARE(shown[3].text, QStringLiteral("HELLO"));
  // The anchors make the time the whole caption: a sent message shows no dB and no Hz. The pattern
  // stands in for an exact time because the window takes the time itself.
  QVERIFY(shown[3].caption.contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))));

  const QStringList lines = logLines(logPath);
  QCOMPARE(lines.size(), 4);
  // The one line compared whole, which pins the order of the tab-separated columns. Level and
  // frequency are rounded to whole numbers: -14.4 becomes -14 and 1502.3 becomes 1502.
  QCOMPARE(lines[0],
           start.toString(Qt::ISODate) + QStringLiteral("\tRX\t-\t1502\t-14\t-\tCQ 0A1BC CQ"));
  QVERIFY(lines[1].endsWith(QStringLiteral("\tRX\t-\t1650\t3\tincomplete\tCQ 0D ... O33")));
  QVERIFY(
      lines[2].endsWith(QStringLiteral("\tRX\t-\t1700\t-9\tstart-lost incomplete\tXYZ ... O33")));
  QVERIFY(lines[3].endsWith(QStringLiteral("\tTX\t-\t1500\t-\t-\tHELLO")));
}

// Sends a line and, while it is on the air, hands the window that same text as if decoded, then a
// different message. The chat must end with two messages and the log with three lines.
void TestWindowTraffic::ownEchoIsLoggedButNotShown() {
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  // On the air means here that the indicator's mark has a text, whatever the text says.
  const auto onAir = [&window] { return !window.transmitIndicator()->markText().isEmpty(); };
  QVERIFY(!onAir());
  window_test::typeAndSend(window, QStringLiteral("cq de t3st"));
  // The echo is fed only once the mark is up, so that it arrives during the transmission it
  // repeats.
  QTRY_VERIFY(onAir());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Heard back, then someone else.
  window.conversation()->messageDecoded(received("CQ DE T3ST", 10.0f, 1500.0f, now));
  window.conversation()->messageDecoded(received("CQ DE K1ABC", -9.0f, 1420.0f, now));
  QTRY_VERIFY_WITH_TIMEOUT(!onAir(), 10000);

  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[0].text, QStringLiteral("CQ DE T3ST"));
  QVERIFY(shown[0].sent);
  QCOMPARE(shown[1].text, QStringLiteral("CQ DE K1ABC"));
  const QStringList lines = logLines(logPath);
  // In order: the line sent, its echo, and the other station. The echo has a direction of its own,
  // ECHO, in the log.
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[1].contains(QStringLiteral("\tECHO\t")));
  QVERIFY(lines[1].endsWith(QStringLiteral("\tCQ DE T3ST")));
}

// The first window is destroyed at the end of its scope, so what the second one shows of these
// messages can come only from the log file.
void TestWindowTraffic::lastConversationIsShownOnTheNextStart() {
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60);
  {
    MainWindow first(WindowServices::standard(logPath));
    first.conversation()->messageDecoded(received("CQ 0A1BC CQ", -12.0f, 1490.0f, start));
    first.conversation()->messageDecoded(
        received("T3ST 0A1BC 73", -8.0f, 1491.0f, start.addSecs(10)));
  }
  {
    MainWindow second(WindowServices::standard(logPath));
    second.show();
    auto shown = shownMessages(second);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QStringLiteral("CQ 0A1BC CQ"));
    // The caption rebuilt from the log has to equal the one a live message gets from the same
    // start, level and frequency.
    QCOMPARE(shown[0].caption, Conversation::receivedCaption(start, -12, 1490, false));
    QCOMPARE(shown[1].text, QStringLiteral("T3ST 0A1BC 73"));
    const int separator = window_test::separatorRow(second);
    // Rows count from 0 and the two history messages take rows 0 and 1, so the separator is row 2.
    // shownMessages() leaves it out, which is why the size above is 2.
    QCOMPARE(separator, 2);
    ChatView *view = window_test::chatView(second);
    const QRect line = view->rowGeometry(separator).bubble;
    QVERIFY(line.top() > shown[1].geometry.bubble.bottom());

    // This session's messages come below the separator, even one that began before them.
    second.conversation()->addMessage(QStringLiteral("NEW"), false, {}, start.addSecs(-600));
    // Fetched again because the earlier list does not follow the chat. NEW is dated 600 s before
    // the history's first message, so sorting by time would have put it on top.
    shown = shownMessages(second);
    QCOMPARE(shown.last().text, QStringLiteral("NEW"));
    QVERIFY(shown.last().geometry.bubble.top() > line.bottom());
  }

  // A fresh log shows no separator.
  MainWindow fresh(WindowServices::standard(dir.filePath(QStringLiteral("none/traffic.log"))));
  // No log exists at this path, so there is no history to set apart; -1 means that no row is a
  // separator.
  QCOMPARE(window_test::separatorRow(fresh), -1);
}

// Compares the room each history message got in the chat with the room its text needs by font
// metrics. The log is written directly, so the messages come in as history and are never laid out
// live first.
void TestWindowTraffic::historyMessagesAreShownWhole() {
  const QStringList texts{
      "CQ 0Q7RST CQ", "0C3DE QRZ?", "NAME BOB QTH JO22",
      // Longer than a bubble: wraps, and every line of it is shown.
      "T3ST DE 0C3DE 599 IN JO22, NAME IS BOB. RIG 5 W INTO A DIPOLE. HOW COPY? BK"};
  {
    TrafficLog log(logPath);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-300);
    for (int i = 0; i < texts.size(); ++i) {
      TrafficEntry entry;
      entry.utc = start.addSecs(10 * i);
      // Odd entries are sent ones, so both kinds of bubble are covered; the long text, at index 3,
      // is a sent one.
      entry.direction = i % 2 ? TrafficEntry::Direction::Sent : TrafficEntry::Direction::Received;
      entry.text = texts[i];
      // append() returns the problem as text, and an empty string when the entry was written.
      QCOMPARE(log.append(entry), QString());
    }
  }
  // The history is laid out as the window is built, before it has its size;
  // shown, nothing more happens to it than the window coming up.
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto shown = shownMessages(window);
  QCOMPARE(shown.size(), texts.size());
  QWidget *viewport = window_test::chatView(window)->viewport();
  QFont font = viewport->font();
  // The measure holds only while this is the size the chat draws its message text in; if that
  // changes, this has to change with it.
  font.setPixelSize(14);
  const QFontMetrics metrics(font);
  for (const auto &message : shown) {
    const QRect text = message.geometry.text;
    // The text is wrapped at the width it was given in the chat, with a height of 10000 so that
    // the height sets no limit. The result is the room the text needs at that width.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, message.text);
    // One pixel of slack in each direction allows for rounding between the two layouts.
    QVERIFY2(needed.height() <= text.height() + 1 && needed.width() <= text.width() + 1,
             qPrintable(message.text));
    // QRect::right() is the last pixel inside the rectangle, so it has to be less than the width,
    // not equal to it.
    QVERIFY2(text.left() >= 0 && text.right() < viewport->width(), qPrintable(message.text));
    // What fits on one line at 70 % of the view is on one line.
    if (metrics.horizontalAdvance(message.text) + 24 <= viewport->width() * 70 / 100)
      QVERIFY2(text.height() < 2 * metrics.height(), qPrintable(message.text));
  }
  // Without this the test could pass with no wrapped message in it at all.
  QVERIFY(shown.last().geometry.text.height() >= 2 * metrics.height());  // the long one wraps
}

// Three sends with three ends: halted before the audio, halted midway, and sent whole. Each is
// checked in the log first, then in a new window that has only the log to go by.
void TestWindowTraffic::haltedAndFailedSendsAreLoggedAndShownSo() {
  const QString longLine = QStringLiteral("CQ CQ CQ DE T3ST T3ST T3ST PSE K QRZ? TNX FER CALL");
  // The whole transmission's length in frames, worked out from its symbols, to compare with the
  // total the log gives.
  const int frames = prepareTransmitTones(longLine).nsym / varq::kFrameSymbols;
  // The halt below needs room: at least one frame has to be out and at least one still to come.
  QVERIFY(frames > 2);
  const QString notSent = QStringLiteral("Not sent: halted before the audio started");
  const QString halted = QStringLiteral("Halted: only part of the message went out");
  int framesOut = 0;
  {
    MainWindow window(WindowServices::standard(logPath));
    window.show();
    const auto onAir = [&window] { return !window.transmitIndicator()->markText().isEmpty(); };
    // Halted before its audio starts: nothing went out.
    window_test::typeAndSend(window, QStringLiteral("CQ DE T3ST"));
    // Called straight after the send, with no wait between, so the halt comes before the audio.
    // Sending must be allowed again at once, while the halt on the air below takes a while to end.
    window.haltTransmission();
    QVERIFY(window_test::sendingAllowed(window));
    // Halted after at least one of its frames went out.
    window_test::typeAndSend(window, longLine);
    QTRY_VERIFY_WITH_TIMEOUT(onAir(), 10000);
    // One frame lasts about 1.9 s and three 5.7 s, as the input bar test shows, so 2.5 s is longer
    // than one frame and shorter than the three or more of this line.
    QTest::qWait(2500);
    window.haltTransmission();
    QTRY_VERIFY_WITH_TIMEOUT(!onAir(), 10000);
    // Sent whole.
    window_test::typeAndSend(window, QStringLiteral("73"));
    // Waits for sending to be allowed, not for the mark to go: the mark may not be up yet just
    // after the send, and waiting for its absence could then pass too early.
    QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 10000);

    const QStringList lines = logLines(logPath);
    // One line for each of the three sends, and a second one for each of the two that were halted.
    // A send that went out whole gets no second line.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].endsWith(QStringLiteral("\tTX\t-\t1500\t-\t-\tCQ DE T3ST")));
    // The outcome line repeats the first five columns of its send, from the time to the level,
    // then has the note "not-sent", the text, and the reason as an extra column.
    QCOMPARE(lines[1],
             lines[0].section(u'\t', 0, 4) + QStringLiteral("\tnot-sent\tCQ DE T3ST\t") + notSent);
    QVERIFY(lines[2].endsWith(QStringLiteral("\t-\t") + longLine));
    // The text is escaped because its question mark would otherwise be read as part of the
    // pattern. The captured number is how many frames went out, as in "halted 1/N" with N the
    // total.
    const QRegularExpression haltedLine(
        QStringLiteral("\\thalted (\\d+)/%1\\t%2$")
            .arg(frames)
            .arg(QRegularExpression::escape(longLine + u'\t' + halted)));
    const QRegularExpressionMatch match = haltedLine.match(lines[3]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[3]));
    // The outcome carries the time of the send, not of the halt, which ties the two lines
    // together.
    QCOMPARE(lines[3].section(u'\t', 0, 0), lines[2].section(u'\t', 0, 0));
    // Kept outside this scope, since the next window has to show the same number.
    framesOut = match.captured(1).toInt();
    QVERIFY(framesOut >= 1 && framesOut < frames);
    QVERIFY(lines[4].endsWith(QStringLiteral("\t-\t73")));
  }
  // The next start shows each as it went.
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  const auto shown = shownMessages(window);
  // Five log lines give three messages: each outcome line is joined to its send instead of being
  // shown as a message of its own.
  QCOMPARE(shown.size(), 3);
  QCOMPARE(shown[0].text, QStringLiteral("CQ DE T3ST"));
  QCOMPARE(shown[0].notSentReason, notSent);
  QCOMPARE(shown[1].text, longLine);
  // The frame count comes from the log's note and is put after the reason. With 1 frame out of N
  // it ends in "(1 of N frames)".
  QCOMPARE(shown[1].notSentReason,
           QStringLiteral("%1 (%2 of %3 frames)").arg(halted).arg(framesOut).arg(frames));
  QCOMPARE(shown[2].notSentReason, QString());
  for (const auto &message : shown) QVERIFY(message.sent);
  QVERIFY(!shown[1].geometry.reason.isNull());  // the reason beside the bubble
}

// Drives the log through failing, writing again and failing once more, and counts the boxes after
// each step: 1, 2, then 3. The messages themselves must reach the chat throughout.
void TestWindowTraffic::logFailuresAreToldByKindAndWhenWritingResumes() {
  // A file where the log's folder should be: no one can create it.
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  QFile file(blocker);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  const QString path = blocker + QStringLiteral("/Tallivo/traffic.log");
  MainWindow window(WindowServices::standard(path));
  window.show();
  // Made before the first message, so that the box for the first failure is already seen by it.
  window_test::ModalWatcher watcher;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("ONE", -10.0f, 1500.0f, now));
  window.conversation()->messageDecoded(received("TWO", -10.0f, 1500.0f, now));
  // Two messages failed for the same reason, and that makes one box, not two.
  QTRY_COMPARE(watcher.seen.size(), 1);
  window.conversation()->messageDecoded(received("THREE", -10.0f, 1500.0f, now));
  // A report opens its box at once: none is open after the third message.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen[0].title, QStringLiteral("Traffic log"));
  QVERIFY(watcher.seen[0].text.contains(QStringLiteral("cannot be written")));

  // The way cleared: the next message is written, and that is told with
  // how many were not.
  QVERIFY(QFile::remove(blocker));
  // Only the blocking file was removed; the folders on the way to the log are made by the window's
  // own writing.
  window.conversation()->messageDecoded(received("FOUR", -10.0f, 1500.0f, now));
  QTRY_COMPARE(watcher.seen.size(), 2);
  // The three are ONE, TWO and THREE, counted although only the first of them opened a box.
  QVERIFY2(watcher.seen[1].text.contains(QStringLiteral("again. 3 messages before this one")),
           qPrintable(watcher.seen[1].text));
  // Only FOUR is in the file: messages that could not be written are counted but not written
  // later.
  QCOMPARE(logLines(path).size(), 1);

  // A new kind of failure (a folder put in the log's place) is told anew.
  QVERIFY(QFile::remove(path));
  // Makes a folder with the log's own name. The file had to be removed first, since a folder
  // cannot be made where a file stands.
  QVERIFY(QDir().mkpath(path));
  window.conversation()->messageDecoded(received("FIVE", -10.0f, 1500.0f, now));
  QTRY_COMPARE(watcher.seen.size(), 3);
  QVERIFY(watcher.seen[2].text.contains(QStringLiteral("cannot be written")));
  QCOMPARE(shownMessages(window).size(), 5);  // the chat goes on
}

// Puts one 5 MiB line after two good entries, then starts again: the entries before it must still
// be found and shown, and the user told that a line was passed over.
void TestWindowTraffic::hugeLastLineStillShowsTheHistory() {
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60);
  {
    MainWindow first(WindowServices::standard(logPath));
    first.conversation()->messageDecoded(received("CQ 0A1BC CQ", -12.0f, 1490.0f, start));
    first.conversation()->messageDecoded(
        received("T3ST 0A1BC 73", -8.0f, 1491.0f, start.addSecs(10)));
  }
  QFile file(logPath);
  QVERIFY(file.open(QIODevice::Append));
  // 5,242,880 characters and a newline, with no tab among them: a single line that is no log
  // entry.
  QVERIFY(file.write(QByteArray(5 * 1024 * 1024, 'x') + '\n') > 0);
  file.close();
  window_test::ModalWatcher watcher;
  MainWindow second(WindowServices::standard(logPath));
  second.show();
  // The box comes from the start alone; no message has been received or sent in this window.
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY2(watcher.seen[0].text.contains(QStringLiteral("1 line at the end")),
           qPrintable(watcher.seen[0].text));
  const auto shown = shownMessages(second);
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[1].text, QStringLiteral("T3ST 0A1BC 73"));
}

// Each entry of "told" stands for one paragraph, in the order in which the box gives them, so a
// row with two problems expects one box with two paragraphs.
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

// Spoils the settings before the window is built, in one of three ways, and checks that one box
// tells of it, both at the start and after a send.
void TestWindowTraffic::storedSettingsProblemsAreToldOnce() {
  QFETCH(QString, settingsFile);
  QFETCH(QStringList, told);
  // Taken first, because two of the rows replace the file at this path with something else.
  const QString path = QSettings().fileName();
  if (settingsFile == QStringLiteral("values")) {
    // These values go in through the store and leave the file readable, so the station's callsign
    // remains and the send further down can go out.
    test_services::storeTransceiverValue(settings_keys::kTransmitWatchdog,
                                         QStringLiteral("4294968"));
    test_services::storeTransceiverValue(settings_keys::kPttMethod, QStringLiteral("rts"));
  } else {
    // Has to succeed: the settings file must exist by now and must make way for the folder or the
    // damaged file.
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
  // Made before the window, so that a box opened while the window starts is not missed.
  window_test::ModalWatcher watcher;
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(watcher.seen[0].title, QStringLiteral("Settings"));
  const QStringList paragraphs = watcher.seen[0].text.split(QStringLiteral("\n\n"));
  // As many paragraphs as problems: nothing beyond the expected ones is told.
  QCOMPARE(paragraphs.size(), told.size());
  for (qsizetype i = 0; i < told.size(); ++i)
    QVERIFY2(paragraphs[i].contains(told[i]), qPrintable(paragraphs[i]));
  QCOMPARE(labelText(window, "rigStatus"), QStringLiteral("No rig configured"));
  // Each send reads the settings again; what was told is not told again. (A
  // store that cannot be read holds no callsign: that send asks for one.)
  window_test::typeAndSend(window, QStringLiteral("hello"));
  QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 20000);
  // Counted by title, since the send may open a box about something else.
  const auto settingsBoxes =
      std::count_if(watcher.seen.begin(), watcher.seen.end(),
                    [](const auto &seen) { return seen.title == QStringLiteral("Settings"); });
  QCOMPARE(settingsBoxes, 1);
  // With "values" the settings box is the only one. In the other rows the request for a callsign
  // makes a second.
  QCOMPARE(watcher.seen.size(), settingsFile == QStringLiteral("values") ? 1 : 2);
}

// The title and labels are read without showing the windows, so they have to be right once a
// window is built. Each callsign is stored before the window that is to show it is made.
void TestWindowTraffic::callsignInTitleAndStatusBar() {
  QSettings().remove(settings_keys::kCallsign);  // the sending station's, from init()
  {
    MainWindow window(WindowServices::standard(logPath));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tallivo"));
    QCOMPARE(labelText(window, "callsign"), QStringLiteral("No callsign"));
    QCOMPARE(labelText(window, "rigStatus"), QStringLiteral("No rig configured"));
  }
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("K1ABC/P"));
  MainWindow window(WindowServices::standard(logPath));
  QCOMPARE(window.windowTitle(), QStringLiteral("Tallivo — K1ABC/P"));
  QCOMPARE(labelText(window, "callsign"), QStringLiteral("K1ABC/P"));
}

// The text is set rather than typed, so the window needs neither to be shown nor to have the
// focus. The room is 80 characters: 5 used leave 75, 11 leave 69. The time grows by whole frames
// of 1.9 s, so three frames give 5.7 s, and an empty line shows no time.
void TestWindowTraffic::inputBarShowsCharactersLeftAndTimeOnAir() {
  MainWindow window(WindowServices::standard(logPath));
  QLineEdit *edit = window_test::messageEdit(window);
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("80 left"));
  edit->setText(QStringLiteral("hello"));  // five raw characters: one frame
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("75 left · 1.9 s"));
  edit->setText(QStringLiteral("HELLO WORLD"));  // three raw frames
  QCOMPARE(labelText(window, "inputInfo"), QStringLiteral("69 left · 5.7 s"));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for its slots to be found and linked.
QTEST_MAIN(TestWindowTraffic)
#include "tst_window_traffic.moc"
