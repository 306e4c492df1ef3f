// The result queue: posting (update in place, growth, moving to the front),
// fetching (batches of 30, shrinking when drained) and the text cleaning that
// fetched texts go through.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "varq_codec/receive/rvarq_sub.h"

namespace {

using varq::QueuedMessage;
using varq::ResultQueue;

/// What a fetch handed out in one filled slot.
struct Fetched {
  std::int64_t id;
  std::string text;  // trimmed
  bool complete;
  float frequency;
  float first_time;
};

/// Posts and fetches for one case, recording every filled slot fetched.
class Driver {
 public:
  void post(std::int64_t id, std::string_view text, bool complete, float frequency,
            float first_time) {
    // The braces follow QueuedMessage's own field order, with the text after the two numbers, so
    // the arguments are not in the order of this method's parameters.
    varq::queue_message({id, frequency, first_time, varq::MessageField(text), complete});
  }
  /// Message `id` with the texts and numbers `expect_range` expects.
  void post_default(std::int64_t id) {
    // Even ids are complete and odd ones are not; id 31 becomes "M31", incomplete, 1031 Hz, first
    // time 31. expect_range repeats these formulas, so the two must change together.
    post(id, "M" + std::to_string(id), id % 2 == 0, 1000.0f + static_cast<float>(id),
         static_cast<float>(id));
  }
  void post_range(std::int64_t first, std::int64_t last) {
    for (std::int64_t id = first; id <= last; ++id) post_default(id);
  }
  int fetch() {
    std::array<QueuedMessage, varq::kFetchBatch> slots;
    // Every slot starts with recognisable stale content, so the check below shows that a fetch
    // also resets the slots it does not fill.
    for (auto &slot : slots)
      slot = QueuedMessage{99, 1.0f, 2.0f, varq::MessageField("STALE"), true};
    const int n = varq::rvarq_fetch(slots);
    for (int i = 0; i < varq::kFetchBatch; ++i) {
      const QueuedMessage &slot = slots[static_cast<std::size_t>(i)];
      if (i < n) {
        fetched.push_back({slot.id, std::string(slot.text.trimmed()), slot.complete, slot.frequency,
                           slot.first_time});
      } else {
        EXPECT_EQ(slot, QueuedMessage{}) << "slot " << i << " beyond the fetched " << n;
      }
    }
    return n;
  }
  // Accumulates over all fetches of a case, so batch boundaries show only in the counts that
  // fetch() returns.
  std::vector<Fetched> fetched;
};

std::vector<Fetched> expect_range(std::int64_t first, std::int64_t last) {
  std::vector<Fetched> out;
  for (std::int64_t id = first; id <= last; ++id) {
    out.push_back({id, "M" + std::to_string(id), id % 2 == 0, 1000.0f + static_cast<float>(id),
                   static_cast<float>(id)});
  }
  return out;
}

std::vector<std::int64_t> id_range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t id = first; id <= last; ++id) out.push_back(id);
  return out;
}

std::vector<Fetched> concat(std::vector<Fetched> a, const std::vector<Fetched> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One scenario: `run` drives the queue, and the remaining fields describe the state it must leave
// and what was handed out on the way.
struct QueueCase {
  const char *name;
  std::function<void(Driver &)> run;
  int capacity;                        // afterwards
  int read_position;                   // afterwards, 0-based
  std::vector<std::int64_t> live_ids;  // afterwards, oldest first
  std::vector<Fetched> fetched;        // every filled slot of every fetch, in order
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const QueueCase &c, std::ostream *os) { *os << c.name; }

class ResultQueueTest : public ::testing::TestWithParam<QueueCase> {
 protected:
  // The queue is shared by the whole program. Resetting it before and after each case keeps
  // entries and a grown capacity from leaking into other tests.
  void SetUp() override { varq::result_queue().reset(); }
  void TearDown() override { varq::result_queue().reset(); }
};

TEST_P(ResultQueueTest, LeavesQueueAndFetchesAsExpected) {
  const QueueCase &c = GetParam();
  Driver driver;
  c.run(driver);

  const ResultQueue &queue = varq::result_queue();
  EXPECT_EQ(queue.capacity(), c.capacity);
  EXPECT_EQ(queue.read_position, c.read_position);
  std::vector<std::int64_t> live;
  // Live entries lie in one contiguous run from the read position, without wrapping round the end
  // of the array.
  for (int k = queue.read_position; k < queue.read_position + queue.count; ++k) {
    live.push_back(queue.entries[static_cast<std::size_t>(k)].id);
  }
  EXPECT_EQ(live, c.live_ids);

  // Fatal on a mismatch, because the loop below indexes both vectors by the expected size.
  ASSERT_EQ(driver.fetched.size(), c.fetched.size());
  for (std::size_t i = 0; i < c.fetched.size(); ++i) {
    SCOPED_TRACE("fetched slot " + std::to_string(i));
    EXPECT_EQ(driver.fetched[i].id, c.fetched[i].id);
    EXPECT_EQ(driver.fetched[i].text, c.fetched[i].text);
    EXPECT_EQ(driver.fetched[i].complete, c.fetched[i].complete);
    EXPECT_EQ(driver.fetched[i].frequency, c.fetched[i].frequency);
    EXPECT_EQ(driver.fetched[i].first_time, c.fetched[i].first_time);
  }
}

/// The state of a queue of 30 with 29 live entries (ids 2..30) from the
/// second position: the first entry has been taken.
void set_up_29_from_second(Driver &) {
  ResultQueue &queue = varq::result_queue();
  // Written straight into the queue, since a fetch takes up to 30 entries at once and would drain
  // a queue of 30 instead of taking just one.
  queue.entries.assign(varq::kQueueCapacity, QueuedMessage{});
  for (std::int64_t id = 2; id <= 30; ++id) {
    // Id 2 lands at index 1 and id 30 at index 29, leaving index 0 as the entry already taken.
    queue.entries[static_cast<std::size_t>(id - 1)] =
        QueuedMessage{id, 1000.0f + static_cast<float>(id), static_cast<float>(id),
                      varq::MessageField("M" + std::to_string(id)), id % 2 == 0};
  }
  // Position 1 plus 29 entries reaches index 30, the array's end: the next post has no room behind
  // the last entry although one place is free in front.
  queue.read_position = 1;
  queue.count = 29;
}

const QueueCase kQueueCases[] = {
    {"NothingPostedFetchesNothing", [](Driver &d) { EXPECT_EQ(d.fetch(), 0); }, 0, 0, {}, {}},
    {"FirstPostCreatesThirty", [](Driver &d) { d.post_default(1); }, 30, 0, {1}, {}},
    {"SameIdUpdatesInPlaceKeepingFirstTimeAndPlace",
     [](Driver &d) {
       d.post(7, "CQ 0A1BC", false, 1500.0f, 3.5f);
       d.post(8, "OTHER", true, 900.0f, 4.0f);
       // The repeat replaces text, completeness and frequency, but the first time stays 3.5 and
       // the message still comes out ahead of id 8.
       d.post(7, "CQ 0A1BC 73", true, 1503.0f, 9.0f);
       EXPECT_EQ(d.fetch(), 2);
     },
     30,
     0,
     {},
     {{7, "CQ 0A1BC 73", true, 1503.0f, 3.5f}, {8, "OTHER", true, 900.0f, 4.0f}}},
    {"IdAlreadyFetchedIsQueuedAgain",
     [](Driver &d) {
       d.post(7, "CQ", false, 1500.0f, 3.5f);
       d.fetch();
       // Id 7 is no longer live after the fetch, so this post makes a new entry instead of
       // changing one.
       d.post(7, "CQ 73", true, 1501.0f, 9.0f);
     },
     30,
     0,
     {7},
     {{7, "CQ", false, 1500.0f, 3.5f}}},
    {"ThirtyFirstLiveEntryGrowsToSixty",
     [](Driver &d) { d.post_range(1, 31); },
     60,
     0,
     id_range(1, 31),
     {}},
    {"DrainingGrownQueueShrinksToThirty",
     [](Driver &d) {
       d.post_range(1, 31);
       EXPECT_EQ(d.fetch(), 30);
       // One entry is still live at index 30, so the capacity stays at 60; only the fetch that
       // empties the queue shrinks it.
       EXPECT_EQ(varq::result_queue().capacity(), 60);
       EXPECT_EQ(d.fetch(), 1);
     },
     30,
     0,
     {},
     expect_range(1, 31)},
    {"TwentyNineFromSecondMoveToFrontOnNextPost",
     [](Driver &d) {
       set_up_29_from_second(d);
       // Ids 2..30 move to indexes 0..28 and id 31 takes index 29, so the capacity stays at 30.
       d.post_default(31);
     },
     30,
     0,
     id_range(2, 31),
     {}},
    {"GrownQueueMovesLiveEntriesToFrontAtItsEnd",
     [](Driver &d) {
       d.post_range(1, 31);   // capacity 60
       d.fetch();             // 1..30 out; 31 live at index 30
       d.post_range(32, 60);  // fill indexes 31..59, the array's end
       d.post_default(61);    // 30 live of 60 at the end: they move to the front, no growth
       EXPECT_EQ(varq::result_queue().read_position, 0);
       d.post_default(62);
       // Takes ids 31..60 from indexes 0..29; 61 and 62 remain at 30 and 31, hence the expected
       // read position of 30.
       EXPECT_EQ(d.fetch(), 30);
     },
     60, 30, id_range(61, 62), concat(expect_range(1, 30), expect_range(31, 60))},
    // Texts on their way out.
    {"MissedFramesBecomeEllipsis",
     [](Driver &d) {
       // Five tildes in a row become the five characters " ... ", so the text keeps its length.
       d.post(1, "AB~~~~~CD", true, 1.0f, 2.0f);
       d.fetch();
     },
     30,
     0,
     {},
     {{1, "AB ... CD", true, 1.0f, 2.0f}}},
    {"LeadingMarkRemoved",
     [](Driver &d) {
       d.post(1, "~HELLO", true, 1.0f, 2.0f);
       d.fetch();
     },
     30,
     0,
     {},
     {{1, "HELLO", true, 1.0f, 2.0f}}},
    {"SixTildesLoseEllipsisLeadingBlank",
     [](Driver &d) {
       // The first five tildes give " ... " and the sixth a blank; removing the one leading blank
       // leaves "...  X" with two blanks before the X.
       d.post(1, "~~~~~~X", true, 1.0f, 2.0f);
       d.fetch();
     },
     30,
     0,
     {},
     {{1, "...  X", true, 1.0f, 2.0f}}},
    {"RawBlanksBecomeBlanksAndTwoRunsTwoEllipses",
     [](Driver &d) {
       // A run of three is too short for an ellipsis and becomes three blanks.
       d.post(1, "HI~~~THERE~~~~~A~~~~~B", false, 1.0f, 2.0f);
       d.fetch();
     },
     30,
     0,
     {},
     {{1, "HI   THERE ... A ... B", false, 1.0f, 2.0f}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultQueueTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CleanResultText, CutsLongSourceAndRemovesOnlyOneLeadingBlank) {
  const std::string long_text = "  " + std::string(90, 'A');
  // The source is cut to 80 characters, two blanks and 78 letters. One leading blank goes, and a
  // blank at the end fills the field back up to 80.
  EXPECT_EQ(varq::clean_result_text(long_text).str(), " " + std::string(78, 'A') + " ");
  EXPECT_EQ(varq::clean_result_text("~~~~").str(), std::string(80, ' '));
}

}  // namespace
