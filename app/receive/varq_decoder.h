#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/receive/stream_clock.h"
#include "varq_codec/receive/receiver.h"

// A finished message as the window receives it.
struct ReceivedMessage {
  std::string text;         // Latin-1, cleaned, without leading and trailing white space
  float frequencyHz = 0;    // Hz, tone 0 of the message's latest frame
  double timeSeconds = 0;   // s, start of the first frame, counted from the first sample
                            // ever captured (clears of the buffer included)
  float snrDb = 0;          // dB in 2500 Hz, mean over the message's frames
  bool incomplete = false;  // a frame inside the message was never received
  bool startLost = false;   // the message's first frames were heard but never decoded
  // Wall-clock start of the first frame, from the arrival times of the
  // chunks; unset only if no chunk arrived, which cannot happen for a
  // decoded message.
  std::optional<StreamClock::TimePoint> utcStart;
  // The stations the message's callsign and locator atoms name, in order
  // (see app/stations/coded_stations.h); empty when it names none.
  std::vector<std::string> callsigns;
  std::string locator;  // four characters; empty when it has no locator atom
};

// Messages cross threads by queued signals as this one value.
Q_DECLARE_METATYPE(ReceivedMessage)

// The decoder service: hands every captured 12 kHz chunk to a decoder thread
// of its own, which keeps them in the receiver's buffer, decodes the windows
// they completed and sends each finished message back to this object's thread
// as messageDecoded. The capture handler calls addSamples and then poll for
// each chunk; both return at once, so the window's thread never waits for a
// decoder run.
//
// The decoder thread appends every chunk that has arrived and then polls once,
// so on a slow machine it catches up several chunks at a time and no audio is
// dropped; it polls before a chunk that clears the buffer, so the windows at
// the end of the old buffer are decoded and only what the decoder is in the
// middle of is carried over. Destroying the service stops the
// thread at the next window boundary (well under a second) and discards what
// it had not yet delivered.
class VarqDecoder : public QObject {
  Q_OBJECT

 public:
  explicit VarqDecoder(QObject *parent = nullptr);
  ~VarqDecoder() override;

  // Samples handed to addSamples so far (the capture's running count).
  qint64 samplesReceived() const { return received.load(std::memory_order_relaxed); }
  // Blocks until the decoder thread has handled every chunk and poll handed
  // to it; the messages it finished are then queued for this object's
  // thread. For tests and benchmarks.
  void waitUntilIdle();

 signals:
  // One finished message, its wall-clock start filled in; emitted on this
  // object's thread, in the order the decoder finished them.
  void messageDecoded(const ReceivedMessage &message);

 public slots:
  // Hands a chunk to the decoder thread; the thread's buffer is cleared
  // first when the chunk would take it past 600 seconds, keeping what a
  // message in flight still needs (a chunk arriving at an empty buffer is
  // kept whole).
  void addSamples(QList<int16_t> samples);
  // Asks the decoder thread to decode the windows completed by the chunks
  // handed to it so far.
  void poll();

 private:
  // A chunk and the time it reached this object's thread, which is when
  // the capture delivered it.
  struct Chunk {
    QList<int16_t> samples;
    StreamClock::TimePoint arrival;
  };

  void run();
  void decodeAndDeliver();

  // Touched by the decoder thread only, once it runs.
  varq::Receiver receiver;
  StreamClock clock{varq::kInputRate};  // pinned as each chunk enters the buffer

  std::mutex mutex;  // guards the four members below
  std::condition_variable wake;
  std::vector<Chunk> pending;  // chunks not yet in the receiver's buffer
  bool pollRequested = false;
  bool busy = false;  // the thread is working on chunks it took
  bool stopping = false;
  std::condition_variable idle;
  std::atomic<qint64> received{0};
  std::thread thread;  // last: starts once everything above exists
};
