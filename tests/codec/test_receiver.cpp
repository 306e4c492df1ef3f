// The receiver: its buffer limit of 600 seconds, a message across the clear
// coming out whole at its own time, one live receiver at a time,
// everything released when it goes, a stop request between windows, and
// transmit audio built on one thread while it decodes a busy band on another
// (run under ThreadSanitizer by the test command).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/codec/decoder_audio.h"
#include "varq_codec/common/four2a.h"
#include "varq_codec/receive/receiver.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::Receiver;

TEST(Receiver, BufferLimitOfSixHundredSeconds) {
  {
    Receiver receiver;
    const std::vector<std::int16_t> limit(Receiver::kBufferLimit, 0);
    receiver.addSamples(limit);
    EXPECT_EQ(receiver.bufferSize(), Receiver::kBufferLimit);  // exactly full is not cleared
    EXPECT_FALSE(receiver.wouldClear(0));
    receiver.addSamples({});
    EXPECT_EQ(receiver.bufferSize(), Receiver::kBufferLimit);  // nor by an empty chunk
    EXPECT_TRUE(receiver.wouldClear(3));
    const std::vector<std::int16_t> three{1, 2, 3};
    receiver.addSamples(three);
    EXPECT_EQ(receiver.bufferSize(), 3u);  // the next chunk clears it
    EXPECT_EQ(receiver.clearedSamples(), static_cast<std::int64_t>(Receiver::kBufferLimit));
  }
  Receiver fresh;
  const std::vector<std::int16_t> larger(Receiver::kBufferLimit + 10, 0);
  EXPECT_FALSE(fresh.wouldClear(larger.size()));
  fresh.addSamples(larger);
  EXPECT_EQ(fresh.bufferSize(), larger.size());  // an empty buffer takes it whole
}

// Silence up to a few seconds before each message, then noise: the buffer
// clears at 600 s (and again at 1,200 s) while the message is on the air.
// Each must come out whole, once, with its own start time and frequency.
TEST(Receiver, MessageAcrossTheClearComesOutWholeOnceAtItsTime) {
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
    const auto quiet = static_cast<std::size_t>((c.start - 5.0) * decoder_audio::kRate);
    decoder_audio::Audio audio(static_cast<std::size_t>(20.0 * decoder_audio::kRate));
    audio.add_message(c.text, 5.0, c.hz, -10.0f);
    audio.add_noise(seed++);
    std::vector<std::int16_t> samples(quiet, 0);
    const std::vector<std::int16_t> heard = audio.samples();
    samples.insert(samples.end(), heard.begin(), heard.end());

    Receiver receiver;
    std::vector<varq::ReceivedMessage> got;
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
      receiver.addSamples(std::span(samples).subspan(at, n));
      for (varq::ReceivedMessage &m : receiver.poll()) got.push_back(std::move(m));
    }
    EXPECT_GT(receiver.clearedSamples(), 0);
    ASSERT_EQ(got.size(), 1u) << (got.empty() ? std::string("nothing") : got[0].text);
    EXPECT_EQ(got[0].text, c.text);
    EXPECT_NEAR(got[0].timeSeconds, c.start, 0.05);
    EXPECT_NEAR(got[0].frequencyHz, c.hz, 3.0f);
  }
}

TEST(Receiver, ASecondLiveReceiverStopsTheProgram) {
  EXPECT_DEATH(
      {
        Receiver first;
        Receiver second;
      },
      "A second Varq receiver was created while one is alive");
  { Receiver one; }
  Receiver after;  // the first has gone: this one owns the state
  EXPECT_EQ(after.bufferSize(), 0u);
}

std::vector<std::int16_t> twoMessages() {
  decoder_audio::Audio audio(9 * decoder_audio::kRate);
  audio.add_message("CQ 0A1BC CQ JO22", 0.5, 1450.0f, -8.0f);
  audio.add_message("QSL TU", 1.5, 1600.0f, -5.0f);
  audio.add_noise(21);
  return audio.samples();
}

// A receiver that goes takes every plan, table and message with it; the next
// one plans afresh and decodes the same audio to the same messages, ids from 1.
TEST(Receiver, ReleasesEverythingWhenItGoes) {
  const std::vector<std::int16_t> audio = twoMessages();
  const auto first = decoder_audio::decode(audio);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(varq::four2a_plan_count(), 0);
  for (int log2n = 11; log2n <= 13; ++log2n) EXPECT_FALSE(varq::transform_slot(log2n).forward);
  EXPECT_EQ(varq::result_queue().capacity(), 0);
  EXPECT_EQ(varq::reassembly_state().next_message_id, 1);
  EXPECT_EQ(varq::decode_schedule().armed, false);

  const auto second = decoder_audio::decode(audio);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].text, first[i].text);
    EXPECT_EQ(second[i].frequency, first[i].frequency);
    EXPECT_EQ(second[i].time, first[i].time);
  }
}

TEST(Receiver, StopRequestEndsThePollBeforeItsNextWindow) {
  const std::vector<std::int16_t> audio = twoMessages();
  Receiver receiver;
  receiver.addSamples(std::span(audio).first(1024));
  receiver.poll();  // arms the schedule
  receiver.addSamples(std::span(audio).subspan(1024));
  receiver.request_stop();
  EXPECT_TRUE(receiver.poll().empty());
  EXPECT_EQ(varq::decoder_profile().runs, 0);
  EXPECT_EQ(varq::decode_schedule().next_start, 1);  // the windows stay scheduled
}

// Transmit audio as the window builds it: 48 kHz, 1536 samples per symbol.
std::vector<float> transmitAudio(std::string_view text) {
  varq::MessageField field(text);
  varq::ToneBuffer tones{};
  const int nsym = varq::encode_to_tones(field, tones);
  std::vector<float> out(static_cast<std::size_t>(nsym * varq::kTransmitSamplesPerSymbol));
  varq::gen_varqwave(tones, nsym, varq::kTransmitSamplesPerSymbol, varq::kPulseBt,
                     float{varq::kTransmitRate}, varq::kBaseFrequencyHz, out,
                     static_cast<int>(out.size()));
  return out;
}

// The receiver on a thread of its own decodes a busy band (its subtractions
// synthesise frames, its transforms plan and run) while this thread builds
// transmit audio again and again: both come out as they do alone.
TEST(Receiver, DecodesOnOneThreadWhileTransmitAudioIsBuiltOnAnother) {
  decoder_audio::Audio band(16 * decoder_audio::kRate);
  const char *texts[] = {"CQ 0A1BC CQ JO22", "QSL TU", "T3ST DE 0A1BC", "RR73 TNX"};
  for (int i = 0; i < 4; ++i)
    band.add_message(texts[i], 0.3 + 1.7 * i, 1250.0f + 130.0f * static_cast<float>(i),
                     -6.0f + static_cast<float>(i));
  band.add_noise(22);
  const std::vector<std::int16_t> samples = band.samples();
  const auto alone = decoder_audio::decode(samples);
  const std::vector<float> reference = transmitAudio("CQ DE T3ST TNX FOR THE QSO 73");

  std::vector<decoder_audio::Decoded> threaded;
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    threaded = decoder_audio::decode(samples);
    done = true;
  });
  int built = 0;
  bool same = true;
  while (!done || built < 3) {
    same = same && transmitAudio("CQ DE T3ST TNX FOR THE QSO 73") == reference;
    ++built;
  }
  receiver.join();
  EXPECT_TRUE(same);
  ASSERT_EQ(threaded.size(), alone.size());
  ASSERT_GE(alone.size(), 3u);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(threaded[i].text, alone[i].text);
    EXPECT_EQ(threaded[i].frequency, alone[i].frequency);
  }
}

}  // namespace
