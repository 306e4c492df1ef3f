// The decoder service fed as the capture feeds it: 1,024-sample chunks with a
// poll after each, decoded on the service's own thread and delivered back on
// this one. The details each message comes with (its wall-clock start taken
// from when its chunks arrived), decoding on both sides of the 600-second
// clear however long the first chunk after it is, the same messages however
// the chunks are batched between polls, and a prompt stop that delivers
// nothing afterwards.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/receive/varq_decoder.h"
#include "tests/codec/decoder_audio.h"

namespace {

// Queued deliveries need an application object on this thread.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_varq_decoder";
  static char *argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

struct Emitted {
  QString text;
  float frequencyHz;
  ReceivedMessage message;
};

class DecoderHarness {
 public:
  DecoderHarness() {
    ensureApplication();
    QObject::connect(decoder.get(), &VarqDecoder::messageDecoded, &context,
                     [this](const ReceivedMessage &m) {
                       emitted.push_back({QString::fromLatin1(m.text), m.frequencyHz, m});
                     });
  }

  // Hands the samples over in chunks; with `pollEach` false the decoder is
  // polled only after the last one, as a busy machine would catch up.
  void feed(const std::vector<std::int16_t> &samples, std::size_t chunk = 1024,
            bool pollEach = true) {
    handOver(samples, chunk, pollEach);
    decoder->poll();
    decoder->waitUntilIdle();
    QCoreApplication::processEvents();
  }

  // Hands the samples over without waiting for the decoder, noting when the
  // first and the last chunk went.
  void handOver(const std::vector<std::int16_t> &samples, std::size_t chunk = 1024,
                bool pollEach = false) {
    firstHandedOver = std::chrono::system_clock::now();
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
      const std::size_t n = std::min(chunk, samples.size() - at);
      decoder->addSamples(QList<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                         samples.begin() + static_cast<std::ptrdiff_t>(at + n)));
      if (pollEach) decoder->poll();
    }
    lastHandedOver = std::chrono::system_clock::now();
  }

  // A loaded machine can stall the feeding thread between two chunks, and a
  // stall of over a second reads as lost samples: the stream's start moves
  // later, up to where the last chunk puts it. So a message's wall-clock
  // start lies between what the first and the last chunk of the latest
  // feeding imply, `before` seconds before the stream's end.
  void expectStartImpliedByTheFeeding(const ReceivedMessage &m, double before) const {
    using namespace std::chrono;
    ASSERT_TRUE(m.utcStart.has_value());
    const double afterFirst = duration<double>(*m.utcStart - firstHandedOver).count();
    const double afterLast = duration<double>(*m.utcStart - lastHandedOver).count();
    constexpr double kTolerance = 0.5;  // s: the message's own time and clock reading
    EXPECT_GE(afterFirst, -before - kTolerance);
    EXPECT_LE(afterLast, -before + kTolerance);
  }

  std::chrono::system_clock::time_point firstHandedOver;
  std::chrono::system_clock::time_point lastHandedOver;
  QObject context;
  std::unique_ptr<VarqDecoder> decoder = std::make_unique<VarqDecoder>();
  std::vector<Emitted> emitted;
};

std::vector<std::int16_t> messageAudio(const char *text, float hz, double seconds,
                                       std::uint32_t seed) {
  decoder_audio::Audio audio(static_cast<std::size_t>(seconds * decoder_audio::kRate));
  audio.add_message(text, 0.7, hz, -10.0f);
  audio.add_noise(seed);
  return audio.samples();
}

TEST(VarqDecoder, EmitsCompletedMessagesWithTheirDetails) {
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
  EXPECT_FALSE(m.startLost);
  // The stations it names, for the stations heard.
  EXPECT_EQ(m.callsigns, std::vector<std::string>{"0A1BC"});
  EXPECT_EQ(m.locator, "JO22");
  EXPECT_EQ(h.decoder->samplesReceived(), 7 * decoder_audio::kRate);
  // Fed faster than real time, so the stream seems to have begun up to 7 s
  // before the feeding ended; the message began 0.7 s into it.
  ASSERT_TRUE(m.utcStart.has_value());
  EXPECT_GE(*m.utcStart, before - std::chrono::milliseconds(6400));
  EXPECT_LE(*m.utcStart, after);
  EXPECT_TRUE(QMetaType::fromType<ReceivedMessage>().isRegistered());
}

// The decoder thread may get to a chunk long after it arrived; the message's
// wall-clock start still follows the arrival, not the decoding.
TEST(VarqDecoder, WallClockStartFollowsTheChunksArrivalNotTheirDecoding) {
  using namespace std::chrono;
  const std::vector<std::int16_t> samples = messageAudio("CQ 0A1BC CQ JO22", 1620.0f, 7.0, 1);
  DecoderHarness h;
  h.handOver(samples);
  std::this_thread::sleep_for(milliseconds(1500));  // the decoder has not been asked yet
  h.decoder->poll();
  h.decoder->waitUntilIdle();
  QCoreApplication::processEvents();
  ASSERT_EQ(h.emitted.size(), 1u);
  // The stream ends when the last chunk arrived; the message began 6.3 s before.
  h.expectStartImpliedByTheFeeding(h.emitted[0].message, 6.3);
}

// The wall-clock start of the stream from chunk arrivals (s after t0).
TEST(StreamClock, EarliestImpliedStartUnlessSamplesWereLost) {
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
      clock.noteChunk(t0 + duration_cast<system_clock::duration>(duration<double>(arrival)), total);
    const auto at = clock.timeOf(0.5);
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(duration<double>(*at - t0).count(), c.startSeconds + 0.5, 1e-3);
  }
}

// The first chunk ever polled is short; after the clear the chunks are four
// times longer. The schedule must still start again at the new buffer's first
// sample. Handing all chunks over before a single poll must find the same: the
// decoder thread polls before the chunk that clears, so the message at the
// end of the old buffer is not lost with it.
TEST(VarqDecoder, DecodesOnBothSidesOfTheClearHoweverChunksAreBatched) {
  const std::vector<std::int16_t> first = messageAudio("QSL TU", 1400.0f, 5.0, 2);
  const std::vector<std::int16_t> last = messageAudio("CQ 0A1BC CQ JO22", 1450.0f, 7.0, 5);
  const std::vector<std::int16_t> after = messageAudio("CQ 0A1BC CQ", 1500.0f, 5.0, 3);
  // Silence up to just before the limit, the last message ending 2,048
  // samples short of it, then the message after the clear.
  const std::vector<std::int16_t> silence(
      varq::Receiver::kBufferLimit - first.size() - last.size() - 2048, 0);
  struct Expected {
    QString text;
    float frequencyHz;
  };
  const std::vector<Expected> expected = {{QStringLiteral("QSL TU"), 1400.0f},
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

// A message on the air when the buffer clears, polled after every chunk and
// caught up in one batch: it comes out whole, once, its time counted from the
// first sample ever captured and its wall-clock start from the stream's.
TEST(VarqDecoder, MessageAcrossTheClearKeepsItsTimes) {
  constexpr double kStart = 598.5;  // s from the first sample; the clear is at 600 s
  decoder_audio::Audio audio(static_cast<std::size_t>(20.0 * decoder_audio::kRate));
  audio.add_message("CQ 0K1ABC FN42", 5.0, 1420.0f, -10.0f);
  audio.add_noise(31);
  const std::vector<std::int16_t> heard = audio.samples();
  const std::vector<std::int16_t> quiet(
      static_cast<std::size_t>((kStart - 5.0) * decoder_audio::kRate), 0);
  const double totalSeconds =
      static_cast<double>(quiet.size() + heard.size()) / decoder_audio::kRate;

  for (const bool pollEach : {true, false}) {
    SCOPED_TRACE(pollEach ? "a poll after every chunk" : "one poll at the end");
    DecoderHarness h;
    h.feed(quiet, 48000);
    h.feed(heard, 1024, pollEach);
    ASSERT_EQ(h.emitted.size(), 1u);
    const ReceivedMessage &m = h.emitted[0].message;
    EXPECT_EQ(h.emitted[0].text, QStringLiteral("CQ 0K1ABC FN42"));
    EXPECT_NEAR(m.timeSeconds, kStart, 0.05);
    // Fed faster than real time, the stream seems to end when its last
    // chunk arrived, so the message began the rest of the stream before.
    h.expectStartImpliedByTheFeeding(m, totalSeconds - kStart);
  }
}

TEST(VarqDecoder, MessageWhoseStartWasLostIsEmittedMarked) {
  DecoderHarness h;
  h.feed(decoder_audio::first_payload_lost(14));
  ASSERT_EQ(h.emitted.size(), 1u);
  EXPECT_EQ(h.emitted[0].text, QStringLiteral("XYZ IO91"));
  EXPECT_TRUE(h.emitted[0].message.startLost);
  EXPECT_FALSE(h.emitted[0].message.incomplete);
}

TEST(VarqDecoder, UnfinishedMessageIsNotEmitted) {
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
TEST(VarqDecoder, DestroyedDuringALongRunStopsPromptlyAndDeliversNothing) {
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

}  // namespace
