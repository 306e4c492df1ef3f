#pragma once
// The timeline of one transmission, in milliseconds from the moment it starts.
// With a rig the transmitter is keyed at once and the audio follows after a
// fixed lead, so the relay and the rig's transmit path have settled; the
// transmitter is unkeyed (and the input enabled again) a fixed tail after the
// audio's own length. These are the shortest delays: the transmit sequencer
// starts the audio no earlier than playbackMs and only once the rig has
// confirmed the keying, and ends endMs - playbackMs after the audio started.

#include <QtGlobal>

inline constexpr int kTransmitSamplesPerMs = 48;  // playback at 48 000 samples per second
inline constexpr int kPttLeadMs = 150;            // keying request to start of playback
inline constexpr int kTransmitTailMs = 200;       // end of audio to end of transmission

struct TransmitSchedule {
  bool keyRig = false;  ///< a keying request at 0 ms, an unkeying request at endMs
  int playbackMs = 0;   ///< start of playback
  int endMs = 0;        ///< unkeying request and input enabled again
};

// The schedule for `sampleCount` samples of audio; `rigConfigured` when the
// station has a valid rig configuration.
TransmitSchedule transmitSchedule(qsizetype sampleCount, bool rigConfigured);
