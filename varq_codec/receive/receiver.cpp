#include "varq_codec/receive/receiver.h"

#include <array>
#include <string_view>

#include "varq_codec/common/fatal.h"
#include "varq_codec/receive/rvarq_sub.h"

namespace varq {

namespace {

// Set while a receiver owns the decoder's module objects.
constinit std::atomic<bool> state_claimed{false};

// White space as Qt's trimming sees it in Latin-1 text.
bool is_latin1_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

std::string trimmed_text(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_latin1_space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && is_latin1_space(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

Receiver::Receiver(int samples_per_symbol) : samples_per_symbol_(samples_per_symbol) {
  if (state_claimed.exchange(true))
    fatal(
        "A second Varq receiver was created while one is alive; the decoder's state belongs to "
        "one receiver at a time.");
  reset_decoder_state();
}

Receiver::~Receiver() {
  release_decoder_state();
  state_claimed.store(false);
}

void Receiver::reset() {
  reset_decoder_state();
  buffer_.clear();
  cleared_ = 0;
  stop_.store(false, std::memory_order_relaxed);
}

bool Receiver::wouldClear(std::size_t chunk_size) const {
  return !buffer_.empty() && buffer_.size() + chunk_size > kBufferLimit;
}

void Receiver::addSamples(std::span<const int16_t> chunk) {
  if (wouldClear(chunk.size())) startAgain(chunk.size());
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
}

// The decoder's times count from the buffer's first sample and the messages'
// from the first sample ever added: what leaves the front goes into cleared_,
// and rebase_decoder moves the decoder's times back by as much, so the sum
// stays the same for every sample kept.
void Receiver::startAgain(std::size_t incoming) {
  const auto size = static_cast<std::int64_t>(buffer_.size());
  std::int64_t keep = samples_still_needed(size, samples_per_symbol_);
  if (keep + static_cast<std::int64_t>(incoming) > static_cast<std::int64_t>(kBufferLimit))
    keep = 0;  // the schedule is too far behind to carry on: it starts again
  const std::int64_t removed = size - keep;
  // erase keeps the storage for the next ten minutes
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(removed));
  cleared_ += removed;
  if (keep > 0) rebase_decoder(removed);
}

std::vector<ReceivedMessage> Receiver::poll(Results results) {
  std::vector<ReceivedMessage> fetched_messages;
  if (buffer_.empty()) return fetched_messages;

  rvarq_sub(buffer_, samples_per_symbol_, kSearchLimitLowHz, kSearchLimitHighHz, kBaseFrequencyHz,
            kNarrowHalfWidthHz, &stop_);

  const double buffer_start = static_cast<double>(cleared_) / kInputRate;
  std::array<QueuedMessage, kFetchBatch> slots;
  int fetched = 0;
  do {
    slots.fill(QueuedMessage{});
    fetched = rvarq_fetch(slots);
    for (int i = 0; i < fetched; ++i) {
      const QueuedMessage &slot = slots[static_cast<std::size_t>(i)];
      if (slot.id <= 0) continue;
      if (!slot.complete && results == Results::finished)
        continue;  // a message that never completed is not shown
      std::string text = trimmed_text(slot.text.view());
      if (text.empty()) continue;
      fetched_messages.push_back({std::move(text), slot.frequency,
                                  buffer_start + static_cast<double>(slot.first_time), slot.snr,
                                  slot.complete, slot.frames_missing, slot.start_lost});
    }
  } while (fetched == kFetchBatch);
  return fetched_messages;
}

}  // namespace varq
