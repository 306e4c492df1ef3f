// The window's capture against a real PulseAudio server that this test starts
// for itself (it unloads modules and finally stops the server, so it never
// shares one): the stored capture device is used, a stored device that has gone
// falls back to the default, accepting the settings dialog reopens the capture
// and cancelling it does not, and a device that cannot start is retried while
// the window says so and still sends.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/receive/audio_capture.h"
#include "app/receive/varq_decoder.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "tests/support/station_fixture.h"

using test_services::runTool;

namespace {

bool pactl(const QStringList &args, QByteArray *out = nullptr) {
  return runTool(QStringLiteral("pactl"), args, out);
}

// Loads a capture source `name` on the null sink's monitor; returns the module index.
QString loadSource(const QString &name) {
  QByteArray index;
  pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
         QStringLiteral("master=test_sink.monitor"), QStringLiteral("source_name=") + name},
        &index);
  return QString::fromUtf8(index).trimmed();
}

// "index name" of every source, as PulseAudio lists them.
QMap<QString, QString> sourceNames() {
  QByteArray out;
  pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &out);
  QMap<QString, QString> names;
  for (const QByteArray &line : out.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() > 1) names[QString::fromUtf8(fields[0])] = QString::fromUtf8(fields[1]);
  }
  return names;
}

struct Recording {
  QString stream;  // PulseAudio's index of the recording stream
  QString source;  // name of the source it records from
  friend bool operator==(const Recording &, const Recording &) = default;
};

// The recording streams of clients (the capture sources on the sink's monitor
// record too, inside the server); this process is the only client that records.
QList<Recording> recordings() {
  const QMap<QString, QString> names = sourceNames();
  QByteArray out;
  pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &out);
  QList<Recording> found;
  for (const QByteArray &line : out.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() > 3 && fields[3] == "protocol-native.c")
      found.append({QString::fromUtf8(fields[0]), names.value(QString::fromUtf8(fields[1]))});
  }
  return found;
}

void storeInputDevice(const QByteArray &id) {
  test_services::storeTransceiverValue(settings_keys::kAudioInputDeviceId, id);
}

qint64 samplesReceived(MainWindow &window) {
  return window.findChild<VarqDecoder *>()->samplesReceived();
}

// Audio reaches the window's decoder: half a second brings about 6000 samples.
void verifyAudioFlows(MainWindow &window) {
  const qint64 before = samplesReceived(window);
  QTest::qWait(500);
  QVERIFY2(
      samplesReceived(window) - before > 3000,
      qPrintable(QStringLiteral("only %1 samples in 0.5 s").arg(samplesReceived(window) - before)));
}

// Runs the settings dialog from the File menu, lets `choose` work on it, then
// presses its OK or Cancel button.
void runSettingsDialog(MainWindow &window, QDialogButtonBox::StandardButton press,
                       const std::function<void(QDialog *)> &choose = {}) {
  bool seen = false;
  QTimer::singleShot(0, &window, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    if (choose) choose(dialog);
    dialog->findChild<QDialogButtonBox *>()->button(press)->click();
  });
  window.openSettingsDialog();
  QVERIFY(seen);
}

// Sends a line through the input bar and waits for the input to come back
// after the transmission.
void verifySends(MainWindow &window) {
  QLineEdit *edit = window.findChild<QLineEdit *>(QStringLiteral("messageEdit"));
  QTest::keyClicks(edit, QStringLiteral("cq de t3st"));
  QTest::keyClick(edit, Qt::Key_Return);
  bool sentBubble = false;
  for (const auto &message : window_test::shownMessages(window))
    sentBubble |= message.sent && message.text == QStringLiteral("CQ DE T3ST");
  QVERIFY(sentBubble);
  QVERIFY(!window.findChild<InputBar *>()->sendingAllowed());
  QTRY_VERIFY_WITH_TIMEOUT(window.findChild<InputBar *>()->sendingAllowed(),
                           10000);  // two frames, 3.8 s, then 200 ms
}

}  // namespace

class CaptureDevicesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    services.start(test_services::StationFixture::kNone);
    QString why;
    REQUIRE_SERVICE(server.start(&why), why);
    // Qt takes the first source as the default capture device.
    QVERIFY(QMediaDevices::defaultAudioInput().id() == "test_mic");
    otherModule = loadSource(QStringLiteral("other_mic"));
    QVERIFY(!otherModule.isEmpty());
  }

  void init() { services.freshSendingStore(); }

  void storedDeviceIsUsed() {
    storeInputDevice("other_mic");
    MainWindow window(WindowServices::standard());
    QTRY_COMPARE(recordings().size(), 1);
    QCOMPARE(recordings().first().source, QStringLiteral("other_mic"));
    verifyAudioFlows(window);
  }

  void storedDeviceThatHasGoneFallsBackToTheDefault() {
    const QString module = loadSource(QStringLiteral("gone_mic"));
    QVERIFY(!module.isEmpty());
    storeInputDevice("gone_mic");
    QVERIFY(pactl({QStringLiteral("unload-module"), module}));
    // Qt learns of the unloaded source a moment later; until then it still
    // lists it, and opening a source that no longer exists can block inside
    // Qt's sound-server backend. The case here is a device the system no
    // longer lists.
    const auto listsGoneMic = [] {
      const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
      return std::any_of(inputs.begin(), inputs.end(),
                         [](const QAudioDevice &d) { return d.id() == "gone_mic"; });
    };
    QTRY_VERIFY(!listsGoneMic());

    MainWindow window(WindowServices::standard());
    QTRY_COMPARE(recordings().size(), 1);
    QCOMPARE(recordings().first().source, QStringLiteral("test_mic"));
    verifyAudioFlows(window);
  }

  void acceptingTheSettingsReopensTheCapture() {
    storeInputDevice("test_mic");
    MainWindow window(WindowServices::standard());
    QTRY_COMPARE(recordings().size(), 1);
    const Recording first = recordings().first();

    runSettingsDialog(window, QDialogButtonBox::Cancel);
    // A reopened capture connects from libpulse's own thread, with no ordered
    // request behind it to wait for: the wait only gives one time to show.
    QTest::qWait(200);
    QCOMPARE(recordings(), QList<Recording>{first});

    // Unchanged: a new stream on the same device.
    runSettingsDialog(window, QDialogButtonBox::Ok);
    QTRY_COMPARE(recordings().size(), 1);
    QCOMPARE(recordings().first().source, QStringLiteral("test_mic"));
    QVERIFY(recordings().first().stream != first.stream);

    // Another device chosen: the capture moves to it.
    runSettingsDialog(window, QDialogButtonBox::Ok, [](QDialog *dialog) {
      for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
        const int index = combo->findData(QByteArray("other_mic"));
        if (index >= 0) combo->setCurrentIndex(index);
      }
    });
    QTRY_COMPARE(recordings().size(), 1);
    QCOMPARE(recordings().first().source, QStringLiteral("other_mic"));
    verifyAudioFlows(window);
  }

  // Last: it stops the server. Qt keeps listing the devices it saw, but none
  // of them can start any more.
  void deviceThatCannotStartIsRetried() {
    storeInputDevice("test_mic");  // a device Qt still lists once the server has gone
    MainWindow window(WindowServices::standard());
    window.show();
    QTRY_COMPARE(recordings().size(), 1);
    QTRY_VERIFY(window.findChild<AudioCapture *>()->isRunning());
    const QLabel *status = window.findChild<QLabel *>(QStringLiteral("captureStatus"));
    QVERIFY(!status->isVisible());

    server.stop();
    QTRY_VERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("No audio from TestMic, retrying..."));
    window.receiver()->startAudioInput();
    QVERIFY(!window.findChild<AudioCapture *>()->isRunning());
    QTRY_VERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("No audio from test_mic, retrying..."));

    verifySends(window);
    // Data arriving for nothing: the handler still takes it.
    window.receiver()->processCaptureBytes(QByteArray(1200, '\0'));
  }

 private:
  // A server of our own, whatever PULSE_SERVER named when the test started.
  struct PrivateServer {
    std::unique_ptr<test_services::PulseServer> pulse;
    bool start(QString *why) {
      qunsetenv("PULSE_SERVER");
      pulse = std::make_unique<test_services::PulseServer>();
      return pulse->start(why);
    }
    void stop() { pulse.reset(); }
  } server;
  QString otherModule;
  test_services::StationFixture services;
};

QTEST_MAIN(CaptureDevicesTest)
#include "tst_capture_devices.moc"
