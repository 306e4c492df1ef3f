#include "app/transmit/transmit_parts.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QThread>

#include "app/transmit/transmit_audio.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

// Why `device` cannot play a transmission; empty when it can.
QString audioOutputProblem(const QAudioDevice &device) {
  if (device.isNull()) return QStringLiteral("there is no audio output device");
  QAudioFormat format;
  format.setSampleRate(TransmitAudio::kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    return QStringLiteral("the audio output \"%1\" cannot play 48 kHz mono audio")
        .arg(device.description());
  return {};
}

}  // namespace

void RigWorkerKeying::key(const RigConfig &rig, Done done) {
  worker.key(rig, context, std::move(done));
}

void RigWorkerKeying::unkey(const RigConfig &rig, Done done) {
  worker.unkey(rig, context, std::move(done));
}

std::optional<RigResult<>> RigWorkerKeying::unkeyAndWait(const RigConfig &rig,
                                                         std::chrono::milliseconds limit) {
  return worker.unkeyAndWait(rig, limit);
}

QString SoundCardOutput::problem() const { return audioOutputProblem(configuredAudioOutput()); }

QString SoundCardOutput::play(const QList<int16_t> &samples) {
  const QAudioDevice device = configuredAudioOutput();
  if (QString problem = audioOutputProblem(device); !problem.isEmpty()) return problem;
  audio.play(device, samples);
  return {};
}

void SoundCardOutput::stop() { audio.stop(); }

QtTransmitClock::QtTransmitClock(QObject *parent) : QObject(parent) {
  clock.start();
  for (int i = 0; i < kTimers; ++i) {
    QTimer &timer = timers[static_cast<std::size_t>(i)];
    timer.setSingleShot(true);
    // A coarse timer (Qt's choice for delays of 2 s and more) may fire up to
    // 5 % early and unkey the transmitter while the audio still plays.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this, i] {
      if (onFired) onFired(static_cast<Timer>(i));
    });
  }
}

void QtTransmitClock::start(Timer timer, std::chrono::milliseconds after) {
  timers[static_cast<std::size_t>(timer)].start(after);
}

void QtTransmitClock::stop(Timer timer) { timers[static_cast<std::size_t>(timer)].stop(); }

std::chrono::milliseconds QtTransmitClock::now() const {
  return std::chrono::milliseconds(clock.elapsed());
}

void QtTransmitClock::sleep(std::chrono::milliseconds pause) {
  QThread::msleep(static_cast<unsigned long>(pause.count()));
}
