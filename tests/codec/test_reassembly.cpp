// Message reassembly: sequences of decoded frames (and window changes) and
// the result-queue entries they leave, as the decoder service would fetch them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "codec/atom_frames.h"
#include "varq_codec/common/varq_source_codec.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mod.h"

namespace {

using namespace test_frames;

constexpr float kTf = varq::frame_period(384);  // 1.888 s
constexpr float kT0 = 10.0f;                    // s, start of the first frame in most cases

/// A frame as the candidate decode hands it over: its text from its bits.
varq::CandidateRecord record(const varq::PayloadField &bits, float frequency, float time) {
  const varq::FrameText text = varq::frame_bits_to_text(std::span(&bits, 1));
  EXPECT_TRUE(text.ok);
  varq::CandidateRecord r;
  r.frequency = frequency;
  r.time = time;
  r.text = text.text;
  r.separator = text.separator;
  r.complete = text.complete;
  return r;
}

struct Frame {
  varq::PayloadField bits;
  float frequency;
  float time;
};
struct Age {
  float t0;  // start of the next window
};
struct Fetch {};
using Event = std::variant<Frame, Age, Fetch>;

struct Entry {
  std::int64_t id;
  std::string text;  // as fetched (cleaned), trailing blanks trimmed
  bool complete;
  float frequency;
  float first_time;
};

/// Every filled slot of every fetch, in order; a final fetch drains the queue.
std::vector<Entry> run(const std::vector<Event> &events) {
  std::vector<Entry> fetched;
  auto fetch = [&fetched] {
    std::array<varq::QueuedMessage, varq::kFetchBatch> slots;
    const int n = varq::rvarq_fetch(slots);
    for (int i = 0; i < n; ++i) {
      const auto &s = slots[static_cast<std::size_t>(i)];
      fetched.push_back(
          {s.id, std::string(s.text.trimmed()), s.complete, s.frequency, s.first_time});
    }
    return n;
  };
  for (const Event &event : events) {
    if (const auto *f = std::get_if<Frame>(&event)) {
      varq::reassemble_frame(record(f->bits, f->frequency, f->time), kTf);
    } else if (const auto *a = std::get_if<Age>(&event)) {
      varq::age_messages(a->t0, kTf);
    } else {
      fetch();
    }
  }
  while (fetch() == varq::kFetchBatch) {
  }
  return fetched;
}

struct ReassemblyCase {
  const char *name;
  std::vector<Event> events;
  std::vector<Entry> fetched;
  int pending;  // messages still in progress afterwards
};
void PrintTo(const ReassemblyCase &c, std::ostream *os) { *os << c.name; }

class ReassemblyTest : public ::testing::TestWithParam<ReassemblyCase> {
 protected:
  void SetUp() override {
    varq::reassembly_state().reset();
    varq::result_queue().reset();
  }
  void TearDown() override { SetUp(); }
};

TEST_P(ReassemblyTest, LeavesTheseQueueEntries) {
  const ReassemblyCase &c = GetParam();
  const std::vector<Entry> fetched = run(c.events);
  ASSERT_EQ(fetched.size(), c.fetched.size());
  for (std::size_t i = 0; i < fetched.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(fetched[i].id, c.fetched[i].id);
    EXPECT_EQ(fetched[i].text, c.fetched[i].text);
    EXPECT_EQ(fetched[i].complete, c.fetched[i].complete);
    EXPECT_FLOAT_EQ(fetched[i].frequency, c.fetched[i].frequency);
    EXPECT_FLOAT_EQ(fetched[i].first_time, c.fetched[i].first_time);
  }
  EXPECT_EQ(static_cast<int>(varq::reassembly_state().pending_messages.size()), c.pending);
}

float at(float frames) { return kT0 + frames * kTf; }

/// 30 messages in progress, 50 Hz apart, all starting at kT0.
std::vector<Event> thirty_pending() {
  std::vector<Event> events;
  for (int k = 0; k < varq::kMaxPendingMessages; ++k) {
    events.push_back(Frame{raw("ABCDE"), 500.0f + 50.0f * static_cast<float>(k), kT0});
  }
  return events;
}
std::vector<Entry> thirty_pending_entries() {
  std::vector<Entry> entries;
  for (int k = 0; k < varq::kMaxPendingMessages; ++k) {
    entries.push_back({k + 1, "ABCDE", false, 500.0f + 50.0f * static_cast<float>(k), kT0});
  }
  return entries;
}
template <class T>
std::vector<T> plus(std::vector<T> a, std::vector<T> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// "599 12345", a blank and 14 raw frames: exactly 80 characters.
std::vector<Event> eighty_with_599() {
  std::vector<Event> events{Frame{number(12345, false, true), 1500.0f, at(0)}};
  const char *groups[] = {"THE Q", "UICK ", "BROWN", " FOX ", "JUMPS", " OVER", " THE ",
                          "LAZY ", "DOG A", "ND TH", "E CAT", " AND ", "THE O", "WL 73"};
  for (int k = 0; k < 14; ++k) {
    events.push_back(Frame{raw(groups[k], k == 13), 1500.0f, at(static_cast<float>(k + 1))});
  }
  return events;
}
const std::string kEighty =
    "599 12345 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG AND THE CAT AND THE OWL 73";

// Overdue: a message is flushed once its last frame lies more than 3 Tf + 0.1 s
// before the window's reference time t0 - 0.75 Tf.
constexpr float kFlushT0 = kT0 + 3.75f * kTf + 0.1f;

const ReassemblyCase kCases[] = {
    {"TwoStructuredFramesInConsecutiveWindows",
     {Frame{call("0A1BC"), 1500.0f, at(0)}, Age{at(0.25f)},
      Frame{locator("JO22", true), 1500.5f, at(1) + 0.004f}},
     {{1, "0A1BC JO22", true, 1500.5f, kT0}},
     0},
    {"TwoRawFramesJoinWithoutBlank",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("WORLD", true), 1500.0f, at(1)}},
     {{1, "HELLOWORLD", true, 1500.0f, kT0}},
     0},
    {"FetchedBetweenFramesIsQueuedAgainUnderSameId",
     {Frame{call("0A1BC"), 1500.0f, at(0)}, Fetch{}, Frame{locator("JO22", true), 1500.0f, at(1)}},
     {{1, "0A1BC", false, 1500.0f, kT0}, {1, "0A1BC JO22", true, 1500.0f, kT0}},
     0},
    {"MiddleFrameLostGivesEllipsis",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("D    ", true), 1501.5f, at(2)}},
     {{1, "HELLO ... D", true, 1501.5f, kT0}},
     0},
    {"LostFramesMarkDropsLeadingRawBlank",
     {Frame{call("0A1BC"), 1500.0f, at(0)}, Frame{raw(" HI  ", true), 1500.0f, at(3)}},
     {{1, "0A1BC ... HI", true, 1500.0f, kT0}},
     0},
    {"FourFramePeriodsLaterStartsNewMessage",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("D    ", true), 1500.0f, at(4)}},
     {{1, "HELLO", false, 1500.0f, kT0}, {2, "D", true, 1500.0f, at(4)}},
     1},
    {"OneFrameLaterButTooFarInFrequencyStartsNewMessage",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("WORLD", true), 1501.3f, at(1)}},
     {{1, "HELLO", false, 1500.0f, kT0}, {2, "WORLD", true, 1501.3f, at(1)}},
     1},
    {"OneFrameLaterButOffTheGridStartsNewMessage",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("WORLD", true), 1500.0f, at(1) + 0.011f}},
     {{1, "HELLO", false, 1500.0f, kT0}, {2, "WORLD", true, 1500.0f, at(1) + 0.011f}},
     1},
    {"FramesDriftingOffTheFirstFramesGridStartNewMessage",
     {Frame{raw("ONE  "), 1500.0f, at(0)}, Frame{raw("TWO  "), 1500.0f, at(1) + 0.008f},
      Frame{raw("THREE", true), 1500.0f, at(2) + 0.016f}},
     {{1, "ONE  TWO", false, 1500.0f, kT0}, {2, "THREE", true, 1500.0f, at(2) + 0.016f}},
     1},
    {"FramesWalkingAwayFromTheFirstFramesOffsetStartNewMessage",
     {Frame{raw("ONE  "), 1500.0f, at(0)}, Frame{raw("TWO  "), 1501.15f, at(1)},
      Frame{raw("THREE", true), 1502.3f, at(2)}},
     {{1, "ONE  TWO", false, 1501.15f, kT0}, {2, "THREE", true, 1502.3f, at(2)}},
     1},
    {"QuarterFrameShiftedCopyIsDuplicate",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("HELLO"), 1505.0f, at(0.25f) + 0.002f}},
     {{1, "HELLO", false, 1500.0f, kT0}},
     1},
    {"OffTheQuarterGridIsNotDuplicate",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("HELLO"), 1505.0f, at(0.25f) + 0.01f}},
     {{1, "HELLO", false, 1500.0f, kT0}, {2, "HELLO", false, 1505.0f, at(0.25f) + 0.01f}},
     2},
    {"WithinTwelveHertzAndFiftyMsOfRecentFrameChangesNothing",
     {Frame{raw("HELLO", true), 1500.0f, at(0)}, Frame{raw("OTHER", true), 1511.0f, at(0) + 0.04f}},
     {{1, "HELLO", true, 1500.0f, kT0}},
     0},
    {"TwelveHertzAwayFromRecentFrameIsNew",
     {Frame{raw("HELLO", true), 1500.0f, at(0)}, Frame{raw("OTHER", true), 1512.0f, at(0) + 0.04f}},
     {{1, "HELLO", true, 1500.0f, kT0}, {2, "OTHER", true, 1512.0f, at(0) + 0.04f}},
     0},
    {"NextFrameJoinsTheMessageItFitsFewestFramesAhead",
     {Frame{raw("OLD  "), 1500.0f, at(0)}, Frame{raw("NEW  "), 1502.0f, at(1)},
      Frame{raw("END  ", true), 1501.5f, at(2)}},
     {{1, "OLD", false, 1500.0f, kT0}, {2, "NEW  END", true, 1501.5f, at(1)}},
     1},
    {"ThirtyPendingStillQueueSingleFrameMessage",
     plus(thirty_pending(), {Frame{raw("SOLO ", true), 3000.0f, kT0}}),
     plus(thirty_pending_entries(), {{31, "SOLO", true, 3000.0f, kT0}}), 30},
    {"ThirtyPendingDropNewMultiFrameMessage",
     plus(thirty_pending(),
          {Frame{raw("MULTI"), 3000.0f, kT0}, Frame{raw("SOLO ", true), 3100.0f, kT0}}),
     plus(thirty_pending_entries(), {{31, "SOLO", true, 3100.0f, kT0}}), 30},
    {"FirstFragmentWith599",
     {Frame{number(12345, false, true), 1500.0f, at(0)},
      Frame{locator("JO22", true), 1500.0f, at(1)}},
     {{1, "599 12345 JO22", true, 1500.0f, kT0}},
     0},
    {"EightyCharacterMessageWith599KeepsItsLastCharacter",
     eighty_with_599(),
     {{1, kEighty, true, 1500.0f, kT0}},
     0},
    {"AgeingFlushesStaleMessageAsIncomplete",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Fetch{}, Age{kFlushT0 - 0.01f}, Fetch{},
      Age{kFlushT0 + 0.01f}},
     {{1, "HELLO", false, 1500.0f, kT0}, {1, "HELLO", false, 1500.0f, kT0}},
     0},
    {"FrameAfterFlushStartsNewMessage",
     {Frame{raw("HELLO"), 1500.0f, at(0)}, Age{kFlushT0 + 0.01f},
      Frame{raw("WORLD", true), 1500.0f, at(3)}},
     {{1, "HELLO", false, 1500.0f, kT0}, {2, "WORLD", true, 1500.0f, at(3)}},
     0},
    {"RawHiWithBlanks",
     {Frame{raw("HI   ", true), 1500.0f, at(0)}},
     {{1, "HI", true, 1500.0f, kT0}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ReassemblyTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ReassemblyTables : public ReassemblyTest {};

TEST_F(ReassemblyTables, FirstFragmentWith599IsHeldWithMarkBesideTheWholeText) {
  run({Frame{number(12345, false, true), 1500.0f, at(0)}});
  ASSERT_EQ(varq::reassembly_state().pending_messages.size(), 1u);
  EXPECT_TRUE(varq::reassembly_state().pending_messages[0].leading_mark);
  EXPECT_EQ(varq::reassembly_state().pending_messages[0].text.trimmed(), "599 12345");

  SetUp();
  std::vector<Event> events = eighty_with_599();
  events.back() = Frame{raw("WL 73"), 1500.0f, at(14)};  // not the last frame: still pending
  run(events);
  const auto &pending = varq::reassembly_state().pending_messages;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].leading_mark);
  EXPECT_EQ(pending[0].text.length(), 80u);
  EXPECT_EQ(varq::clean_result_text(pending[0].text.view()).str(), kEighty);

  SetUp();
  run({Frame{locator("JO22"), 1500.0f, at(0)}});
  ASSERT_EQ(varq::reassembly_state().pending_messages.size(), 1u);
  EXPECT_FALSE(varq::reassembly_state().pending_messages[0].leading_mark);
}

TEST_F(ReassemblyTables, AgeingForgetsUsedFramesTheWindowCannotSeeAgain) {
  run({Frame{raw("A    ", true), 1000.0f, 5.0f}, Frame{raw("B    ", true), 1100.0f, 6.0f}});
  // Reference time 6.05 s: frames from 6.0 s on are kept.
  varq::age_messages(6.05f + 0.75f * kTf, kTf);
  const auto &recent = varq::reassembly_state().recent_frames;
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_FLOAT_EQ(recent[0].time, 6.0f);
}

TEST_F(ReassemblyTables, RestartEmptiesTablesButIdsKeepCounting) {
  run({Frame{raw("HELLO"), 1500.0f, at(0)}});
  varq::reassembly_state().clear_tables();
  EXPECT_TRUE(varq::reassembly_state().pending_messages.empty());
  EXPECT_TRUE(varq::reassembly_state().recent_frames.empty());
  const auto started = varq::start_message(record(raw("AGAIN"), 1500.0f, at(0)));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->id, 2);
}

TEST_F(ReassemblyTables, FullRecentTableForgetsOldest) {
  for (int k = 0; k <= varq::kMaxRecentFrames; ++k) {
    varq::reassemble_frame(record(raw("X    ", true), 100.0f + 20.0f * static_cast<float>(k), kT0),
                           kTf);
  }
  const auto &recent = varq::reassembly_state().recent_frames;
  ASSERT_EQ(recent.size(), static_cast<std::size_t>(varq::kMaxRecentFrames));
  EXPECT_FLOAT_EQ(recent.front().frequency, 120.0f);
}

// Messages from the transmit side's own encoder, their frames received one
// per frame period: the result queue hands out exactly the sent text.
TEST_F(ReassemblyTables, EncodedMessagesComeBackWhole) {
  const char *typed[] = {
      "599 12345 the quick brown fox jumps over the lazy dog and the cat and the owl 73",
      "599 JO22 0A1BC 73", "Hello  world", "CQ 0A1BC CQ", "0A1BC JO22 HI"};
  for (const char *line : typed) {
    SCOPED_TRACE(line);
    SetUp();
    varq::MessageField message(line);
    std::array<varq::PayloadField, varq::kMaxFrames> payloads;
    const int frames = varq::encode_message(message, payloads);
    ASSERT_GE(frames, 1);
    std::vector<Event> events;
    for (int k = 0; k < frames; ++k) {
      events.push_back(
          Frame{payloads[static_cast<std::size_t>(k)], 1200.0f, at(static_cast<float>(k))});
    }
    const std::vector<Entry> fetched = run(events);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].text, message.trimmed());
    EXPECT_TRUE(fetched[0].complete);
  }
}

// Frames carry no position within their message, so a message whose first
// frame was never received starts at the first frame that was: its later
// fragments join as usual and the complete remainder is shown as it stands.
TEST_F(ReassemblyTables, MessageWhoseFirstFrameWasLostIsShownFromItsSecond) {
  varq::MessageField message("CQ G4XYZ IO91");
  std::array<varq::PayloadField, varq::kMaxFrames> payloads;
  ASSERT_EQ(varq::encode_message(message, payloads), 3);  // "CQ G4", "XYZ I", "O91"
  const std::vector<Entry> fetched =
      run({Frame{payloads[1], 1500.0f, at(1)}, Frame{payloads[2], 1500.0f, at(2)}});
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].text, "XYZ IO91");
  EXPECT_TRUE(fetched[0].complete);
  EXPECT_FLOAT_EQ(fetched[0].first_time, at(1));
}

// What was heard of the station before a message's first frame marks the
// message "start lost": a frame of a message still in progress one to three
// frame periods earlier. A sync peak a frame could make that did not decode
// one period earlier at its offset is noted for the start check after the
// run. A frame of a finished message there, a weak peak, a peak that is a
// decoded frame seen again, a peak where the station was sending another
// frame, or anything off the grid or a few hertz away is no sign of it.
TEST_F(ReassemblyTables, MessageAfterWhatWasHeardOfItsStationIsMarkedStartLost) {
  struct Peak {
    float frequency;
    float time;
    float snr_db;
  };
  struct Case {
    const char *name;
    std::vector<Event> before;
    std::vector<Peak> peaks;
    bool start_lost;
    bool peak;  // noted for the start check
  };
  const Frame first{raw("WORLD", true), 1500.0f, at(1)};
  const Case cases[]{
      {"nothing heard", {}, {}, false, false},
      {"a frame 2 Hz away that it could not join",
       {Frame{raw("HELLO"), 1502.0f, at(0)}},
       {},
       true,
       false},
      {"a frame two periods before", {Frame{raw("HELLO"), 1502.0f, at(-1)}}, {}, true, false},
      {"a last frame before", {Frame{raw("HELLO", true), 1502.0f, at(0)}}, {}, false, false},
      {"a frame 4 Hz away", {Frame{raw("HELLO"), 1504.0f, at(0)}}, {}, false, false},
      {"a frame off the grid", {Frame{raw("HELLO"), 1502.0f, at(0) + 0.011f}}, {}, false, false},
      {"a peak that did not decode", {}, {{1500.8f, at(0) - 0.015f, 5.0f}}, false, true},
      {"a peak two periods before", {}, {{1500.0f, at(-1), 5.0f}}, false, false},
      {"a weak peak", {}, {{1500.0f, at(0), 2.0f}}, false, false},
      {"a peak off the grid", {}, {{1500.0f, at(0) + 0.025f, 5.0f}}, false, false},
      {"a peak of a decoded frame",
       {Frame{raw("HELLO", true), 1502.0f, at(0)}},
       {{1502.0f, at(0) + 0.004f, 5.0f}},
       false,
       false},
      {"a peak while the station sent its last line",
       {Frame{raw("HELLO", true), 1500.3f, at(0) - 0.5f}},
       {{1500.0f, at(0), 5.0f}},
       false,
       false},
      {"a peak while a station 2 Hz away sent",
       {Frame{raw("HELLO", true), 1502.0f, at(0) - 0.5f}},
       {{1500.0f, at(0), 5.0f}},
       false,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    run(c.before);
    for (const Peak &p : c.peaks) varq::note_undecoded_peak(p.frequency, p.time, p.snr_db);
    varq::reassembly_state().start_checks.clear();
    varq::reassemble_frame(record(first.bits, first.frequency, first.time), kTf);
    std::array<varq::QueuedMessage, varq::kFetchBatch> slots{};
    ASSERT_EQ(varq::rvarq_fetch(slots), 1);
    EXPECT_EQ(slots[0].text.trimmed(), "WORLD");
    EXPECT_EQ(slots[0].start_lost, c.start_lost);
    const auto &checks = varq::reassembly_state().start_checks;
    ASSERT_EQ(checks.size(), c.start_lost ? 0u : 1u);
    if (!c.start_lost) {
      EXPECT_EQ(checks[0].peak, c.peak);
    }
  }
}

// The start check's decision on the sync a frame period before a new
// message (its phase coherence and SNR) and two periods before (its
// coherence): one lost frame shows in both measures of the nearer one,
// two in the coherence of both, a peak noted there needs the nearer
// coherence alone.
TEST(StartCheck, SyncShowsALostStartWhereEnoughHoldsTogether) {
  struct Case {
    varq::StartSync sync;
    bool peak;
    bool lost;
  };
  const Case cases[]{
      {{3.9f, 10.0f, 9.0f}, true, false},  // too little coherence for anything
      {{5.0f, 2.7f, 0.0f}, false, true},   {{5.0f, 2.5f, 0.0f}, false, false},
      {{7.0f, 0.7f, 0.0f}, false, true},   {{4.5f, -5.0f, 7.6f}, false, true},
      {{4.5f, -5.0f, 7.4f}, false, false}, {{4.0f, -10.0f, 0.0f}, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sync.coherence) + " " + std::to_string(c.sync.snr_db) + " " +
                 std::to_string(c.sync.earlier_coherence) + (c.peak ? " peak" : ""));
    varq::StartCheck check;
    check.peak = c.peak;
    EXPECT_EQ(varq::sync_shows_lost_start(check, c.sync), c.lost);
  }
}

// A frame three frame periods after a message's latest may be the first of
// the station's next line after the message's lost last frame: the join is
// noted for the scheduler's check, and taking it back leaves the message as
// it stood and the frame a message of its own, not marked "start lost".
// Joins over fewer periods are not noted; a message grown since is kept.
TEST_F(ReassemblyTables, JoinOverALineBreakIsNotedAndCanBeTakenBack) {
  const auto &checks = varq::reassembly_state().join_checks;
  run({Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("WORLD"), 1500.0f, at(2)}});
  EXPECT_TRUE(checks.empty());

  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "the joined frame was a last frame" : "it was not");
    SetUp();
    run({Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("WORLD"), 1500.0f, at(1)},
         Frame{raw("NEXT ", last), 1500.2f, at(4)}});
    ASSERT_EQ(checks.size(), 1u);
    const varq::JoinCheck check = checks.front();
    EXPECT_EQ(check.before.text.trimmed(), "HELLOWORLD");
    varq::undo_join(check);
    const auto &pending = varq::reassembly_state().pending_messages;
    ASSERT_EQ(pending.size(), last ? 1u : 2u);
    EXPECT_EQ(pending[0], check.before);
    std::array<varq::QueuedMessage, varq::kFetchBatch> slots{};
    ASSERT_EQ(varq::rvarq_fetch(slots), 2);
    EXPECT_EQ(slots[0].id, 1);
    EXPECT_EQ(slots[0].text.trimmed(), "HELLOWORLD");
    EXPECT_FALSE(slots[0].complete);
    EXPECT_EQ(slots[1].id, 2);
    EXPECT_EQ(slots[1].text.trimmed(), "NEXT");
    EXPECT_EQ(slots[1].complete, last);
    EXPECT_FALSE(slots[1].start_lost);
    EXPECT_FLOAT_EQ(slots[1].first_time, at(4));
  }

  SetUp();
  run({Frame{raw("HELLO"), 1500.0f, at(0)}, Frame{raw("NEXT "), 1500.0f, at(3)},
       Frame{raw("MORE "), 1500.0f, at(4)}});
  ASSERT_EQ(checks.size(), 1u);
  varq::undo_join(checks.front());
  const auto &pending = varq::reassembly_state().pending_messages;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(varq::clean_result_text(pending[0].text.view()).trimmed(), "HELLO ... NEXT MORE");
}

// A frame that two messages in progress could take as their next one goes
// to neither: it starts a message of its own, and neither message grows.
TEST_F(ReassemblyTables, FrameFittingTwoMessagesJoinsNeither) {
  for (const float frequency : {1500.0f, 1500.8f}) {
    varq::PendingMessage entry;
    entry.id = varq::reassembly_state().next_message_id++;
    entry.frequency = entry.first_frequency = frequency;
    entry.first_time = entry.last_time = at(0);
    entry.text = varq::MessageField("HELLO");
    entry.frames = 1;
    varq::reassembly_state().pending_messages.push_back(entry);
  }
  const varq::ReassemblyOutcome outcome =
      varq::reassemble_frame(record(raw("WORLD", true), 1500.4f, at(1)), kTf);
  EXPECT_EQ(outcome.message_id, 3);
  const auto &pending = varq::reassembly_state().pending_messages;
  ASSERT_EQ(pending.size(), 2u);
  for (const varq::PendingMessage &entry : pending) EXPECT_EQ(entry.frames, 1);
  std::array<varq::QueuedMessage, varq::kFetchBatch> slots{};
  ASSERT_EQ(varq::rvarq_fetch(slots), 1);
  EXPECT_EQ(slots[0].text.trimmed(), "WORLD");
}

// The queue entry carries the mean SNR of the frames joined so far and
// whether a frame inside the message was lost.
TEST_F(ReassemblyTables, QueuedMessageCarriesMeanSnrAndTheLostFrameMark) {
  struct Case {
    std::vector<int> frames;  // frame periods after the first, 0 first
    std::vector<float> snr;   // dB of each frame
    float mean;
    bool missing;
    const char *text;
  };
  const varq::PayloadField fragments[]{raw("CQ 0D"), raw("XYZ A"), raw("O33", true)};
  const Case cases[]{{{0, 1, 2}, {-10.0f, -14.0f, -15.0f}, -13.0f, false, "CQ 0DXYZ AO33"},
                     {{0, 2}, {-10.0f, -17.0f}, -13.5f, true, "CQ 0D ... O33"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      const int position = c.frames[k];
      const varq::PayloadField &bits =
          k + 1 == c.frames.size() ? fragments[2] : fragments[position];
      varq::CandidateRecord r = record(bits, 1500.0f, at(static_cast<float>(position)));
      r.snr_2500 = c.snr[k];
      varq::reassemble_frame(r, kTf);
    }
    std::array<varq::QueuedMessage, varq::kFetchBatch> slots{};
    ASSERT_EQ(varq::rvarq_fetch(slots), 1);
    EXPECT_EQ(slots[0].text.trimmed(), c.text);
    EXPECT_TRUE(slots[0].complete);
    EXPECT_FLOAT_EQ(slots[0].snr, c.mean);
    EXPECT_EQ(slots[0].frames_missing, c.missing);
  }
}

}  // namespace
