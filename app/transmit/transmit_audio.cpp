#include "app/transmit/transmit_audio.h"

#include <QAudioSink>
#include <QBuffer>
#include <QTimer>

namespace {

// What the sound system is asked to hold. It splits the request roughly in
// half between the queue it keeps for this stream and the device's own
// latency, and the latter delays the audio behind the unkeying, which comes a
// fixed 200 ms after the audio's length. Fed from its own thread, the
// playback needs only a short queue.
constexpr qsizetype kPlaybackBufferBytes = TransmitAudio::kSampleRate * 2 * 3 / 10;  // 300 ms
// How often the played position is read on the audio thread; well inside the
// transmit sequencer's look at it.
constexpr std::chrono::milliseconds kProgressInterval{50};

QString errorText(QAudio::Error error) {
  switch (error) {
    case QAudio::NoError:
    case QAudio::UnderrunError:  // the audio ran out: its end, or the queue ran dry
      return {};
    case QAudio::OpenError:
      return QStringLiteral("the device could not be opened");
    case QAudio::IOError:
      return QStringLiteral("the device could not be written to");
    case QAudio::FatalError:
      return QStringLiteral("the device is no longer usable");
  }
  return QStringLiteral("unknown error");
}

QAudioFormat playbackFormat() {
  QAudioFormat format;
  format.setSampleRate(TransmitAudio::kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

}  // namespace

// The sink and its audio bytes, owned on the audio thread.
class TransmitAudio::Output : public QObject {
 public:
  explicit Output(TransmitAudio &owner) : owner(owner) {
    ticker.setInterval(kProgressInterval);
    connect(&ticker, &QTimer::timeout, this, &Output::noteProgress);
  }
  ~Output() override { release(); }

  void play(int number, const QAudioDevice &device, const QList<int16_t> &samples) {
    release();
    playback = number;
    buffer = new QBuffer(this);
    buffer->setData(reinterpret_cast<const char *>(samples.constData()),
                    samples.size() * static_cast<qsizetype>(sizeof(int16_t)));
    buffer->open(QIODevice::ReadOnly);
    sink = new QAudioSink(device, playbackFormat(), this);
    sink->setBufferSize(kPlaybackBufferBytes);
    connect(sink, &QAudioSink::stateChanged, this, &Output::noteProgress);
    sink->start(buffer);
    ticker.start();
    noteProgress();
    emit owner.playbackStarted(sink->format(), buffer->size());
  }

  void release() {
    ticker.stop();
    // Stopped before it is deleted: Qt's PulseAudio output aborts the process
    // when a sink that still has queued work is deleted without being stopped.
    if (sink) sink->stop();
    delete sink;
    sink = nullptr;
    delete buffer;
    buffer = nullptr;
  }

 private:
  void noteProgress() {
    if (!sink) return;
    owner.setProgress(playback, {std::chrono::milliseconds(sink->processedUSecs() / 1000),
                                 errorText(sink->error())});
  }

  TransmitAudio &owner;
  int playback = 0;
  QTimer ticker{this};
  QAudioSink *sink = nullptr;
  QBuffer *buffer = nullptr;
};

TransmitAudio::TransmitAudio(QObject *parent) : QObject(parent) {
  thread.setObjectName(QStringLiteral("transmit audio"));
  output = new Output(*this);
  output->moveToThread(&thread);
  thread.start(QThread::HighPriority);
}

TransmitAudio::~TransmitAudio() {
  // Deleted on its own thread, where its sink lives.
  QMetaObject::invokeMethod(
      output, [o = output] { delete o; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

void TransmitAudio::play(const QAudioDevice &device, const QList<int16_t> &samples) {
  int number = 0;
  {
    // What the playback before this one reports from now on is dropped.
    const std::lock_guard lock(progressMutex);
    number = ++latestPlayback;
    latest = {};
  }
  QMetaObject::invokeMethod(
      output, [o = output, number, device, samples] { o->play(number, device, samples); });
}

TransmitAudio::Progress TransmitAudio::progress() const {
  const std::lock_guard lock(progressMutex);
  return latest;
}

void TransmitAudio::setProgress(int playback, const Progress &now) {
  const std::lock_guard lock(progressMutex);
  if (playback == latestPlayback) latest = now;
}

void TransmitAudio::stop() {
  QMetaObject::invokeMethod(
      output, [o = output] { o->release(); }, Qt::BlockingQueuedConnection);
}
