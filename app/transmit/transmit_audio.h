#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QThread>
#include <cstdint>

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

 signals:
  // Emitted on the audio thread once an output has started reading `bytes`
  // bytes of audio in `format`.
  void playbackStarted(const QAudioFormat &format, qint64 bytes);

 private:
  class Output;
  QThread thread;
  Output *output = nullptr;  // lives on `thread`, deleted there
};
