// The window's capture handler and a system without any capture device (this
// test points the program at a sound server that does not exist): capture
// keeps trying, the window says so and still sends; and audio whose notifications split samples in
// two still reaches the waterfall and the decoder intact.
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QSettings>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "app/receive/audio_capture.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_message.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

namespace {

constexpr int kRate = 12000;  // Hz

// Texts of the sent (right-aligned) or received (left-aligned) bubbles.
QStringList bubbleTexts(MainWindow &window, bool sent) {
  QStringList texts;
  for (const auto &message : window_test::shownMessages(window))
    if (message.sent == sent) texts.append(message.text);
  return texts;
}

// A message at 1500 Hz at a third of full scale in a band of noise, with a
// second of noise before it and two after, as the capture delivers it: 16-bit
// samples, native byte order.
QByteArray capturedMessage(const QString &typed, QString *text) {
  const TransmitMessage message = buildTransmitMessage(typed, 1500.0f, kTransmitAudio12k);
  *text = message.text;
  QList<int16_t> samples(kRate, 0);
  for (const int16_t s : message.samples) samples.append(static_cast<int16_t>(s / 3));
  samples += QList<int16_t>(2 * kRate, 0);
  std::mt19937 random(12);
  std::normal_distribution<float> noise(0.0f, 1000.0f);
  for (int16_t &s : samples) s = static_cast<int16_t>(s + std::lround(noise(random)));
  QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
  std::memcpy(bytes.data(), samples.constData(), static_cast<std::size_t>(bytes.size()));
  return bytes;
}

// Delivers the bytes in notifications of the given sizes, the last size repeated.
void feed(MainWindow &window, const QByteArray &bytes, const QList<qsizetype> &pieceSizes) {
  qsizetype at = 0;
  for (qsizetype k = 0; at < bytes.size(); ++k) {
    const qsizetype size =
        std::min(pieceSizes[std::min(k, pieceSizes.size() - 1)], bytes.size() - at);
    window.receiver()->processCaptureBytes(QByteArrayView(bytes).sliced(at, size));
    at += size;
  }
}

QImage waterfallOf(MainWindow &window) {
  return window.findChild<SpectrumWidget *>()->grab().toImage();
}

}  // namespace

class CaptureHandlerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    services.start(test_services::StationFixture::kNone);
    services.freshSendingStore();
  }

  // Without a sound system there is neither capture nor playback: the window
  // keeps retrying the capture and says so, and refuses to send, saying why,
  // rather than key the transmitter with silence and show the message as sent.
  void noAudioDeviceRetriesCaptureAndRefusesToSend() {
    QVERIFY(QMediaDevices::audioInputs().isEmpty());
    MainWindow window(WindowServices::standard());
    window.show();
    const AudioCapture *capture = window.findChild<AudioCapture *>();
    QVERIFY(capture);
    QVERIFY(!capture->isRunning());
    const QLabel *status = window.findChild<QLabel *>(QStringLiteral("captureStatus"));
    QTRY_VERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("No audio from the capture device, retrying..."));

    window_test::ModalWatcher watcher;
    QLineEdit *edit = window.findChild<QLineEdit *>(QStringLiteral("messageEdit"));
    QTest::keyClicks(edit, QStringLiteral("cq de t3st"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.front().title, QStringLiteral("Tallivo"));
    QCOMPARE(watcher.seen.front().text,
             QStringLiteral("Nothing was sent: there is no audio output device. Choose the audio "
                            "output that feeds the radio in Settings."));
    QVERIFY(bubbleTexts(window, true).isEmpty());
    QCOMPARE(edit->text(), QStringLiteral("cq de t3st"));  // kept, to send once fixed
    QVERIFY(edit->isEnabled());
  }

  // The first notification ends inside a sample, and so does every later one
  // until the stream ends: a dropped byte would put every later sample one
  // byte off and turn the message into noise.
  void samplesCutByNotificationsArriveWhole() {
    QString text;
    const QByteArray bytes = capturedMessage(QStringLiteral("cq de t3st"), &text);

    // One window at a time: the decoder's state belongs to one receiver.
    QImage shown;
    {
      MainWindow cut(WindowServices::standard());
      cut.show();
      feed(cut, bytes, {1201, 1200});
      cut.findChild<VarqDecoder *>()->waitUntilIdle();
      QApplication::processEvents();  // the decoder's messages become bubbles
      QCOMPARE(bubbleTexts(cut, false), QStringList{text});
      QVERIFY(QTest::qWaitForWindowExposed(&cut));
      shown = waterfallOf(cut);
    }

    // Every notification completes 600 samples, as one of 1200 bytes does, so
    // the analyser makes the same rows from both.
    MainWindow even(WindowServices::standard());
    even.show();
    feed(even, bytes, {1200});
    QVERIFY(QTest::qWaitForWindowExposed(&even));
    QCOMPARE(shown, waterfallOf(even));
    // The strip's oldest lines hold the end of the message, its newest the quiet after it.
    const int x = shown.width() / 3 + 4;  // just above the 1500 Hz marker
    QVERIFY(shown.pixel(x, shown.height() - 4) != shown.pixel(x, 2));
  }

  // A minute of band in one notification is many decoder windows of work on
  // the decoder's thread; the window's thread is free meanwhile, and closing
  // the window stops the decoder at its next window instead of waiting for
  // the minute to be decoded.
  void closingDuringALongDecoderRunReturnsPromptly() {
    QString text;
    const QByteArray message = capturedMessage(QStringLiteral("cq de t3st"), &text);
    QByteArray minute;
    while (minute.size() < 60 * kRate * 2) minute += message;

    auto window = std::make_unique<MainWindow>(WindowServices::standard());
    window->show();
    feed(*window, message.first(1200), {1200});  // the first poll only arms the schedule
    window->findChild<VarqDecoder *>()->waitUntilIdle();
    QElapsedTimer clock;
    clock.start();
    window->receiver()->processCaptureBytes(minute);
    QVERIFY2(clock.elapsed() < 1000, "the capture handler waited for the decoder");
    QTest::qWait(100);  // the decoder is well into the minute
    clock.restart();
    window.reset();
    const qint64 closeMs = clock.elapsed();
    qInfo("closed in %lld ms during a decoder run", static_cast<long long>(closeMs));
    // One window with its look-backs takes a fraction of a second, even under
    // the sanitizers; the minute takes many seconds.
    QVERIFY2(closeMs < 3000, qPrintable(QStringLiteral("closing took %1 ms").arg(closeMs)));
    QApplication::processEvents();  // nothing may be delivered to the closed window
  }

 private:
  test_services::StationFixture services;
};

QTEST_MAIN(CaptureHandlerTest)
#include "tst_capture_handler.moc"
