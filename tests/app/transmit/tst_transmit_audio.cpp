// Playback for real: the window sends through a PulseAudio null sink whose
// monitor is recorded at 12 kHz, and the recording is matched against the
// builder's own audio. A real rigctld is keyed around the first transmission.

#include <fftw3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QtTest>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_message.h"
#include "app/transmit/transmit_schedule.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

using test_services::PulseServer;
using test_services::RigDaemon;
using test_services::StationFixture;
using namespace window_test;

namespace {

constexpr int kDecimation = 4;  // 48 kHz playback, 12 kHz recording

std::vector<float> builderAudioAt12k(const QString &line) {
  const QList<int16_t> samples = buildTransmitMessage(line, varq::kBaseFrequencyHz).samples;
  std::vector<float> out(static_cast<size_t>(samples.size() / kDecimation));
  for (size_t i = 0; i < out.size(); ++i) {
    float sum = 0;
    for (int k = 0; k < kDecimation; ++k)
      sum += samples[static_cast<qsizetype>(i) * kDecimation + k];
    out[i] = sum / kDecimation;
  }
  return out;
}

struct FftwFree {
  void operator()(void *p) const { fftwf_free(p); }
};
template <typename T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

struct Match {
  double correlation = 0;  ///< normalised, 1 for a perfect copy
  size_t lag = 0;          ///< samples into the recording
};

// Where in `recording` `reference` fits best, by normalised cross-correlation.
Match bestMatch(const std::vector<float> &recording, const std::vector<float> &reference,
                size_t fromLag = 0) {
  if (recording.size() < reference.size()) return {};
  size_t n = 1;
  while (n < recording.size() + reference.size()) n *= 2;
  const size_t bins = n / 2 + 1;
  FftwArray<float> a(static_cast<float *>(fftwf_malloc(sizeof(float) * n)));
  FftwArray<float> b(static_cast<float *>(fftwf_malloc(sizeof(float) * n)));
  FftwArray<fftwf_complex> fa(
      static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
  FftwArray<fftwf_complex> fb(
      static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
  std::fill(a.get(), a.get() + n, 0.0f);
  std::fill(b.get(), b.get() + n, 0.0f);
  std::copy(recording.begin(), recording.end(), a.get());
  std::copy(reference.begin(), reference.end(), b.get());
  const auto forward = [n](float *in, fftwf_complex *out) {
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
  };
  forward(a.get(), fa.get());
  forward(b.get(), fb.get());
  for (size_t k = 0; k < bins; ++k) {  // a times the conjugate of b
    const float re = fa[k][0] * fb[k][0] + fa[k][1] * fb[k][1];
    const float im = fa[k][1] * fb[k][0] - fa[k][0] * fb[k][1];
    fa[k][0] = re;
    fa[k][1] = im;
  }
  fftwf_plan inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(n), fa.get(), a.get(), FFTW_ESTIMATE);
  fftwf_execute(inverse);
  fftwf_destroy_plan(inverse);

  double referenceEnergy = 0;
  for (const float v : reference) referenceEnergy += double(v) * double(v);
  std::vector<double> prefix(recording.size() + 1, 0.0);
  for (size_t i = 0; i < recording.size(); ++i)
    prefix[i + 1] = prefix[i] + double(recording[i]) * double(recording[i]);
  Match best;
  for (size_t lag = fromLag; lag + reference.size() <= recording.size(); ++lag) {
    const double segment = prefix[lag + reference.size()] - prefix[lag];
    if (segment <= 0) continue;
    const double c = double(a[lag]) / double(n) / std::sqrt(referenceEnergy * segment);
    if (c > best.correlation) best = {c, lag};
  }
  return best;
}

// Finds consecutive parts of `reference` in `recording`, each after the one
// before. The message is carried when every part is there. Parts rather than
// the whole: a stall of the GUI thread that outlasts the playback
// buffer delays the rest of the audio (a gap) without changing it. A part that
// does not match whole is looked for as two halves, so a gap inside it is
// allowed for; the gaps are reported, not judged.
struct Carried {
  bool ok = true;
  double worst = 1;   ///< lowest correlation of a matched part
  size_t start = 0;   ///< lag of the first part
  size_t end = 0;     ///< end of the last part in the recording
  double gapsMs = 0;  ///< time the parts were pushed apart in all
  bool first = true;
};

constexpr double kPartMatch = 0.9;

void findPart(const std::vector<float> &recording, const std::vector<float> &reference, size_t from,
              size_t length, int splits, Carried &carried) {
  const auto begin = reference.begin() + static_cast<std::ptrdiff_t>(from);
  // Frames begin with the same sync tones: a part is looked for only after
  // the one before, where it belongs.
  const Match m =
      bestMatch(recording, std::vector<float>(begin, begin + static_cast<std::ptrdiff_t>(length)),
                carried.first ? 0 : carried.end);
  if (m.correlation > kPartMatch) {
    carried.worst = std::min(carried.worst, m.correlation);
    if (carried.first)
      carried.start = m.lag;
    else
      carried.gapsMs += (double(m.lag) - double(carried.end)) / 12.0;
    carried.first = false;
    carried.end = m.lag + length;
  } else if (splits > 0) {
    findPart(recording, reference, from, length / 2, splits - 1, carried);
    findPart(recording, reference, from + length / 2, length - length / 2, splits - 1, carried);
  } else {
    carried.ok = false;
    carried.worst = std::min(carried.worst, m.correlation);
  }
}

Carried findInOrder(const std::vector<float> &recording, const std::vector<float> &reference) {
  constexpr size_t kParts = 8;
  Carried carried;
  const size_t length = reference.size() / kParts;
  for (size_t i = 0; i < kParts; ++i)
    findPart(recording, reference, i * length, length, 3, carried);
  return carried;
}

std::vector<float> asFloats(const QList<qint16> &samples) {
  return std::vector<float>(samples.begin(), samples.end());
}

// Notes each playback the window's audio output starts, as its audio thread
// reports it, with the time since start().
class PlaybackWatch {
 public:
  struct Start {
    qint64 atMs = 0;
    QAudioFormat format;
    qint64 bytes = 0;
  };

  explicit PlaybackWatch(MainWindow &window) {
    TransmitAudio *audio = window.findChild<TransmitAudio *>();
    QVERIFY(audio);
    QObject::connect(
        audio, &TransmitAudio::playbackStarted, audio,
        [this](const QAudioFormat &format, qint64 bytes) {
          const std::lock_guard lock(mutex);
          starts.append({clock.elapsed(), format, bytes});
        },
        Qt::DirectConnection);
    clock.start();
  }
  void start() { clock.restart(); }
  QList<Start> seen() const {
    const std::lock_guard lock(mutex);
    return starts;
  }

 private:
  QElapsedTimer clock;
  mutable std::mutex mutex;
  QList<Start> starts;
};

QByteArray pactlList(const QStringList &arguments) {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), arguments);
  pactl.waitForFinished(5000);
  return pactl.readAllStandardOutput();
}

// The sample formats ("s16le 1ch 48000Hz") of this process's playback
// streams on the sound server.
QStringList ourPlaybackStreams() {
  // The streams' list names their clients by index; the clients' list says
  // which process each index belongs to.
  QStringList ourClients;
  const QJsonArray clients =
      QJsonDocument::fromJson(pactlList({QStringLiteral("--format=json"), QStringLiteral("list"),
                                         QStringLiteral("clients")}))
          .array();
  const QString pid = QString::number(QCoreApplication::applicationPid());
  for (const QJsonValue client : clients)
    if (client[QStringLiteral("properties")][QStringLiteral("application.process.id")] == pid)
      ourClients.append(QString::number(client[QStringLiteral("index")].toInt()));
  // Columns: stream, sink, client, driver, sample format.
  QStringList formats;
  const QString streams = QString::fromUtf8(
      pactlList({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}));
  for (const QString &line : streams.split('\n', Qt::SkipEmptyParts)) {
    const QStringList columns = line.split('\t');
    if (columns.size() >= 5 && ourClients.contains(columns[2])) formats.append(columns[4]);
  }
  return formats;
}

}  // namespace

class TransmitAudioTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void playbackCarriesTheMessageBetweenKeyAndUnkey();
  void secondTransmissionReplacesTheFirst();
  void stalledWindowThreadLeavesNoGap();

 private:
  StationFixture services;
  RigDaemon &daemon = services.daemon;
};

void TransmitAudioTest::initTestCase() {
  services.start(StationFixture::kAudio | StationFixture::kRig);
}

void TransmitAudioTest::init() { services.freshSendingStore(); }

void TransmitAudioTest::playbackCarriesTheMessageBetweenKeyAndUnkey() {
  REQUIRE_AUDIO(services);
  REQUIRE_RIG(services);
  const QString line = QStringLiteral("CQ TEST DE T3ST");
  storeRig(RigDaemon::kNetworkModel, daemon.address());
  {
    QSettings settings;
    settings.beginGroup(settings_keys::kTransceiverGroup);
    settings.setValue(settings_keys::kAudioOutputDeviceId,
                      QMediaDevices::defaultAudioOutput().id());
  }
  MainWindow window(WindowServices::standard());
  PlaybackWatch playback(window);
  SendingAllowedTimes edit(window);
  test_services::Recorder recorder;
  QVERIFY(recorder.start(PulseServer::defaultSinkMonitor()));
  const qsizetype pttBefore = daemon.pttRequests().size();

  const QDateTime sent = QDateTime::currentDateTimeUtc();
  playback.start();
  edit.start();
  typeAndSend(window, line);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  QTest::qWait(300);  // the last audio played reaches the monitor's recording
  const std::vector<float> recording = asFloats(recorder.stop());

  const std::vector<float> reference = builderAudioAt12k(line);
  const Carried carried = findInOrder(recording, reference);
  qInfo("whole-message correlation %.4f; parts from %.3f s, worst %.4f, gaps %.0f ms",
        bestMatch(recording, reference).correlation, carried.start / 12000.0, carried.worst,
        carried.gapsMs);
  QVERIFY2(carried.ok, qPrintable(QString::number(carried.worst)));

  // Order, and no step early: keying at 0, playback from 150 ms, the end after audio + 350 ms.
  const TransmitSchedule schedule =
      transmitSchedule(buildTransmitMessage(line, varq::kBaseFrequencyHz).samples.size(), true);
  const QList<PlaybackWatch::Start> starts = playback.seen();
  QCOMPARE(starts.size(), 1);
  QCOMPARE(starts[0].format.sampleRate(), 48000);
  QCOMPARE(starts[0].format.channelCount(), 1);
  QCOMPARE(starts[0].format.sampleFormat(), QAudioFormat::Int16);
  QCOMPARE(starts[0].bytes, 2 * buildTransmitMessage(line, varq::kBaseFrequencyHz).samples.size());
  QCOMPARE(ourPlaybackStreams(), QStringList{QStringLiteral("s16le 1ch 48000Hz")});
  const qint64 playbackAt = starts[0].atMs;
  QVERIFY2(playbackAt >= schedule.playbackMs, qPrintable(QString::number(playbackAt)));
  QCOMPARE(edit.changes.size(), 2);
  QVERIFY(edit.changes[1].second >= schedule.endMs);
  QVERIFY(edit.changes[1].second > playbackAt);
  QTRY_COMPARE(daemon.pttRequests().size(), pttBefore + 2);
  const QList<RigDaemon::PttRequest> ptt = daemon.pttRequests().mid(pttBefore);
  QVERIFY(ptt[0].on && !ptt[1].on);
  // The daemon's own stamps have read up to a second early on a loaded
  // two-core machine under the sanitizers (its clock is not ours); the exact
  // timing is the sequencer's table test's, and the window's side is above.
  constexpr int kDaemonStampSlackMs = 1000;
  QVERIFY2(ptt[1].time >= sent.addMSecs(schedule.endMs - kDaemonStampSlackMs),
           qPrintable(QStringLiteral("unkeying logged %1 ms after the send, the end is at %2 ms")
                          .arg(sent.msecsTo(ptt[1].time))
                          .arg(schedule.endMs)));
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

void TransmitAudioTest::secondTransmissionReplacesTheFirst() {
  REQUIRE_AUDIO(services);
  const QString first = QStringLiteral("CQ CQ DE T3ST");
  const QString second = QStringLiteral("TNX 73 GL");
  MainWindow window(WindowServices::standard());  // no rig: playback starts at once
  PlaybackWatch playback(window);
  test_services::Recorder recorder;
  QVERIFY(recorder.start(PulseServer::defaultSinkMonitor()));

  typeAndSend(window, first);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  // The output stays in place after its audio has run out.
  QCOMPARE(ourPlaybackStreams().size(), 1);
  typeAndSend(window, second);
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 15000);
  // On a loaded machine the monitor can trail the sink by more than the
  // schedule's tail: record until both messages and a second more are in.
  const std::vector<float> firstAudio = builderAudioAt12k(first);
  const std::vector<float> secondAudio = builderAudioAt12k(second);
  const auto wanted = static_cast<qsizetype>(firstAudio.size() + secondAudio.size() + 12000);
  QTRY_VERIFY_WITH_TIMEOUT(recorder.samplesSoFar() >= wanted, 10000);
  const std::vector<float> recording = asFloats(recorder.stop());

  QCOMPARE(playback.seen().size(), 2);
  QCOMPARE(ourPlaybackStreams().size(), 1);  // the first output went with the second start

  const Carried a = findInOrder(recording, firstAudio);
  const Carried b = findInOrder(recording, secondAudio);
  qInfo("first from %.3f s (worst %.4f), second from %.3f s (worst %.4f)", a.start / 12000.0,
        a.worst, b.start / 12000.0, b.worst);
  QVERIFY(a.ok);
  QVERIFY(b.ok);
  QVERIFY(b.start >= a.end);
}

// A stall of the window's thread, however long, must not pause the audio
// going out meanwhile.
void TransmitAudioTest::stalledWindowThreadLeavesNoGap() {
  REQUIRE_AUDIO(services);
  const QString line = QStringLiteral("CQ CQ CQ DE T3ST T3ST T3ST PSE K");
  const std::vector<float> reference = builderAudioAt12k(line);
  QVERIFY(reference.size() > 3 * 12000);          // longer than the stall and what precedes it
  MainWindow window(WindowServices::standard());  // no rig: playback starts at once
  test_services::Recorder recorder;
  QVERIFY(recorder.start(PulseServer::defaultSinkMonitor()));

  constexpr int kStallMs = 1500;
  typeAndSend(window, line);
  QTimer::singleShot(500, &window, [] { QThread::msleep(kStallMs); });
  QTRY_VERIFY_WITH_TIMEOUT(sendingAllowed(window), 20000);
  QTest::qWait(300);  // the last audio played reaches the monitor's recording
  const std::vector<float> recording = asFloats(recorder.stop());

  const Carried carried = findInOrder(recording, reference);
  qInfo("parts from %.3f s, worst %.4f, gaps %.0f ms", carried.start / 12000.0, carried.worst,
        carried.gapsMs);
  QVERIFY2(carried.ok, qPrintable(QString::number(carried.worst)));
  // Fed from the stalled thread, the playback would have paused for most of the stall.
  QVERIFY2(carried.gapsMs < kStallMs / 5, qPrintable(QString::number(carried.gapsMs)));
}

QTEST_MAIN(TransmitAudioTest)
#include "tst_transmit_audio.moc"
