// The transmit timeline: keying at 0, playback after the lead when a rig is
// configured, the end a fixed tail after the audio's own length.

#include <gtest/gtest.h>

#include "app/transmit/transmit_schedule.h"

namespace {

struct ScheduleCase {
  qsizetype samples;
  bool rig;
  TransmitSchedule expected;
};

TEST(TransmitSchedule, MatchesTheTimelineExactly) {
  const ScheduleCase cases[] = {
      // one frame: 59 symbols of 1536 samples, 1888 ms of audio
      {90624, true, {true, 150, 2238}},
      {90624, false, {false, 0, 2088}},
      // two frames
      {181248, true, {true, 150, 4126}},
      // audio length rounds down to whole milliseconds
      {95, true, {true, 150, 351}},
      {47, false, {false, 0, 200}},
      // sixteen frames, the longest message
      {16 * 90624, true, {true, 150, 30558}},
  };
  for (const ScheduleCase &c : cases) {
    const TransmitSchedule s = transmitSchedule(c.samples, c.rig);
    EXPECT_EQ(s.keyRig, c.expected.keyRig) << c.samples;
    EXPECT_EQ(s.playbackMs, c.expected.playbackMs) << c.samples;
    EXPECT_EQ(s.endMs, c.expected.endMs) << c.samples;
  }
}

}  // namespace
