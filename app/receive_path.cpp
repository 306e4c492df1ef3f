/*
 * Collects received samples in one growing buffer, runs the decoder over the whole of it on each
 * poll, then empties the decoder's result queue into finished messages. A poll before any samples
 * have arrived returns nothing. Clearing the buffer adds its length to a running count, which
 * keeps message times counting on across clears.
 */
#include "app/receive_path.h"

#include <array>
#include <string_view>

#include "varq_codec/four2a.h"
#include "varq_codec/rvarq_sub.h"

namespace {

// White space as QString::trimmed sees it in Latin-1 text.
bool isLatin1Space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

std::string trimmedText(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isLatin1Space(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isLatin1Space(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace

void ReceivePath::addSamples(std::span<const int16_t> chunk)
{
    // Reaching the limit exactly does not clear: with 7,199,000 samples held, a chunk of 1,000
    // still fits and one of 1,001 clears.
    if (!buffer.empty() && buffer.size() + chunk.size() > kBufferLimit) {
        cleared += static_cast<std::int64_t>(buffer.size());
        buffer.clear();  // keeps its storage for the next ten minutes
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
}

void ReceivePath::releaseTransforms()
{
    varq::release_transform_slots();
}

std::vector<ReceivedMessage> ReceivePath::poll()
{
    std::vector<ReceivedMessage> finished;
    if (buffer.empty())
        return finished;

    varq::rvarq_sub(buffer, kSamplesPerSymbol, kLowestHz, kHighestHz, kCentreHz, kCentreHalfWidthHz);

    // Queue times count from the start of the current buffer, so the cleared samples are added
    // back: 7,200,000 of them put 600 s on top.
    const double bufferStart = static_cast<double>(cleared) / kSampleRate;
    std::array<varq::QueuedMessage, varq::kFetchBatch> slots;
    int fetched = 0;
    // A full batch may leave more in the queue, so fetching goes on until one comes back short.
    do {
        slots.fill(varq::QueuedMessage{});
        fetched = varq::rvarq_fetch(slots);
        for (int i = 0; i < fetched; ++i) {
            const varq::QueuedMessage &slot = slots[static_cast<std::size_t>(i)];
            if (slot.id <= 0 || !slot.complete)
                continue;  // a message that never completed is not shown
            std::string text = trimmedText(slot.text.view());
            if (text.empty())
                continue;
            finished.push_back(
                {std::move(text), slot.frequency, bufferStart + static_cast<double>(slot.first_time)});
        }
    } while (fetched == varq::kFetchBatch);
    return finished;
}
