#pragma once
// The transmit sequencer's real parts: keying through the rig worker, the
// configured sound card's output, and Qt's timers.

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>

#include "app/transmit/transmit_sequencer.h"

class RigWorker;
class TransmitAudio;

// Keys and unkeys through the program's rig worker, in order with every other
// rig operation. Answers that arrive once `context` is gone are dropped.
class RigWorkerKeying : public TransmitKeying {
 public:
  RigWorkerKeying(RigWorker &worker, QObject *context) : worker(worker), context(context) {}
  void key(const RigConfig &rig, Done done) override;
  void unkey(const RigConfig &rig, Done done) override;
  std::optional<RigResult<>> unkeyAndWait(const RigConfig &rig,
                                          std::chrono::milliseconds limit) override;

 private:
  RigWorker &worker;
  QObject *context;
};

// Plays on the output chosen in the settings, looked up at every
// transmission so that a device chosen there takes effect at the next send.
// A chosen device that is not there is a problem, never replaced by the
// default: that would put the audio on the computer's speakers, not the radio.
class SoundCardOutput : public TransmitOutput {
 public:
  explicit SoundCardOutput(TransmitAudio &audio) : audio(audio) {}
  QString problem() const override;
  QString play(const QList<int16_t> &samples) override;
  void stop() override;
  Progress progress() const override;

 private:
  TransmitAudio &audio;
  QAudioDevice playing;  // the device of the latest play()
};

// Qt's timers on the thread that builds it.
class QtTransmitClock : public QObject, public TransmitClock {
 public:
  explicit QtTransmitClock(QObject *parent = nullptr);
  void setFired(Fired fired) override { onFired = std::move(fired); }
  void start(Timer timer, std::chrono::milliseconds after) override;
  void stop(Timer timer) override;
  std::chrono::milliseconds now() const override;
  void sleep(std::chrono::milliseconds pause) override;

 private:
  static constexpr int kTimers = 7;
  std::array<QTimer, kTimers> timers;
  QElapsedTimer clock;
  Fired onFired;
};
