#include "app/transmit/transmit_audio.h"

#include <QAudioSink>
#include <QBuffer>

namespace {

// What the sound system is asked to hold. It splits the request roughly in
// half between the queue it keeps for this stream and the device's own
// latency, and the latter delays the audio behind the unkeying, which comes a
// fixed 200 ms after the audio's length. Fed from its own thread, the
// playback needs only a short queue.
constexpr qsizetype kPlaybackBufferBytes = TransmitAudio::kSampleRate * 2 * 3 / 10;  // 300 ms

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
  ~Output() override { release(); }

  void play(TransmitAudio &owner, const QAudioDevice &device, const QList<int16_t> &samples) {
    release();
    buffer = new QBuffer(this);
    buffer->setData(reinterpret_cast<const char *>(samples.constData()),
                    samples.size() * static_cast<qsizetype>(sizeof(int16_t)));
    buffer->open(QIODevice::ReadOnly);
    sink = new QAudioSink(device, playbackFormat(), this);
    sink->setBufferSize(kPlaybackBufferBytes);
    sink->start(buffer);
    emit owner.playbackStarted(sink->format(), buffer->size());
  }

  void release() {
    // Stopped before it is deleted: Qt's PulseAudio output aborts the process
    // when a sink that still has queued work is deleted without being stopped.
    if (sink) sink->stop();
    delete sink;
    sink = nullptr;
    delete buffer;
    buffer = nullptr;
  }

 private:
  QAudioSink *sink = nullptr;
  QBuffer *buffer = nullptr;
};

TransmitAudio::TransmitAudio(QObject *parent) : QObject(parent) {
  thread.setObjectName(QStringLiteral("transmit audio"));
  output = new Output;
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
  QMetaObject::invokeMethod(
      output, [this, o = output, device, samples] { o->play(*this, device, samples); });
}

void TransmitAudio::stop() {
  QMetaObject::invokeMethod(
      output, [o = output] { o->release(); }, Qt::BlockingQueuedConnection);
}
