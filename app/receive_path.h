#pragma once
// The receive path shared by the program's decoder service and the
// command-line tool: the growing buffer of received 12 kHz samples, one
// decoder schedule run over it per poll, and the fetch loop that turns the
// result queue into finished messages. Plain C++, no Qt, so that `varq decode`
// runs exactly the code the window runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A message the receive path finished.
struct ReceivedMessage {
    std::string text;        ///< Latin-1, cleaned, without leading and trailing white space
    float frequencyHz = 0;   ///< Hz, tone 0 of the message's latest frame
    double timeSeconds = 0;  ///< s, start of the first frame, counted from the first sample
                             ///< ever added (clears of the buffer included)
};

class ReceivePath
{
public:
    static constexpr std::size_t kBufferLimit = 7'200'000;  // samples: 600 s at 12 kHz
    static constexpr int kSampleRate = 12000;               // Hz
    static constexpr int kSamplesPerSymbol = 384;           // sub-mode of the transmitter
    static constexpr int kLowestHz = 200;                   // lower limit of the wide search bands
    static constexpr int kHighestHz = 2800;                 // upper limit of the wide search bands
    static constexpr float kCentreHz = 1500.0f;             // narrow band: the transmitter's tone base
    static constexpr float kCentreHalfWidthHz = 20.0f;      // narrow band half-width

    // Appends a chunk. When the buffer is not empty and the chunk would take
    // it past the limit, the buffer is cleared first; a chunk that arrives at
    // an empty buffer is kept whole, whatever its size.
    void addSamples(std::span<const int16_t> chunk);

    // Decodes every analysis window completed since the last poll and returns
    // the messages finished by it, oldest first. Unfinished messages and
    // empty texts are dropped.
    std::vector<ReceivedMessage> poll();

    // Frees the decoder's cached transform slots and search tables; the
    // next decode prepares them again.
    static void releaseTransforms();

    std::size_t bufferSize() const { return buffer.size(); }
    // Samples received before the current buffer began (removed by clears).
    std::int64_t clearedSamples() const { return cleared; }

private:
    std::vector<int16_t> buffer;
    std::int64_t cleared = 0;
};
