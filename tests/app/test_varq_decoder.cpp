// The decoder service fed as the capture feeds it: 1,024-sample chunks with a
// poll after each. Its buffer limit of 600 seconds, and decoding on both
// sides of the clear however long the first chunk after it is.

#include <gtest/gtest.h>

#include <QList>
#include <QObject>

#include <chrono>
#include <utility>
#include <vector>

#include "app/varq_decoder.h"
#include "tests/codec/decoder_audio.h"
#include "varq_codec/rvarq_sub.h"

namespace {

struct Emitted {
    QString text;
    float frequencyHz;
    ReceivedMessage message;
};

class DecoderHarness
{
public:
    DecoderHarness()
    {
        varq::reset_decoder_state();
        QObject::connect(&decoder, &VarqDecoder::messageDecoded,
                         [this](const ReceivedMessage &m) {
                             emitted.push_back({QString::fromLatin1(m.text), m.frequencyHz, m});
                         });
    }

    void feed(const std::vector<std::int16_t> &samples, std::size_t chunk = 1024)
    {
        for (std::size_t at = 0; at < samples.size(); at += chunk) {
            const std::size_t n = std::min(chunk, samples.size() - at);
            decoder.addSamples(QList<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                              samples.begin() + static_cast<std::ptrdiff_t>(at + n)));
            decoder.poll();
        }
    }

    VarqDecoder decoder;
    std::vector<Emitted> emitted;
};

std::vector<std::int16_t> messageAudio(const char *text, float hz, double seconds, std::uint32_t seed)
{
    decoder_audio::Audio audio(static_cast<std::size_t>(seconds * decoder_audio::kRate));
    audio.add_message(text, 0.7, hz, -10.0f);
    audio.add_noise(seed);
    return audio.samples();
}

TEST(VarqDecoder, EmitsCompletedMessagesWithTheirDetails)
{
    DecoderHarness h;
    const auto before = std::chrono::system_clock::now();
    h.feed(messageAudio("CQ 0A1BC CQ JO22", 1620.0f, 7.0, 1));
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(h.emitted.size(), 1u);
    const ReceivedMessage &m = h.emitted[0].message;
    EXPECT_EQ(h.emitted[0].text, QStringLiteral("CQ 0A1BC CQ JO22"));
    EXPECT_NEAR(m.frequencyHz, 1620.0f, 1.0f);
    EXPECT_NEAR(m.snrDb, -10.0f, 2.0f);
    EXPECT_FALSE(m.incomplete);
    // Fed faster than real time, so the stream seems to have begun up to 7 s
    // before the feeding ended; the message began 0.7 s into it.
    ASSERT_TRUE(m.utcStart.has_value());
    EXPECT_GE(*m.utcStart, before - std::chrono::milliseconds(6400));
    EXPECT_LE(*m.utcStart, after);
    EXPECT_TRUE(QMetaType::fromType<ReceivedMessage>().isRegistered());
}

// The wall-clock start of the stream from chunk arrivals (s after t0).
TEST(StreamClock, EarliestImpliedStartUnlessSamplesWereLost)
{
    using namespace std::chrono;
    const StreamClock::TimePoint t0{seconds(1'000'000)};
    struct Case {
        const char *name;
        std::vector<std::pair<double, std::int64_t>> chunks;  // arrival s, total samples
        double startSeconds;                                  // expected start, s after t0
    };
    const Case cases[]{
        {"steady", {{1.0, 12000}, {2.0, 24000}}, 0.0},
        {"late chunks keep the earliest start", {{1.0, 12000}, {2.3, 24000}, {3.05, 36000}}, 0.0},
        {"an earlier start replaces a late first chunk", {{1.4, 12000}, {2.1, 24000}}, 0.1},
        {"lost samples move the start", {{1.0, 12000}, {4.0, 24000}}, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamClock clock(12000);
        EXPECT_FALSE(clock.timeOf(0.0).has_value());
        for (const auto &[arrival, total] : c.chunks)
            clock.noteChunk(t0 + duration_cast<system_clock::duration>(duration<double>(arrival)),
                            total);
        const auto at = clock.timeOf(0.5);
        ASSERT_TRUE(at.has_value());
        EXPECT_NEAR(duration<double>(*at - t0).count(), c.startSeconds + 0.5, 1e-3);
    }
}

TEST(VarqDecoder, BufferLimitOfSixHundredSeconds)
{
    DecoderHarness h;
    const ReceivePath &path = h.decoder.receivePath();
    const std::vector<std::int16_t> limit(ReceivePath::kBufferLimit, 0);
    h.decoder.addSamples(QList<int16_t>(limit.begin(), limit.end()));
    EXPECT_EQ(path.bufferSize(), ReceivePath::kBufferLimit);  // exactly full is not cleared
    h.decoder.addSamples({});
    EXPECT_EQ(path.bufferSize(), ReceivePath::kBufferLimit);  // nor by an empty chunk
    h.decoder.addSamples({1, 2, 3});
    EXPECT_EQ(path.bufferSize(), 3u);                          // the next chunk clears it
    EXPECT_EQ(path.clearedSamples(), static_cast<std::int64_t>(ReceivePath::kBufferLimit));

    VarqDecoder fresh;
    const std::vector<std::int16_t> larger(ReceivePath::kBufferLimit + 10, 0);
    fresh.addSamples(QList<int16_t>(larger.begin(), larger.end()));
    EXPECT_EQ(fresh.receivePath().bufferSize(), larger.size());  // an empty buffer takes it whole
}

TEST(VarqDecoder, DecodesAfterTheBufferIsClearedWhateverTheChunkSize)
{
    // The first chunk ever polled is short; after the clear the chunks are
    // four times longer. The schedule must still start again at the new
    // buffer's first sample.
    DecoderHarness h;
    h.feed(messageAudio("QSL TU", 1400.0f, 5.0, 2));
    ASSERT_EQ(h.emitted.size(), 1u);

    const std::size_t used = h.decoder.receivePath().bufferSize();
    const std::vector<std::int16_t> silence(ReceivePath::kBufferLimit - used - 2048, 0);
    h.feed(silence, 48000);
    EXPECT_EQ(h.decoder.receivePath().clearedSamples(), 0);

    h.feed(messageAudio("CQ 0A1BC CQ", 1500.0f, 5.0, 3), 4096);
    EXPECT_GT(h.decoder.receivePath().clearedSamples(), 0);
    ASSERT_EQ(h.emitted.size(), 2u);
    EXPECT_EQ(h.emitted[1].text, QStringLiteral("CQ 0A1BC CQ"));
}

TEST(VarqDecoder, UnfinishedMessageIsNotEmitted)
{
    // Two frames of a three-frame message: reassembled, queued, never shown.
    const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22 73");
    std::vector<float> wave = decoder_audio::waveform(payloads, 1450.0f);
    wave.resize(static_cast<std::size_t>(2 * decoder_audio::frame_samples()));
    decoder_audio::Audio audio(wave.size() + 3 * decoder_audio::kRate);
    audio.add(wave, 6000, decoder_audio::amplitude_for_snr(-10.0f));
    audio.add_noise(4);
    DecoderHarness h;
    h.feed(audio.samples());
    h.feed(std::vector<std::int16_t>(20 * decoder_audio::kRate, 0));  // until it goes stale
    EXPECT_TRUE(h.emitted.empty());
}

} // namespace
