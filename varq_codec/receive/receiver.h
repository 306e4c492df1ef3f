#pragma once
// The receiver: the one owner of the decoder's process-wide state. It keeps
// the growing buffer of received 12 kHz samples, runs the decoder schedule
// over it on each poll and turns the result queue into finished messages.
// The program's decoder service, `varq decode`, the tests and the benchmarks
// all decode through it, so they run exactly the same code.
//
// The decoder's module objects (schedule, result queue, reassembly, run
// state, correlators, subtraction arrays, list decoder, FFT plans) exist once
// per process, so only one receiver may be alive at a time: constructing a
// second one stops the program. The receiver empties all of them when it is
// made and releases them, FFT plans included, when it goes.
//
// A receiver is used from one thread at a time; only `request_stop` may be
// called from another.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "varq_codec/common/varq_format.h"

namespace varq {

/// A message the receiver fetched.
struct ReceivedMessage {
  std::string text;            ///< Latin-1, cleaned, without leading and trailing white space
  float frequencyHz = 0;       ///< Hz, tone 0 of the message's latest frame
  double timeSeconds = 0;      ///< s, start of the first frame, counted from the first sample
                               ///< ever added (clears of the buffer included)
  float snrDb = 0;             ///< dB in 2500 Hz, mean over the message's frames
  bool complete = true;        ///< the message's last frame was decoded
  bool framesMissing = false;  ///< a frame inside the message was never received
  bool startLost = false;      ///< the message's first frames were heard but never decoded
};

class Receiver {
 public:
  static constexpr std::size_t kBufferLimit = 7'200'000;  // samples: 600 s at 12 kHz

  /// What a poll hands out: finished messages only (what the program shows),
  /// or every fetched result, messages that went stale unfinished included.
  enum class Results { finished, all };

  /// Claims the decoder's state and empties it; `samples_per_symbol` is one
  /// of the sub-modes the schedule accepts (the transmitter's by default).
  explicit Receiver(int samples_per_symbol = kInputSamplesPerSymbol);
  /// Empties every module object and releases the FFT plans, transform slots
  /// and the arrays they were made on.
  ~Receiver();
  Receiver(const Receiver &) = delete;
  Receiver &operator=(const Receiver &) = delete;

  /// Appends a chunk. When the buffer is not empty and the chunk would take
  /// it past the limit, the buffer is cleared first, all but the samples the
  /// decoder still needs to finish what it is in the middle of (about two
  /// frames after a poll; none before the first poll, nor when the kept part
  /// and the chunk would not fit); the decoder's times move with them, so a
  /// message across the clear comes out whole, once, at its own time. A
  /// chunk that arrives at an empty buffer is kept whole, whatever its size.
  void addSamples(std::span<const int16_t> chunk);
  /// True when `addSamples` of a chunk this long would clear the buffer. A
  /// caller that adds several chunks between polls polls before such a
  /// chunk: the windows at the end of the old buffer are decoded, and only
  /// the last two frames or so are carried over.
  bool wouldClear(std::size_t chunk_size) const;

  /// Decodes every analysis window completed since the last poll and returns
  /// the messages it fetched, oldest first; empty texts are dropped. After
  /// `request_stop` the poll ends at the next window boundary.
  std::vector<ReceivedMessage> poll(Results results = Results::finished);

  /// Asks a running or later poll to return before its next window; safe
  /// from any thread. The windows left undone stay scheduled.
  void request_stop() { stop_.store(true, std::memory_order_relaxed); }

  /// Back to the state of a new receiver (empty buffer, messages from id 1
  /// again); FFT plans and the arrays they were made on stay.
  void reset();

  std::size_t bufferSize() const { return buffer_.size(); }
  /// Samples received before the current buffer's first sample (removed by clears).
  std::int64_t clearedSamples() const { return cleared_; }

 private:
  void startAgain(std::size_t incoming);

  int samples_per_symbol_;
  std::vector<int16_t> buffer_;
  std::int64_t cleared_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace varq
