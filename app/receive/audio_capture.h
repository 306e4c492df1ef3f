#pragma once

// The receiver's audio capture: 12 kHz mono signed 16-bit from a PulseAudio
// source, kept running. Capture goes through libpulse directly, with a
// connection of its own for every stream: Qt's sound backend keeps one
// connection for the whole process and, once a connection attempt has failed
// while the server was away, never reaches the server again.
//
// The capture watches itself. When the source reports an error, or no audio
// arrives for kSilenceLimit while it should be running, it closes the stream
// and opens a new one, kFirstRetry later and then at growing intervals up to
// kLongestRetry, until audio flows again. Meanwhile statusText() says so.
//
// Device identifiers are PulseAudio source names, as Qt's audio devices give
// them. The stored device is used when it is present, else the first source
// that is not a monitor of a sink (the one Qt offers as its default).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

#include "varq_codec/common/varq_format.h"

class AudioCapture : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = varq::kInputRate;  // Hz, mono, signed 16 bit
  static constexpr std::chrono::milliseconds kSilenceLimit{2000};
  static constexpr std::chrono::milliseconds kFirstRetry{500};
  static constexpr std::chrono::milliseconds kLongestRetry{2000};

  // Starts capturing from `deviceId` (empty: the default source).
  explicit AudioCapture(const QByteArray &deviceId, QObject *parent = nullptr);
  ~AudioCapture() override;

  // True while audio arrives.
  bool isRunning() const { return running; }
  // Empty while audio arrives; otherwise what is wrong, for the user.
  QString statusText() const { return status; }

 signals:
  // Captured bytes, whole samples in native byte order, on the owner's thread.
  void bytesCaptured(const QByteArray &bytes);
  // A new stream begins; it starts on a sample boundary.
  void streamStarted();
  void statusChanged(const QString &text);

 private:
  class Stream;

  void open();
  void onStreamReady(int generation, const QString &description);
  void onBytes(int generation);
  void onStreamFailed(int generation);
  void checkForSilence();
  void retryLater();
  void setStatus(const QString &text);

  const QByteArray deviceId;
  std::unique_ptr<Stream> stream;
  int generation = 0;  // of the current stream; events of older ones are dropped
  bool running = false;
  QString status;
  QString deviceName;  // description of the source, once known
  std::chrono::milliseconds nextRetry = kFirstRetry;
  QTimer watchdog;
  QTimer retryTimer;
};
