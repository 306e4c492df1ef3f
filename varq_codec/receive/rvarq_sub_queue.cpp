// The result queue of the receiver: posting, fetching and text cleaning.

#include <algorithm>
#include <cstddef>

#include "varq_codec/receive/rvarq_sub.h"

namespace varq {

namespace {

// Holds decoded messages in one process-wide array between the decoder runs that post them and the
// poll that fetches them. Posting updates the live entry with the same id or appends behind the
// last one, making room first; fetching advances the read position and cleans the texts of the
// copies it hands out. Entries outside the live range may still hold old results.
constexpr std::string_view kMissedFrames = "~~~~~";  // marks frames that were never received
constexpr std::string_view kEllipsis = " ... ";      // what the reader sees instead

/// Makes room for one more entry after the last live one: the live entries
/// move to the front when the array's end is reached, and the array doubles
/// when every entry is live.
void make_room(ResultQueue &queue) {
  if (queue.read_position + queue.count < queue.capacity()) return;
  const auto live_begin = queue.entries.begin() + queue.read_position;
  const auto live_end = live_begin + queue.count;
  // With 60 entries, read_position 30 and count 30, the end is reached but the front half is free,
  // so the live entries slide to 0..29 and the rest is blanked. The ranges may overlap; copying
  // forwards works because the destination starts before the source.
  if (queue.count < queue.capacity()) {
    std::copy(live_begin, live_end, queue.entries.begin());
    std::fill(queue.entries.begin() + queue.count, queue.entries.end(), QueuedMessage{});
  } else {
    std::vector<QueuedMessage> grown(static_cast<std::size_t>(2 * queue.count));
    std::copy(live_begin, live_end, grown.begin());
    queue.entries = std::move(grown);
  }
  queue.read_position = 0;
}

}  // namespace

void ResultQueue::reset() {
  entries = {};
  read_position = 0;
  count = 0;
}

void ResultQueue::shift_times(float seconds) {
  for (int i = read_position; i < read_position + count; ++i)
    entries[static_cast<std::size_t>(i)].first_time -= seconds;
}

ResultQueue &result_queue() {
  static ResultQueue queue;
  return queue;
}

void queue_message(const QueuedMessage &message) {
  ResultQueue &queue = result_queue();
  for (int k = queue.read_position; k < queue.read_position + queue.count; ++k) {
    QueuedMessage &entry = queue.entries[static_cast<std::size_t>(k)];
    if (entry.id == message.id) {
      // Saved first because the assignment below replaces the whole entry.
      const float first_time = entry.first_time;
      entry = message;
      entry.first_time = first_time;
      return;
    }
  }
  // The first array is made here because make_room would double a count of zero and leave no slot
  // to write to.
  if (queue.entries.empty()) {
    queue.entries.resize(kQueueCapacity);
  } else {
    make_room(queue);
  }
  queue.entries[static_cast<std::size_t>(queue.read_position + queue.count)] = message;
  ++queue.count;
}

int rvarq_fetch(std::array<QueuedMessage, kFetchBatch> &batch) {
  batch.fill(QueuedMessage{});
  ResultQueue &queue = result_queue();
  const int fetched = std::min(queue.count, kFetchBatch);
  for (int i = 0; i < fetched; ++i) {
    const QueuedMessage &entry = queue.entries[static_cast<std::size_t>(queue.read_position + i)];
    batch[static_cast<std::size_t>(i)] = entry;
    batch[static_cast<std::size_t>(i)].text = clean_result_text(entry.text.view());
  }
  queue.read_position += fetched;
  queue.count -= fetched;
  if (queue.count == 0) {
    queue.read_position = 0;
    if (queue.capacity() > kQueueCapacity) {
      queue.entries = std::vector<QueuedMessage>(kQueueCapacity);
    }
  }
  return fetched;
}

MessageField clean_result_text(std::string_view source) {
  MessageField text(source);
  const std::size_t run = kMissedFrames.size();
  std::size_t length = text.length();
  if (length >= run) {
    // Ten "~" in a row become two ellipses: the match at 0 is overwritten, 1 to 4 then no longer
    // match, and 5 does. Of seven, the last two are left for the blanking below.
    for (std::size_t p = 0; p + run <= length; ++p) {
      if (text.view().substr(p, run) == kMissedFrames) {
        std::copy(kEllipsis.begin(), kEllipsis.end(), text.data() + p);
      }
    }
  }
  length = text.length();
  std::replace(text.data(), text.data() + length, '~', ' ');
  if (text[0] == ' ') {
    std::copy(text.data() + 1, text.data() + MessageField::width(), text.data());
    // The shift leaves the last column's old character in place, so it would otherwise appear
    // twice.
    text[MessageField::width() - 1] = ' ';
  }
  return text;
}

}  // namespace varq
