#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "varq_codec/common/varq_format.h"

// Plays the audio of a transmission on a thread of its own. Anything that
// holds up the window's thread longer than the audio the sound system holds
// queued would, were the playback fed from that thread, make it run dry in
// the middle of a message, and the gap would go out on the air.
class TransmitAudio : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = varq::kTransmitRate;  // Hz, mono, signed 16 bit

  explicit TransmitAudio(QObject *parent = nullptr);
  // Stops the playback under way and ends the audio thread.
  ~TransmitAudio() override;

  // Starts playing `samples` on `device`, in place of what the previous call
  // started; returns at once. The output stays in place after the audio has
  // run out, until the next call or stop().
  void play(const QAudioDevice &device, const QList<int16_t> &samples);
  // Stops and releases the output, and returns once that is done.
  void stop();

  // Where the playback started by the latest play() stands, from any thread.
  struct Progress {
    std::chrono::milliseconds played{0};  ///< audio handed to the sound system
    QString error;                        ///< why the output failed; empty while it works
  };
  Progress progress() const;

 signals:
  // Emitted on the audio thread once an output has started reading `bytes`
  // bytes of audio in `format`.
  void playbackStarted(const QAudioFormat &format, qint64 bytes);

 private:
  class Output;
  // Kept only when `playback` is the latest play()'s number.
  void setProgress(int playback, const Progress &now);

  QThread thread;
  Output *output = nullptr;  // lives on `thread`, deleted there
  // Written on the audio thread, read on the caller's.
  mutable std::mutex progressMutex;
  int latestPlayback = 0;
  Progress latest;
};
