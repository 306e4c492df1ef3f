// The whole receiver on audio made by the transmit codec at 12 kHz: messages
// of every atom kind, several at once, a weak one under a strong one, lost
// and missing frames, and the four sub-modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/codec/decoder_audio.h"
#include "varq_codec/receive/varq_mdecode_candidates.h"
#include "varq_codec/receive/varq_mdecode_state.h"

namespace {

using decoder_audio::Audio;
using decoder_audio::Decoded;

struct Sent {
  std::string text;  // as the transmitter normalises it
  float frequency;   // Hz
  double start;      // s
  float snr_db = -12.0f;
};

// Audio of `sent` over noise, long enough for the last message plus a second.
Audio make_audio(const std::vector<Sent> &sent, std::uint32_t seed,
                 int nsps = decoder_audio::kNsps) {
  double end = 0;
  for (const Sent &s : sent) {
    const auto frames = decoder_audio::message_payloads(s.text).size();
    end = std::max(end, s.start + static_cast<double>(frames) * 59.0 * nsps / decoder_audio::kRate);
  }
  Audio audio(static_cast<std::size_t>((end + 1.0) * decoder_audio::kRate));
  for (const Sent &s : sent) audio.add_message(s.text, s.start, s.frequency, s.snr_db, nsps);
  audio.add_noise(seed);
  return audio;
}

const Decoded *find(const std::vector<Decoded> &found, const std::string &text) {
  const auto it =
      std::find_if(found.begin(), found.end(), [&](const Decoded &d) { return d.text == text; });
  return it == found.end() ? nullptr : &*it;
}

std::string describe(const std::vector<Decoded> &found) {
  std::string out;
  for (const Decoded &d : found)
    out +=
        "[" + d.text + " @" + std::to_string(d.time) + "s " + std::to_string(d.frequency) + "Hz] ";
  return out;
}

// Every sent message found once, at its time and frequency; nothing else.
void expect_exactly(const std::vector<Sent> &sent, const std::vector<Decoded> &found) {
  EXPECT_EQ(found.size(), sent.size()) << describe(found);
  for (const Sent &s : sent) {
    const Decoded *d = find(found, s.text);
    ASSERT_NE(d, nullptr) << "missing \"" << s.text << "\"; got " << describe(found);
    EXPECT_NEAR(d->time, s.start, 0.01) << s.text;
    EXPECT_NEAR(d->frequency, s.frequency, 1.0) << s.text;
  }
}

TEST(DecoderMessages, EveryAtomKindAtItsTimeAndFrequency) {
  const std::vector<Sent> cases{
      {"CQ 0A1BC CQ", 1500.0f, 0.37},            // call phrase, narrow band
      {"73", 1213.5f, 1.111},                    // number
      {"599 MA", 1777.0f, 0.05},                 // word
      {"3A EMA", 1350.2f, 2.9},                  // exchange
      {"012 1005", 1642.8f, 0.6},                // serial and time
      {"QSL TU", 1489.0f, 1.234},                // phrase, narrow band
      {"JO22", 1260.0f, 0.0},                    // locator
      {"HELLO", 1711.1f, 3.3},                   // raw characters
      {"CQ 0A1BC CQ JO22", 1505.5f, 0.8},        // two frames
      {"0A1BC 599 12345 QSL TU", 1420.0f, 1.7},  // three frames
      {"HELLO WORLD", 1580.0f, 0.25},            // three raw frames
  };
  std::uint32_t seed = 1;
  for (const Sent &s : cases) {
    SCOPED_TRACE(s.text);
    const Audio audio = make_audio({s}, seed++);
    expect_exactly({s}, decoder_audio::decode(audio.samples()));
  }
}

TEST(DecoderMessages, OverlappingMessagesAFewTensOfHzApart) {
  // Their spectra (four tones 31.25 Hz apart) overlap; starts within a tenth
  // of a second of each other.
  const std::vector<std::vector<Sent>> cases{
      {{"CQ 0A1BC CQ JO22", 1500.0f, 0.5, -8.0f}, {"QSL TU 73", 1540.0f, 0.6, -10.0f}},
      {{"0A1BC 599 MA", 1300.0f, 0.2, -9.0f},
       {"HELLO WORLD", 1345.0f, 0.25, -9.0f},
       {"3A EMA TU", 1390.0f, 0.3, -10.0f}},
  };
  std::uint32_t seed = 100;
  for (const auto &sent : cases) {
    const Audio audio = make_audio(sent, seed++);
    expect_exactly(sent, decoder_audio::decode(audio.samples()));
  }
}

TEST(DecoderMessages, WeakFrameUnderAStrongOneIsFoundBySubtraction) {
  // Same start, 30 to 60 Hz above, 10 to 12 dB weaker: without the strong
  // frame's subtraction none of these weak frames is decoded.
  const std::vector<std::vector<Sent>> cases{
      {{"CQ 0A1BC CQ", 1500.0f, 0.6, -2.0f}, {"QSL TU", 1530.0f, 0.6, -12.0f}},
      {{"CQ 0A1BC CQ", 1500.0f, 0.6, 0.0f}, {"JO22", 1562.0f, 0.6, -12.0f}},
      {{"HELLO", 1300.0f, 0.6, -2.0f}, {"599 MA", 1330.0f, 0.6, -12.0f}},
  };
  std::uint32_t seed = 7;
  for (const auto &sent : cases) {
    const Audio audio = make_audio(sent, seed++);
    expect_exactly(sent, decoder_audio::decode(audio.samples()));
  }
}

// A three-frame message over noise with one frame never sent.
std::vector<std::int16_t> three_frames_missing(int missing, std::uint32_t seed) {
  const double start = 0.4;
  const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22 73");
  std::vector<float> wave = decoder_audio::waveform(payloads, 1330.0f);
  const auto frame = static_cast<std::size_t>(decoder_audio::frame_samples());
  std::fill_n(wave.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(missing) * frame),
              frame, 0.0f);
  Audio audio(wave.size() + 2 * decoder_audio::kRate);
  audio.add(wave, std::llround(start * decoder_audio::kRate),
            decoder_audio::amplitude_for_snr(-12.0f));
  audio.add_noise(seed);
  return audio.samples();
}

TEST(DecoderMessages, MissingMiddleFrameLeavesAnEllipsis) {
  const auto found = decoder_audio::decode(three_frames_missing(1, 11));
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].text, "CQ 0A1BC CQ ... 73");
  EXPECT_NEAR(found[0].time, 0.4, 0.01);
  EXPECT_TRUE(found[0].frames_missing);
  EXPECT_FALSE(found[0].start_lost);
}

TEST(DecoderMessages, MessageWhoseFirstFrameDidNotDecodeIsMarkedStartLost) {
  // The first frame's sync is seen where the message's second frame says
  // the station's previous frame began; the rest is shown, marked.
  const auto found = decoder_audio::decode(decoder_audio::first_payload_lost(14));
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].text, "XYZ IO91");
  EXPECT_TRUE(found[0].start_lost);
  EXPECT_FALSE(found[0].frames_missing);

  // The same line whole is not marked.
  Audio whole(static_cast<std::size_t>(8 * decoder_audio::kRate));
  whole.add_message("CQ G4XYZ IO91", 0.4, 1330.0f, -10.0f);
  whole.add_noise(14);
  const auto heard = decoder_audio::decode(whole.samples());
  ASSERT_EQ(heard.size(), 1u) << describe(heard);
  EXPECT_EQ(heard[0].text, "CQ G4XYZ IO91");
  EXPECT_FALSE(heard[0].start_lost);
}

TEST(DecoderMessages, LineAfterTheStationsPreviousOneIsNotMarkedStartLost) {
  // A station's next line half a second after its last one: a frame period
  // before the new line the station was still sending its last frame, whose
  // continuous phase shows through the sync's tones. A station sends one
  // frame at a time, so that is no lost first frame.
  const double period = 59.0 * decoder_audio::kNsps / decoder_audio::kRate;
  for (const double pause : {0.45, 0.55, 0.7}) {
    SCOPED_TRACE(pause);
    const double next = 0.4 + period + pause;
    const std::vector<Sent> sent{{"R4W AGN?", 1368.0f, 0.4, -6.0f},
                                 {"TU TU R4W CQ", 1368.1f, next, -6.0f}};
    const auto found = decoder_audio::decode(make_audio(sent, 2531).samples());
    expect_exactly(sent, found);
    for (const Decoded &d : found) EXPECT_FALSE(d.start_lost) << d.text;
  }
}

TEST(DecoderMessages, LineWhoseFirstFramesFadedIsMarkedStartLost) {
  // The first two frames of a line in a fade, 6 dB down, their payloads
  // lost: the sync a frame period before the first frame shown holds
  // together too little to tell alone, with the one before it enough.
  const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22 73 TU");
  std::vector<float> wave = decoder_audio::waveform(payloads, 1330.0f);
  const auto frame = static_cast<std::ptrdiff_t>(decoder_audio::frame_samples());
  const auto sync = static_cast<std::ptrdiff_t>(varq::kSyncSymbols * decoder_audio::kNsps);
  const float fade = std::pow(10.0f, -6.0f / 20.0f);
  for (const std::ptrdiff_t lost : {0, 1}) {
    const auto begin = wave.begin() + lost * frame;
    std::transform(begin, begin + sync, begin, [fade](float x) { return fade * x; });
    std::fill(begin + sync, begin + frame, 0.0f);
  }
  for (const std::uint32_t seed : {2542u, 2551u}) {
    SCOPED_TRACE(seed);
    Audio audio(wave.size() + 2 * decoder_audio::kRate);
    audio.add(wave, std::llround(0.4 * decoder_audio::kRate),
              decoder_audio::amplitude_for_snr(-12.0f));
    audio.add_noise(seed);
    const auto found = decoder_audio::decode(audio.samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, "73 TU");
    EXPECT_TRUE(found[0].start_lost);
  }
}

TEST(DecoderMessages, LineAfterDigitalSilenceIsNotMarkedStartLost) {
  // A sound card that starts, or a player that begins a file of noise and a
  // message, after no audio at all: the sync measured a frame period before
  // the message spans the edge where the noise begins, and is no lost frame.
  for (const double silence_ends : {1.0, 1.7, 2.3}) {
    SCOPED_TRACE(silence_ends);
    Audio audio(static_cast<std::size_t>(9 * decoder_audio::kRate));
    audio.add_message("K1ABC DE T3ST", 3.5, 1503.0f, -10.0f);
    audio.add_noise(110);
    std::vector<std::int16_t> samples = audio.samples();
    std::fill_n(samples.begin(), std::llround(silence_ends * decoder_audio::kRate), 0);
    const auto found = decoder_audio::decode(samples);
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, "K1ABC DE T3ST");
    EXPECT_FALSE(found[0].start_lost);
  }
}

TEST(DecoderMessages, SyncWhereAFrameBeganHoldsTogetherAndNowhereElse) {
  // What the receiver measures a frame period before a new message's first
  // frame: a frame there, however weak, shows sync whose phases hold
  // together; noise, the same frame 50 ms or 10 Hz off, and the band where
  // nothing was sent do not.
  Audio audio(static_cast<std::size_t>(8 * decoder_audio::kRate));
  audio.add_message("CQ 0A1BC CQ", 1.0, 1400.0f, -16.0f);
  audio.add_noise(15);
  const auto samples = audio.samples();
  const varq::Receiver receiver;  // claims and empties the decoder's state
  const int nsps = decoder_audio::kNsps;
  auto at = [&](float frequency, float time) {
    return varq::sync_at_place(varq::decoder_run_state(), samples, varq::window_length(nsps), nsps,
                               frequency, time, varq::kStartCheckLead);
  };
  const auto frame = at(1400.0f, 1.0f);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(varq::sync_shows_lost_start({}, {frame->coherence, frame->snr_db, 0.0f}))
      << frame->coherence << " " << frame->snr_db;
  for (const auto &[frequency, time] : {std::pair{1400.0f, 1.05f}, std::pair{1410.0f, 1.0f},
                                        std::pair{1400.0f, 4.0f}, std::pair{1700.0f, 1.0f}}) {
    SCOPED_TRACE(std::to_string(frequency) + " Hz, " + std::to_string(time) + " s");
    const auto elsewhere = at(frequency, time);
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(varq::sync_shows_lost_start({}, {elsewhere->coherence, elsewhere->snr_db, 0.0f}))
        << elsewhere->coherence << " " << elsewhere->snr_db;
  }
  EXPECT_FALSE(at(1400.0f, 0.05f));  // the window would begin before the buffer
  EXPECT_FALSE(at(1400.0f, 7.5f));   // ... or end after it
}

TEST(DecoderMessages, ReportedSnrIsTheLevelInTheReferenceBandwidth) {
  // Levels from near the narrow band's limit up, in both search bands; each
  // message alone over its own noise.
  struct Level {
    float snr_db;
    float frequency;
  };
  const Level levels[]{
      {-14.0f, 1500.0f}, {-11.0f, 1320.0f}, {-8.0f, 1690.0f}, {-3.0f, 1500.0f}, {5.0f, 1250.0f}};
  std::uint32_t seed = 40;
  for (const Level &level : levels) {
    SCOPED_TRACE(level.snr_db);
    const std::vector<Sent> sent{{"CQ 0A1BC CQ JO22", level.frequency, 0.6, level.snr_db}};
    const auto found = decoder_audio::decode(make_audio(sent, seed++).samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_NEAR(found[0].snr, level.snr_db, 2.0f);
    EXPECT_FALSE(found[0].frames_missing);
  }
}

TEST(DecoderMessages, WeakFramesComeOutOnTheirOwnFrequency) {
  // Near the narrow band's limit the energy of the sync symbols cannot tell
  // frequencies half a hertz apart (a symbol is 31 Hz wide), so a search on
  // it left frames up to 2.7 Hz off, which costs the payload decoder its
  // coherent lengths; the coherent sum of the sync symbols finds the carrier
  // to a fraction of a hertz. Both search bands, -14 dB, each frame alone.
  const Sent frames[]{
      {"CQ 0A1BC CQ", 1496.36f, 0.26, -14.0f}, {"CQ 0A1BC CQ", 1506.72f, 0.32, -14.0f},
      {"CQ 0A1BC CQ", 1489.08f, 0.38, -14.0f}, {"CQ 0A1BC CQ", 1499.44f, 0.44, -14.0f},
      {"CQ 0A1BC CQ", 1509.80f, 0.50, -14.0f}, {"CQ 0A1BC CQ", 1492.16f, 0.56, -14.0f},
      {"CQ 0A1BC CQ", 1495.24f, 0.74, -14.0f}, {"CQ 0A1BC CQ", 1487.96f, 0.86, -14.0f},
      {"CQ 0A1BC CQ", 1331.20f, 0.41, -12.0f}, {"CQ 0A1BC CQ", 1687.55f, 0.77, -12.0f}};
  std::uint32_t seed = 701;
  for (const Sent &frame : frames) {
    SCOPED_TRACE(frame.frequency);
    const auto found = decoder_audio::decode(make_audio({frame}, seed++).samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_NEAR(found[0].time, frame.start, 0.01);
    EXPECT_NEAR(found[0].frequency, frame.frequency, 0.6f);
  }
}

TEST(DecoderMessages, MessageNeverCompletedIsNotShown) {
  const auto all = decoder_audio::decode(three_frames_missing(2, 12), decoder_audio::kNsps, false);
  ASSERT_FALSE(all.empty());  // it was reassembled as far as it went ...
  for (const Decoded &d : all) EXPECT_FALSE(d.complete) << d.text;  // ... and never finished
  EXPECT_TRUE(find(all, "CQ 0A1BC CQ JO22") != nullptr) << describe(all);
}

TEST(DecoderMessages, NextFrameWithoutSyncIsFoundByContinuation) {
  // The second frame's 13 sync symbols never arrive, so no sync gate can
  // pass it; its payload is still decoded where the message's next frame is
  // due, from the window that starts 28 ms before it.
  const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22");
  std::vector<float> wave = decoder_audio::waveform(payloads, 1500.0f);
  const auto frame = static_cast<std::size_t>(decoder_audio::frame_samples());
  std::fill_n(wave.begin() + static_cast<std::ptrdiff_t>(frame), 13 * decoder_audio::kNsps, 0.0f);
  Audio audio(wave.size() + 2 * decoder_audio::kRate);
  audio.add(wave, 6000, decoder_audio::amplitude_for_snr(-10.0f));  // frames at 0.5 and 2.388 s
  audio.add_noise(13);
  const auto found = decoder_audio::decode(audio.samples());
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].text, "CQ 0A1BC CQ JO22");
}

TEST(DecoderMessages, AStationStartingWhereAnotherWouldGoOnIsNotJoinedToIt) {
  // A station sends the first frame of a long line and is cut off; a
  // neighbour a few hertz away starts a one-frame line a frame period and a
  // few tens of milliseconds later, where the first station's next frame
  // would have begun. Joined, they once made "2F7L AGN? B8V TU", which
  // nobody sent; the neighbour's frame is off the first station's grid and
  // offset by far more than the refined places can be wrong.
  struct Neighbour {
    float offset_hz;
    double late_s;  // after the first station's next frame was due
  };
  const Neighbour neighbours[]{{-6.7f, 0.032}, {2.5f, 0.015}};
  const auto cut = decoder_audio::message_payloads("2F7L AGN? Y9C=TOR< 22F SFL 27C AK");
  ASSERT_GT(cut.size(), 1u);
  const double period = 59.0 * decoder_audio::kNsps / decoder_audio::kRate;
  std::uint32_t seed = 2501;
  for (const Neighbour &n : neighbours) {
    SCOPED_TRACE(n.offset_hz);
    Audio audio(static_cast<std::size_t>(6.0 * decoder_audio::kRate));
    audio.add(decoder_audio::waveform(std::span(cut).first(1), 1293.3f),
              std::llround(1.03 * decoder_audio::kRate), decoder_audio::amplitude_for_snr(-8.0f));
    const double start = 1.03 + period + n.late_s;
    audio.add_message("B8V TU", start, 1293.3f + n.offset_hz, -8.0f);
    audio.add_noise(seed++);
    const auto found = decoder_audio::decode(audio.samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, "B8V TU");
    EXPECT_NEAR(found[0].time, start, 0.01);
  }
}

TEST(DecoderMessages, AStationsNextLineAfterItsLostLastFrameIsNotJoinedToIt) {
  // A line loses its last frame and the station's next line begins a frame
  // period after that frame would have ended: exactly where the line's
  // third frame period ahead lies. Joined, such lines once made "TU PO1ANW
  // AGN? ... NAME OQ7]! ...", which nobody sent. The pause shows no sync,
  // so the next line is shown alone, whole and not marked; two frames lost
  // inside a line, their sync still heard, leave the line joined.
  const double period = 59.0 * decoder_audio::kNsps / decoder_audio::kRate;
  const auto first = decoder_audio::message_payloads("CQ G4XYZ IO91");  // three frames
  ASSERT_EQ(first.size(), 3u);
  const double start = 0.4;
  const double next = start + 4.0 * period + 0.004;
  Audio audio(static_cast<std::size_t>((next + 4.0 * period) * decoder_audio::kRate));
  audio.add(decoder_audio::waveform(std::span(first).first(2), 1330.0f),
            std::llround(start * decoder_audio::kRate), decoder_audio::amplitude_for_snr(-8.0f));
  audio.add_message("QRZ? 0A1BC", next, 1330.2f, -8.0f);
  audio.add_noise(2521);
  const auto found = decoder_audio::decode(audio.samples());
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].text, "QRZ? 0A1BC");
  EXPECT_NEAR(found[0].time, next, 0.01);
  EXPECT_FALSE(found[0].start_lost);

  const auto line = decoder_audio::message_payloads("CQ 0A1BC CQ JO22 73 TU 0A1BC");
  ASSERT_GE(line.size(), 5u);
  std::vector<float> wave = decoder_audio::waveform(line, 1330.0f);
  const auto frame = static_cast<std::ptrdiff_t>(decoder_audio::frame_samples());
  const auto sync = static_cast<std::ptrdiff_t>(varq::kSyncSymbols * decoder_audio::kNsps);
  for (const std::ptrdiff_t lost : {1, 2})
    std::fill(wave.begin() + lost * frame + sync, wave.begin() + (lost + 1) * frame, 0.0f);
  Audio gaps(wave.size() + 2 * decoder_audio::kRate);
  gaps.add(wave, std::llround(start * decoder_audio::kRate),
           decoder_audio::amplitude_for_snr(-8.0f));
  gaps.add_noise(2522);
  const auto joined = decoder_audio::decode(gaps.samples());
  ASSERT_EQ(joined.size(), 1u) << describe(joined);
  EXPECT_NEAR(joined[0].time, start, 0.01);
  EXPECT_TRUE(joined[0].frames_missing) << joined[0].text;
}

TEST(DecoderMessages, StrongLongLinesGiveNoMessageNobodySent) {
  // Sixteen frames at full scale from the first sample, no noise. Seen
  // through grids shifted from the signal's own, these lines once decoded
  // to frames nobody sent ("TU WH1ULS CQ" at 16.32 s, "5ZXZR", "7T9FQW TU"),
  // offset from the frame grid and far off their codewords for their SNR.
  struct Line {
    std::string typed;
    std::string sent;  // what sixteen frames carry of it
  };
  const std::vector<Line> lines{
      {R"(L>!*&({3<LYJA}A5: 6_M/P;4*N>DNM}QL}Y;NL/57RW=}IF<.8 A7EN-M4N9%E4&_FTXA*Q*|1M/4K&)", ""},
      {R"(DY'<{%Q:2D/!2;8['"%)SJ0<4<3H}Y/.$L/>M.&,*[]]]8[G[?&CMV/P<J9BL0.W|J9ZG%:X3349-{6.)", ""},
      {R"((U}3M=GGYINX[)C}ZVX< -* RY>$KG}XF3TEF7E:0H(YZ(7/GQLZ:T,4)XA&N2RTMGXI|NE2GCL,=6AG)", ""},
      // A view five symbols early, decoded before the frame it shows was
      // known: 12 symbols off its codeword at 27 dB ("0.]'T" at 3.62 s).
      {R"(/!;FPC_WH]J>Q%}]4V91>AXF.NQ_LCAXHQ6E8MGRFVL|/[:B4+M2I$7(8ZDVF==HQ_:FE:V><JTUT<XM])",
       R"(/!;FPC_WH]J>Q%}]4V91>AXF.NQ_LCAXHQ6E8MGRFVL|/[:B4+M2I$7(8ZDVF==HQ_:FE:V><JTUT<XM)"},
  };
  for (const Line &line : lines) {
    SCOPED_TRACE(line.typed);
    const auto payloads = decoder_audio::message_payloads(line.typed);
    ASSERT_EQ(payloads.size(), 16u);
    Audio audio(payloads.size() * static_cast<std::size_t>(decoder_audio::frame_samples()) +
                decoder_audio::kRate);
    audio.add(decoder_audio::waveform(payloads, 1500.0f), 0, 32000.0f);
    const auto found = decoder_audio::decode(audio.samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, line.sent.empty() ? line.typed : line.sent);
    EXPECT_NEAR(found[0].time, 0.0, 0.01);
  }
}

TEST(DecoderMessages, StrongFramesWhereASearchEndsComeOutWholeAtTheirPlace) {
  // A strong frame's sync map keeps a skirt beside its peak. Where a frame
  // lay just beyond the narrow band (1468-1477 and 1523-1532 Hz) or began a
  // few milliseconds beyond a window's last lag, that window's search took
  // the skirt, and the frame decoded there, up to 11 Hz and 14 ms off its
  // place: lines came out cut ("YANT4 ... GH..."), "CQ LR1ABC FN42" as
  // "1ABC FN42", one-frame messages at a wrong offset. Each case alone in a
  // recording of its own; a level of nothing means full scale without noise.
  const std::string line =
      "YANT4CQCT1GHM6UL9W647GGW0WMK3EEZE6IC8LEO19215642D5SKD0Y3B4O1WEIHFOLIOJXNK872XTX5";
  struct Case {
    std::string text;
    float frequency;  // Hz
    double start;     // s; windows begin every 0.472 s, so 0.952 s is 8 ms after one
    std::optional<float> snr_db;
  };
  const std::vector<Case> cases{
      {line, 1468.0f, 0.3, std::nullopt},      {line, 1468.0f, 0.3, 0.0f},
      {line, 1530.0f, 0.3, std::nullopt},      {line, 1530.0f, 0.3, 0.0f},
      {"CQ LR1ABC FN42", 1472.0f, 0.6, 0.0f},  {"CQ LR1ABC FN42", 1476.0f, 0.6, 10.0f},
      {"CQ LR1ABC FN42", 1524.0f, 0.6, 20.0f}, {"CQ LR1ABC FN42", 1528.0f, 0.6, 0.0f},
      {"CQ LR1ABC FN42", 1530.0f, 0.6, 10.0f}, {"CQ 0A1BC CQ", 1300.0f, 0.952, 0.0f},
      {"CQ 0A1BC CQ", 1600.0f, 0.956, 10.0f},  {"CQ 0A1BC CQ", 1690.0f, 0.958, 10.0f},
  };
  std::uint32_t seed = 2500;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.frequency) + " Hz, " +
                 (c.snr_db ? std::to_string(*c.snr_db) + " dB" : "no noise"));
    const Sent sent{c.text, c.frequency, c.start, c.snr_db.value_or(0.0f)};
    if (c.snr_db) {
      expect_exactly({sent}, decoder_audio::decode(make_audio({sent}, seed++).samples()));
      continue;
    }
    const auto payloads = decoder_audio::message_payloads(c.text);
    Audio audio(payloads.size() * static_cast<std::size_t>(decoder_audio::frame_samples()) +
                decoder_audio::kRate);
    audio.add(decoder_audio::waveform(payloads, c.frequency),
              std::llround(c.start * decoder_audio::kRate), 32000.0f);
    expect_exactly({sent}, decoder_audio::decode(audio.samples()));
  }
}

TEST(DecoderMessages, EachSubModeDecodesItsOwnSignal) {
  for (const int nsps : {240, 320, 384, 480}) {
    SCOPED_TRACE(nsps);
    const std::vector<Sent> sent{{"CQ 0A1BC CQ JO22", 1400.0f, 0.3}};
    const Audio audio = make_audio(sent, 20, nsps);
    expect_exactly(sent, decoder_audio::decode(audio.samples(), nsps));
  }
}

TEST(DecoderMessages, FramesTheSyncGateRefusedAreFoundByTheirCoherence) {
  // One-frame messages at -13 dB in the wide bands, each in a recording of
  // its own: their sync symbols fall short of the sync gate, and the decoder
  // once lost them there, though the list decoder given their place decodes
  // them. Their decoded frames keep one phase throughout, as noise never does.
  struct Case {
    float frequency;  // Hz
    double start;     // s
    std::uint32_t seed;
  };
  const std::vector<Case> cases{{1554.8f, 0.711, 24}, {1669.1f, 0.985, 33}, {1694.5f, 0.300, 35}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz");
    Audio audio(static_cast<std::size_t>(4.0 * decoder_audio::kRate));
    audio.add_message("CQ 0A1BC CQ", c.start, c.frequency, -13.0f);
    audio.add_noise(c.seed);
    expect_exactly({{"CQ 0A1BC CQ", c.frequency, c.start, -13.0f}},
                   decoder_audio::decode(audio.samples()));
  }
}

TEST(DecoderMessages, FramesThatAreNoCodewordsGiveNoMessage) {
  // Stretches of recordings of frames with the true sync and random payload
  // tones, three beginning every frame period at -10 to +10 dB. The list
  // decoder, asked often enough, finds for some of them a codeword that
  // passes the CRC, and these showed as messages nobody sent, the payload
  // leaving a fifth of its power off the codeword at an SNR where a real
  // frame leaves a fiftieth.
  struct Case {
    std::uint32_t seed;     // of the recording
    double false_frame;     // s into it, where the false message showed
    const char *was_shown;  // for the failure message
  };
  const std::vector<Case> cases{
      {2000027, 19.17, "T\"Q(]"}, {2000037, 14.03, "4R7POP TU"}, {2000059, 35.86, "TU NOW YA3VZH"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.was_shown);
    const std::vector<std::int16_t> all =
        decoder_audio::corrupted_recording(c.seed).audio.samples();
    const auto from = all.begin() + std::lround((c.false_frame - 4.0) * decoder_audio::kRate);
    const auto to = all.begin() + std::lround((c.false_frame + 5.0) * decoder_audio::kRate);
    const std::vector<std::int16_t> part(from, to);
    const auto found = decoder_audio::decode(part, decoder_audio::kNsps, false);
    EXPECT_TRUE(found.empty()) << describe(found);
  }
}

TEST(DecoderMessages, FadingAndDriftingFramesAreNotRefused) {
  // One-frame messages through a fluttering or slowly fading two-path
  // channel, or drifting by 1.06 Hz/s, each in a recording of its own. The
  // energy measures find them plainly, but they were refused as false
  // frames: the fading ones for their symbols lost in the fades, which white
  // noise at their SNR would not take, the drifting ones for phases that do
  // not hold one frequency through the frame.
  struct Case {
    const char *channel;
    decoder_audio::Channel model;
    float snr_db;
    std::uint32_t seed;
  };
  const std::vector<Case> cases{
      {"flutter", decoder_audio::kFlutter, -6.0f, 1},
      {"flutter", decoder_audio::kFlutter, -6.0f, 3},
      {"flutter", decoder_audio::kFlutter, 0.0f, 7},
      {"moderate", decoder_audio::kModerateFading, -4.0f, 4},
      {"moderate", decoder_audio::kModerateFading, -4.0f, 16},
      {"drift", decoder_audio::kDrift, -15.0f, 4},
      {"drift", decoder_audio::kDrift, -15.0f, 9},
  };
  const std::string text = "CQ 0A1BC CQ";
  const auto payloads = decoder_audio::message_payloads(text);
  for (const Case &c : cases) {
    const float frequency = 1300.0f + 17.0f * static_cast<float>(c.seed);
    SCOPED_TRACE(std::string(c.channel) + " at " + std::to_string(c.snr_db) + " dB, seed " +
                 std::to_string(c.seed));
    std::mt19937 random(c.seed);
    Audio audio(static_cast<std::size_t>(3.0 * decoder_audio::kRate));
    audio.add(decoder_audio::through_channel(c.model, payloads, frequency, random),
              std::llround(0.5 * decoder_audio::kRate), decoder_audio::amplitude_for_snr(c.snr_db));
    audio.add_noise(c.seed + 100);
    const auto found = decoder_audio::decode(audio.samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, text);
    EXPECT_NEAR(found[0].time, 0.5, 0.01);
    // Flutter spreads a frame over 10 Hz.
    EXPECT_NEAR(found[0].frequency, frequency, 5.0);
  }
}

TEST(DecoderMessages, FlutteringFramesBesideTheirOwnPartialMatchesAreFound) {
  // One-frame messages through a fluttering two-path channel (10 Hz
  // Doppler spread), each in a recording of its own. Their sync's coherent
  // sum breaks up over the spread, so the map's largest values were the
  // frame's own partial matches (a tone or some symbols off) and a wide
  // pass tried only those: the frame was not found at all, at 0 dB as at
  // -10 dB. Summed over the spread, the map peaks where the frame is.
  struct Case {
    float snr_db;
    std::uint32_t seed;
  };
  const std::vector<Case> cases{{0.0f, 32}, {0.0f, 48}, {-10.0f, 11}};
  const std::string text = "CQ 0A1BC CQ";
  const auto payloads = decoder_audio::message_payloads(text);
  for (const Case &c : cases) {
    const float frequency = 1250.0f + 13.0f * static_cast<float>(c.seed % 40);
    SCOPED_TRACE(std::to_string(c.snr_db) + " dB, seed " + std::to_string(c.seed));
    std::mt19937 random(c.seed);
    Audio audio(static_cast<std::size_t>(3.0 * decoder_audio::kRate));
    audio.add(decoder_audio::through_channel(decoder_audio::kFlutter, payloads, frequency, random),
              std::llround(0.5 * decoder_audio::kRate), decoder_audio::amplitude_for_snr(c.snr_db));
    audio.add_noise(c.seed + 100);
    const auto found = decoder_audio::decode(audio.samples());
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].text, text);
    EXPECT_NEAR(found[0].time, 0.5, 0.01);
    EXPECT_NEAR(found[0].frequency, frequency, 5.0);
  }
}

}  // namespace
