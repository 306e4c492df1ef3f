// The decoder service fed as the capture feeds it: 1,024-sample chunks with a
// poll after each, decoded on the service's own thread and delivered back on
// this one. Decoding on both sides of the 600-second clear however long the
// first chunk after it is, the same messages however the chunks are batched
// between polls, and a prompt stop that delivers nothing afterwards.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

#include "app/varq_decoder.h"
#include "tests/codec/decoder_audio.h"

namespace {

// Queued deliveries need an application object on this thread.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_varq_decoder";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

struct Emitted {
    QString text;
    float frequencyHz;
    friend bool operator==(const Emitted &, const Emitted &) = default;
};

class DecoderHarness
{
public:
    DecoderHarness()
    {
        ensureApplication();
        QObject::connect(decoder.get(), &VarqDecoder::messageDecoded, &context,
                         [this](const QString &text, float hz) { emitted.push_back({text, hz}); });
    }

    // Hands the samples over in chunks; with `pollEach` false the decoder is
    // polled only after the last one, as a busy machine would catch up.
    void feed(const std::vector<std::int16_t> &samples, std::size_t chunk = 1024,
              bool pollEach = true)
    {
        for (std::size_t at = 0; at < samples.size(); at += chunk) {
            const std::size_t n = std::min(chunk, samples.size() - at);
            decoder->addSamples(QList<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                               samples.begin() + static_cast<std::ptrdiff_t>(at + n)));
            if (pollEach)
                decoder->poll();
        }
        decoder->poll();
        decoder->waitUntilIdle();
        QCoreApplication::processEvents();
    }

    QObject context;
    std::unique_ptr<VarqDecoder> decoder = std::make_unique<VarqDecoder>();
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
    EXPECT_EQ(h.decoder->samplesReceived(), 7 * decoder_audio::kRate);
}

// The first chunk ever polled is short; after the clear the chunks are four
// times longer. The schedule must still start again at the new buffer's first
// sample. Handing all chunks over before a single poll must find the same: the
// decoder thread polls before the chunk that clears, so the message at the
// end of the old buffer is not lost with it.
TEST(VarqDecoder, DecodesOnBothSidesOfTheClearHoweverChunksAreBatched)
{
    const std::vector<std::int16_t> first = messageAudio("QSL TU", 1400.0f, 5.0, 2);
    const std::vector<std::int16_t> last = messageAudio("CQ 0A1BC CQ JO22", 1450.0f, 7.0, 5);
    const std::vector<std::int16_t> after = messageAudio("CQ 0A1BC CQ", 1500.0f, 5.0, 3);
    // Silence up to just before the limit, the last message ending 2,048
    // samples short of it, then the message after the clear.
    const std::vector<std::int16_t> silence(varq::Receiver::kBufferLimit - first.size() -
                                                last.size() - 2048,
                                            0);
    std::vector<Emitted> expected = {{QStringLiteral("QSL TU"), 1400.0f},
                                     {QStringLiteral("CQ 0A1BC CQ JO22"), 1450.0f},
                                     {QStringLiteral("CQ 0A1BC CQ"), 1500.0f}};

    for (const bool pollEach : {true, false}) {
        SCOPED_TRACE(pollEach ? "a poll after every chunk" : "one poll at the end");
        DecoderHarness h;
        h.feed(first);
        h.feed(silence, 48000);
        h.feed(last, 48000, pollEach);
        h.feed(after, 4096, pollEach);
        ASSERT_EQ(h.emitted.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(h.emitted[i].text, expected[i].text);
            EXPECT_NEAR(h.emitted[i].frequencyHz, expected[i].frequencyHz, 1.0f);
        }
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

// A minute of a band with messages on it, handed over at once, is many
// decoder windows of work; destroying the service stops it at the next window
// and nothing it decoded arrives afterwards.
TEST(VarqDecoder, DestroyedDuringALongRunStopsPromptlyAndDeliversNothing)
{
    decoder_audio::Audio audio(60 * decoder_audio::kRate);
    for (int i = 0; i < 10; ++i)
        audio.add_message("CQ 0A1BC CQ JO22", 0.5 + 5.5 * i, 1300.0f + 40.0f * static_cast<float>(i),
                          -8.0f);
    audio.add_noise(6);
    const std::vector<std::int16_t> samples = audio.samples();

    DecoderHarness h;
    h.feed(std::vector<std::int16_t>(1024, 0));  // the first poll only arms the schedule
    h.decoder->addSamples(QList<int16_t>(samples.begin(), samples.end()));
    h.decoder->poll();
    QElapsedTimer clock;
    clock.start();
    h.decoder.reset();
    const qint64 stoppedMs = clock.elapsed();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.emitted.empty());
    // One window with its look-backs is a fraction of a second even under
    // the sanitizers; the whole minute would take many seconds.
    EXPECT_LT(stoppedMs, 3000);
}

} // namespace
