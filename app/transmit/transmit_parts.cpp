#include "app/transmit/transmit_parts.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>

#include "app/transmit/transmit_audio.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

// The output device chosen in the settings among those present now, the
// default when none is chosen; null when the chosen one is not present.
QAudioDevice chosenAudioOutput() {
  const QByteArray id = storedAudioOutputDeviceId();
  if (id.isEmpty()) return QMediaDevices::defaultAudioOutput();
  return findAudioDevice(QMediaDevices::audioOutputs(), id, QAudioDevice());
}

bool present(const QAudioDevice &device) {
  const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
  return std::any_of(outputs.begin(), outputs.end(),
                     [&](const QAudioDevice &d) { return d.id() == device.id(); });
}

// Why `device` cannot play a transmission; empty when it can.
QString audioOutputProblem(const QAudioDevice &device) {
  if (device.isNull() && !storedAudioOutputDeviceId().isEmpty())
    return QStringLiteral("the audio output chosen in Settings (\"%1\") is not available")
        .arg(QString::fromUtf8(storedAudioOutputDeviceId()));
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

QString SoundCardOutput::problem() const { return audioOutputProblem(chosenAudioOutput()); }

QString SoundCardOutput::play(const QList<int16_t> &samples) {
  const QAudioDevice device = chosenAudioOutput();
  if (QString problem = audioOutputProblem(device); !problem.isEmpty()) return problem;
  playing = device;
  audio.play(device, samples);
  return {};
}

void SoundCardOutput::stop() { audio.stop(); }

SoundCardOutput::Progress SoundCardOutput::progress() const {
  const TransmitAudio::Progress now = audio.progress();
  if (!now.error.isEmpty()) return {now.played, Progress::Fault::Failed, now.error};
  // The sound system does not tell its client when it moves a stream away
  // from a device that was removed; the device's absence tells.
  if (!present(playing)) return {now.played, Progress::Fault::Gone, playing.description()};
  return {now.played, Progress::Fault::None, {}};
}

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
