#pragma once
// The receiver's driver module: the queue of decoded results, and the schedule
// of decoder runs over the receive buffer.
//
// Decoded messages do not come back from a decoder run. The message
// reassembly posts every new or grown message into the result queue; the
// decoder service drains it after each run, 30 results at a time. A message
// that gains frames while still queued occupies one entry, updated in place.
// Everything here runs on the decoder's thread and is not locked.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "varq_codec/common/text_field.h"
#include "varq_codec/common/varq_format.h"

namespace varq {

// ============================================================================
// Result queue
// ============================================================================

inline constexpr int kFetchBatch = 30;     // results handed out per fetch
inline constexpr int kQueueCapacity = 30;  // entries when created, and after draining a grown queue

/// One entry of the result queue, and one slot of a fetch.
struct QueuedMessage {
  std::int64_t id = 0;      ///< message id (from 1); 0 marks an empty entry
  float frequency = 0.0f;   ///< Hz, audio frequency of the message's latest frame
  float first_time = 0.0f;  ///< s from the start of the receive buffer, start of the first frame
  MessageField text;        ///< message text, blank-padded (cleaned in fetched slots)
  bool complete = false;    ///< the message's final frame was decoded
  float snr = 0.0f;         ///< dB in 2500 Hz, mean over the frames received
  bool frames_missing = false;  ///< a frame inside the message was never received
  bool start_lost = false;      ///< the message's first frames were heard but never decoded

  friend bool operator==(const QueuedMessage &, const QueuedMessage &) = default;
};

/// The queue: a growable array whose live entries run from `read_position`
/// for `count` entries, oldest first. Entries move only when the end of the
/// array is reached; the array grows (doubling) only when it is full.
struct ResultQueue {
  std::vector<QueuedMessage> entries;  ///< empty until the first post
  int read_position = 0;               ///< 0-based index of the oldest live entry
  int count = 0;                       ///< number of live entries

  int capacity() const { return static_cast<int>(entries.size()); }
  /// Back to "never created": no array, nothing live.
  void reset();
  /// Moves the first times of the live entries `seconds` earlier: the
  /// receive buffer lost that much from its front.
  void shift_times(float seconds);
};

/// The process-wide result queue.
ResultQueue &result_queue();

/// Adds a message, or updates the live entry with the same id: everything
/// but its first time and its place changes.
void queue_message(const QueuedMessage &message);

/// Clears all 30 slots, then moves up to 30 of the oldest live entries into
/// them, texts cleaned by `clean_result_text`. Returns how many (0..30).
/// A queue drained empty goes back to 30 entries if it had grown.
int rvarq_fetch(std::array<QueuedMessage, kFetchBatch> &batch);

/// Tidies a message text on its way out: copied into 80 columns (cut or
/// blank-padded); each run of five "~" (frames never received) becomes
/// " ... "; every other "~" (a blank of raw characters, the "599 " mark)
/// becomes a blank; one leading blank is removed.
MessageField clean_result_text(std::string_view source);

struct SearchParameters;  // varq_mdecode.h

// ============================================================================
// Decode schedule
// ============================================================================
//
// The decoder's entry from the application: handed the whole receive buffer
// on every poll, it decodes each analysis window that has become complete
// since the previous call. A window is one frame and a quarter long and
// windows start a quarter frame apart, so every frame lies whole inside at
// least one window. After each window that accepted frames the scheduler
// runs the decoder again from one, two and three quarter frames earlier with
// all of them removed (look-back), so that signals hidden under strong frames
// are found; the frames already known to start in those windows are removed
// too rather than decoded again.

inline constexpr std::int64_t kInitialRestartCount =
    9'999'999;  // samples, before the first restart
inline constexpr std::int64_t kFirstWindowIndex =
    1;                                    // 1-based start of the first window after a restart
inline constexpr int kLookBackSteps = 3;  // quarter frames looked back from each window

/// The sub-modes the scheduler accepts, in samples per symbol at 12 kHz.
constexpr bool supported_samples_per_symbol(int nsps) {
  return nsps == 240 || nsps == 320 || nsps == 384 || nsps == 480;
}
/// Samples at 12 kHz between window starts: a quarter frame, rounded down.
constexpr int window_hop(int nsps) { return kFrameSymbols * nsps / 4; }
/// Samples at 12 kHz of one analysis window: a frame and a hop.
constexpr int window_length(int nsps) { return kFrameSymbols * nsps + window_hop(nsps); }

/// Where the schedule stands in the receive buffer.
struct DecodeSchedule {
  std::int64_t restart_count = kInitialRestartCount;  ///< sample count seen at the last restart
  std::int64_t next_start = 1;      ///< 1-based buffer index of the next window to decode
  bool armed = false;               ///< restarted at least once
  std::int64_t previous_count = 0;  ///< sample count of the previous call

  /// Back to the state at program start: the next call restarts.
  void reset() { *this = DecodeSchedule{}; }
};

/// The process-wide schedule.
DecodeSchedule &decode_schedule();

/// Decodes every window of `samples` (the whole receive buffer, 16-bit at
/// 12 kHz) that became complete since the previous call; results reach the
/// result queue. The search parameters go unchanged to every run. A call with
/// an unsupported `nsps` changes nothing. The schedule restarts (decoding
/// nothing, emptying the messages in progress) on its first call, when the
/// count is not greater than at the last restart, and whenever the count is
/// smaller than at the previous call: the buffer was cleared. When `stop` is
/// given and becomes true, the call returns before its next window; the
/// windows left undone stay scheduled.
void rvarq_sub(std::span<const std::int16_t> samples, int nsps, int lowest_hz, int highest_hz,
               float centre_hz, float half_width_hz, const std::atomic<bool> *stop = nullptr);

/// How many samples at the end of a receive buffer of `count` samples the
/// schedule still needs: from the earliest window a look-back may run again
/// to the end. 0 before the schedule has started (nothing to carry on).
std::int64_t samples_still_needed(std::int64_t count, int nsps);

/// The receive buffer lost its first `removed` samples and the rest moved to
/// its front, as when a full buffer keeps only what samples_still_needed
/// asked for. Shifts the schedule and every time the decoder holds (messages
/// in progress, frames already used, known frames, queued results), so that
/// decoding carries on across the cut as if nothing had been removed: a
/// message in flight comes out whole, once, at its own time.
void rebase_decoder(std::int64_t removed);

/// Decodes the window of `window_length` samples at 1-based `window_start`,
/// then looks back from each frame it accepted.
void decode_window(std::span<const std::int16_t> samples, std::int64_t window_start,
                   std::int64_t first_window_index, int window_length, int nsps,
                   const SearchParameters &search);

/// Empties every receive-side state object, as at program start: schedule,
/// result queue (ids from 1 again), messages in progress, run state,
/// candidate records, correlators, subtraction arrays, list decoder and
/// profile. FFT plans and the arrays they were made on stay allocated.
void reset_decoder_state();

/// As reset_decoder_state, and releases what it keeps: every FFT plan (the
/// four2a table and the transform slots), the arrays they were made on and
/// every other table, so the next decode builds them all afresh.
void release_decoder_state();

}  // namespace varq
