#pragma once
// The short sound of a message for this station: a tone made in memory,
// played on the computer's default output (QMediaDevices), never on the
// rig's configured output, which would put it on the air.

#include <QAudioDevice>
#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <memory>

class QAudioSink;

class AlertSound : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = 48'000;  // Hz
  static constexpr int kToneHz = 880;
  static constexpr int kLengthMs = 250;

  explicit AlertSound(QObject *parent = nullptr);
  ~AlertSound() override;

  // Starts the sound from its beginning on the present default output;
  // false when there is none.
  bool play();
  // The device the last play() used; null before the first.
  QAudioDevice device() const { return playedOn; }
  // Whether the last play() has played its samples through.
  bool finished() const { return done; }

  // 16-bit mono samples: the tone, faded in and out so that it does not click.
  static QByteArray tone();

 private:
  QByteArray samples;
  QBuffer source;
  std::unique_ptr<QAudioSink> sink;
  QAudioDevice playedOn;
  bool done = false;
};
