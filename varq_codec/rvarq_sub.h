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
#include <cstdint>
#include <string_view>
#include <vector>

#include "varq_codec/text_field.h"

namespace varq {

// ============================================================================
// Result queue
// ============================================================================

inline constexpr int kFetchBatch = 30;     // results handed out per fetch
inline constexpr int kQueueCapacity = 30;  // entries when created, and after draining a grown queue

/// One entry of the result queue, and one slot of a fetch.
struct QueuedMessage {
  std::int64_t id = 0;       ///< message id (from 1); 0 marks an empty entry
  float frequency = 0.0f;    ///< Hz, audio frequency of the message's latest frame
  float first_time = 0.0f;   ///< s from the start of the receive buffer, start of the first frame
  MessageField text;         ///< message text, blank-padded (cleaned in fetched slots)
  bool complete = false;     ///< the message's final frame was decoded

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
};

/// The process-wide result queue.
ResultQueue &result_queue();

/// Adds a message, or updates the live entry with the same id: its frequency,
/// text and complete flag change, its first time and its place stay.
void queue_message(std::int64_t id, float frequency, float first_time, const MessageField &text,
                   bool complete);

/// Clears all 30 slots, then moves up to 30 of the oldest live entries into
/// them, texts cleaned by `clean_result_text`. Returns how many (0..30).
/// A queue drained empty goes back to 30 entries if it had grown.
int rvarq_fetch(std::array<QueuedMessage, kFetchBatch> &slots);

/// Tidies a message text on its way out: copied into 80 columns (cut or
/// blank-padded); each run of five "~" (frames never received) becomes
/// " ... "; every other "~" (a blank of raw characters, the "599 " mark)
/// becomes a blank; one leading blank is removed.
MessageField clean_result_text(std::string_view source);

}  // namespace varq
