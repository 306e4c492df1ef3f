// The decoder service fed as the capture feeds it: 1,024-sample chunks with a
// poll after each. Its buffer limit of 600 seconds, and decoding on both
// sides of the clear however long the first chunk after it is.

#include <gtest/gtest.h>

#include <QList>
#include <QObject>

#include <span>
#include <string>
#include <vector>

#include "app/varq_decoder.h"
#include "tests/codec/decoder_audio.h"
#include "varq_codec/rvarq_sub.h"

namespace {

struct Emitted {
    QString text;
    float frequencyHz;
};

class DecoderHarness
{
public:
    DecoderHarness()
    {
        varq::reset_decoder_state();
        QObject::connect(&decoder, &VarqDecoder::messageDecoded,
                         [this](const QString &text, float hz) { emitted.push_back({text, hz}); });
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

TEST(VarqDecoder, EmitsCompletedMessagesWithTheirFrequency)
{
    DecoderHarness h;
    h.feed(messageAudio("CQ 0A1BC CQ JO22", 1620.0f, 7.0, 1));
    ASSERT_EQ(h.emitted.size(), 1u);
    EXPECT_EQ(h.emitted[0].text, QStringLiteral("CQ 0A1BC CQ JO22"));
    EXPECT_NEAR(h.emitted[0].frequencyHz, 1620.0f, 1.0f);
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

TEST(VarqDecoder, MessageAcrossTheClearComesOutWholeOnceAtItsTime)
{
    // Silence up to a few seconds before each message, then noise: the
    // buffer clears at 600 s (and again at 1,200 s) while the message is on
    // the air. Each must come out whole, once, with its own start time.
    struct Case {
        const char *text;
        double start;  // s from the first sample
        float hz;
    };
    const Case cases[] = {
        {"HELLO WORLD THIS IS A TEST MESSAGE", 590.0, 1500.0f},  // 590 to 603 s
        {"CQ 0K1ABC FN42", 598.5, 1420.0f},
        {"TU 73 DE 0W1AW", 596.0, 1650.0f},
        {"599 599 TNX FER QSO 73", 1197.5, 1500.0f},
    };
    std::uint32_t seed = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        varq::reset_decoder_state();
        const double quietUntil = c.start - 5.0;
        const auto quiet = static_cast<std::size_t>(quietUntil * decoder_audio::kRate);
        decoder_audio::Audio audio(static_cast<std::size_t>(20.0 * decoder_audio::kRate));
        audio.add_message(c.text, 5.0, c.hz, -10.0f);
        audio.add_noise(seed++);
        std::vector<std::int16_t> samples(quiet, 0);
        const std::vector<std::int16_t> heard = audio.samples();
        samples.insert(samples.end(), heard.begin(), heard.end());

        ReceivePath path;
        std::vector<ReceivedMessage> got;
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
            path.addSamples(std::span(samples).subspan(at, n));
            for (ReceivedMessage &m : path.poll())
                got.push_back(std::move(m));
        }
        EXPECT_GT(path.clearedSamples(), 0);
        ASSERT_EQ(got.size(), 1u) << (got.empty() ? std::string("nothing") : got[0].text);
        EXPECT_EQ(got[0].text, c.text);
        EXPECT_NEAR(got[0].timeSeconds, c.start, 0.05);
        EXPECT_NEAR(got[0].frequencyHz, c.hz, 3.0f);
    }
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
