#pragma once
// Message reassembly: joins the frames of multi-frame messages as they are decoded and posts new
// and grown messages to the result queue (rvarq_sub.h). Every accepted frame
// is a duplicate, the first frame of a new message, or the next frame of a
// message in progress. Frames of a message follow each other without a gap,
// one frame period Tf = 59 * nsps / 12000 s apart (nsps the samples per symbol
// at 12 kHz). Times are seconds from the first sample of the receive buffer.
// The tables persist from run to run; a restart at the beginning of the
// sample stream empties them (ids keep counting). Defined in
// varq_mdecode_reassembly.cpp.
//
// Text marks: "~~~~~" between two fragments stands for frames never received;
// a single "~" inside raw characters is a blank. A message whose first
// fragment begins with "599 " carries a "~" mark in front; the mark is held
// beside the text (`leading_mark`) so that it never costs the message a column.

#include <cstdint>
#include <optional>
#include <vector>

#include "varq_codec/common/text_field.h"
#include "varq_codec/common/varq_format.h"

namespace varq {

inline constexpr int kMaxCandidateRecords = 100;           // per decoder run
inline constexpr int kMaxRecentFrames = 480;               // frames remembered as used
inline constexpr int kMaxPendingMessages = 30;             // messages in progress
inline constexpr float kRecentFrequencyTolerance = 12.0f;  // Hz, a frame already used
inline constexpr float kRecentTimeTolerance = 0.05f;       // s, a frame already used
inline constexpr int kMaxFramesAhead = 3;  // frame periods a next frame may lie ahead
// A station's frames follow each other on its own grid: the refined start of
// a frame is good to a few milliseconds and its tone 0 to a fraction of a
// hertz (worst seen on a busy band: 6 ms, 0.7 Hz), while two stations may sit
// 2 Hz apart and a station's next line starts at least a transmitter's
// turnaround (0.35 s) after its last one ended.
inline constexpr float kNextFrameTimeTolerance = 0.01f;      // s, off the message's grid
inline constexpr float kNextFrameFrequencyTolerance = 1.2f;  // Hz, one frame ahead
inline constexpr float kDriftPerMissedFrame = 0.5f;          // Hz, added per frame period missed
// The frames of one message keep to its first frame's grid and offset as
// well: a chain of frames each near its predecessor may not walk from one
// station to the next.
inline constexpr float kDriftPerFrame = 0.5f;  // Hz from the first frame, per frame period
// A station's next line starts a turnaround (0.35 s) or more after its
// last frame ended, so a frame two frame periods after a message's latest
// can only be its next but one; three periods after, it may as well be the
// first frame of the station's next line, sent a frame period after the
// message's lost last frame. Such a join is checked once the run is over:
// with no frame's sync a frame period before the joined frame, the station
// paused there and the frame starts a message of its own (JoinCheck). Set
// on 200 crowded-band recordings of bench_decoder (seed 1): of 246 such
// joins, the 243 within one line showed a coherence of 3.6 or more and,
// below 4.5, a sync SNR of 1.2 dB or more; two of the three over a break
// between lines showed 3.5 and 4.0 at -1.3 and -0.7 dB (noise's coherence
// is about 3).
inline constexpr int kLineBreakFramesAhead = 3;
inline constexpr float kJoinGapSyncCoherence = 4.5f;  // sync phase coherence of a frame there
inline constexpr float kJoinGapSyncSnrDb = 1.0f;      // ... or this sync SNR (dB)
inline constexpr int kMaxQuarterShift = 3;            // quarter frames a window may be shifted by
inline constexpr float kDuplicateFrequencyTolerance = 10.0f;  // Hz
inline constexpr float kDuplicateTimeTolerance = 0.003f;      // s, off the quarter-frame grid
inline constexpr float kStaleFrames = 3.0f;  // frame periods a message may wait for its next frame
inline constexpr float kStaleMargin = 0.1f;  // s beyond them before it is flushed
inline constexpr float kWindowLead =
    0.75f;  // frame periods from a window's start to its reference time
// A message's start was lost when the same station was heard just before its
// first frame: a decoded frame of a message still in progress one to three
// frame periods earlier. A station's earlier lines put frames of finished
// messages near its grid by chance, which is why those do not count. Any
// other new message is checked once its run is over: the scheduler
// measures the sync a frame period before it, and two periods before
// (StartCheck). A sync peak that did not decode there, and is no decoded
// frame seen again, is noted for that check: peaks are placed on the sync
// map's grid only (2 ms lags, 0.73 Hz bins, the narrow band's energy
// refinement), so they are matched more loosely than decoded frames, and
// noise makes such peaks as well.
inline constexpr int kMaxHeardFrames = 480;             // frames and peaks remembered as heard
inline constexpr float kStartLostFrequencyHz = 3.0f;    // Hz, the same station
inline constexpr float kStartLostFrameSeconds = 0.01f;  // s off the grid, a decoded frame
inline constexpr float kStartLostPeakSeconds = 0.02f;   // s off the grid, a sync peak
inline constexpr float kStartLostPeakSnrDb = 3.0f;      // dB sync SNR, a peak a frame could make
inline constexpr float kStartCheckLead = 0.1f;  // s of the measuring window before the frame
// A station sends one frame at a time: where a decoded frame at the new
// message's offset covers the place a frame period before it, off the
// message's grid, no lost first frame began there, and the sync and peaks
// there are that frame's (most often the station's previous line, its
// continuous phase showing through the sync's tones). The same station's
// frames agree on their offset to well within a hertz.
inline constexpr float kOwnFrameHz = 1.0f;        // Hz, a frame of the same station
inline constexpr float kOwnFrameSeconds = 0.02f;  // s off the grid, a frame elsewhere
// The check's sync a frame period before shows the lost frame when its phase
// coherence (noise reaches about 3) and its SNR together, coherence +
// SNR in dB, reach 7.6; where a line lost two frames or more, the
// coherence two periods before adds to it, the two together reaching 12;
// a peak noted there needs no more. Each only with a coherence of 4 or
// more a period before. Set on 200 crowded-band recordings of
// bench_decoder (seed 1), 8,317 new messages: of the 1,950 that began
// inside a line 94 % were marked, of the 6,367 that began with their line
// 0.3 % (coherence 6 and 1 dB alone, as before, with a peak alone
// enough: 84 % and 0.2 %).
inline constexpr float kStartLostSyncCoherence = 4.0f;    // sync phase coherence a period before
inline constexpr float kStartLostSyncScore = 7.6f;        // ... plus its sync SNR (dB)
inline constexpr float kStartLostTwoFramesScore = 12.0f;  // ... plus the coherence a period earlier

/// Frame period Tf in seconds for `nsps` samples per symbol at 12 kHz.
constexpr float frame_period(int nsps) {
  return float{kFrameSymbols} * static_cast<float>(nsps) / float{kInputRate};
}

// ---- reassembly records and tables ----

/// One attempted candidate of a decoder run, filled by the candidate decode.
struct CandidateRecord {
  float frequency = 0.0f;  ///< Hz, tone 0 of the frame
  float dt = 0.0f;         ///< s, frame start relative to the window start
  float time = 0.0f;       ///< s, absolute frame start: window start + dt
  float snr = 0.0f;        ///< dB (sync only, then the whole frame once decoded)
  float snr_2500 = 0.0f;   ///< dB in 2500 Hz, of the whole decoded frame
  MessageField text;       ///< text of the frame
  bool separator = false;  ///< structured atom: a joined next fragment follows a blank
  bool complete = false;   ///< the frame carries the last-frame flag
};

/// A message in progress.
struct PendingMessage {
  std::int64_t id = 0;           ///< message id, from `next_message_id`
  float frequency = 0.0f;        ///< Hz, of the latest frame
  float last_time = 0.0f;        ///< s, start of the latest frame
  float first_time = 0.0f;       ///< s, start of the first frame
  MessageField text;             ///< the message so far, blank-padded
  bool separator = false;        ///< separator flag of the latest frame
  bool leading_mark = false;     ///< a "~" stands in front of the text (it began with "599 ")
  float snr_sum = 0.0f;          ///< dB in 2500 Hz, summed over the frames joined so far
  int frames = 0;                ///< frames joined so far
  bool frames_missing = false;   ///< a frame between two joined ones was never received
  bool start_lost = false;       ///< the station was heard just before the first frame
  float first_frequency = 0.0f;  ///< Hz, of the first frame
  int periods = 0;               ///< frame periods from the first frame to the latest

  friend bool operator==(const PendingMessage &, const PendingMessage &) = default;
};

/// A frame already used for reassembly.
struct RecentFrame {
  float frequency = 0.0f;  ///< Hz
  float time = 0.0f;       ///< s
};

/// A frame or a sync peak heard on the band, for telling whether a new
/// message's start was lost.
struct HeardFrame {
  float frequency = 0.0f;    ///< Hz
  float time = 0.0f;         ///< s
  std::int64_t message = 0;  ///< id of the message a decoded frame went to; 0 for a peak
};

/// A new message whose start may have been lost: the scheduler measures the
/// sync a frame period before its first frame once the run is over.
struct StartCheck {
  std::int64_t message_id = 0;
  float frequency = 0.0f;  ///< Hz, tone 0 of the first frame
  float time = 0.0f;       ///< s, start of the first frame
  bool peak = false;       ///< a sync peak that did not decode lay a frame period before
};

/// What the check's sync measurements show: `coherence` and `snr_db` a frame
/// period before the first frame, `earlier_coherence` two periods before (0
/// where not measured, or where the station sent another frame).
struct StartSync {
  float coherence = 0.0f;
  float snr_db = 0.0f;
  float earlier_coherence = 0.0f;
};

/// A frame joined to a message three frame periods after its latest frame:
/// the scheduler measures the sync a frame period before the frame once
/// the run is over, and takes the join back when no frame was sent there.
struct JoinCheck {
  PendingMessage before;  ///< the message as it stood before the frame joined it
  CandidateRecord frame;  ///< the frame that joined it
};

/// The reassembly tables, one instance per process.
struct ReassemblyState {
  std::vector<RecentFrame> recent_frames;        ///< oldest first, at most kMaxRecentFrames
  std::vector<HeardFrame> heard_frames;          ///< oldest first, at most kMaxHeardFrames
  std::vector<StartCheck> start_checks;          ///< messages started by the current run
  std::vector<JoinCheck> join_checks;            ///< joins over a line's break, of the current run
  std::vector<PendingMessage> pending_messages;  ///< unordered, at most kMaxPendingMessages
  std::int64_t next_message_id = 1;              ///< id of the next new message

  /// Empties both tables, as a restart at the beginning of the stream does;
  /// message ids keep counting.
  void clear_tables();
  /// Back to the state at program start (ids from 1 again).
  void reset();
  /// Moves every time the tables hold `seconds` earlier: the receive buffer
  /// lost that much from its front.
  void shift_times(float seconds);
};

/// The process-wide reassembly tables.
ReassemblyState &reassembly_state();

// ---- reassembly steps ----

/// What `reassemble_frame` did with a frame, for the decoder's diagnostics.
struct ReassemblyOutcome {
  bool already_reported = false;  ///< used before, or a shifted copy of a pending message's frame
  int slot = -1;                  ///< 0-based pending slot the frame went to; -1 when not pending
  int pending_count = 0;          ///< messages in progress afterwards
  std::int64_t message_id = 0;  ///< the message the frame was joined to; 0 when dropped or reported
  MessageField text;            ///< that message's text so far (without the "599 " mark)
};

/// Notes a candidate of a run that did not become a frame: a sync peak at
/// tone 0 `frequency` (Hz) and start `time` (s) with sync SNR `sync_snr_db`.
/// Weaker peaks than a frame could make are not kept.
void note_undecoded_peak(float frequency, float time, float sync_snr_db);

/// Whether the station of `frame` was heard just before it (frame periods of
/// `period` seconds): a decoded frame of a message still in progress one to
/// three periods earlier.
bool start_was_lost(const CandidateRecord &frame, float period);

/// Whether a sync peak one period (`period` s) before `frame` did not decode
/// and is no decoded frame's, the station's own other frame aside.
bool peak_before(const CandidateRecord &frame, float period);

/// Whether the start check of `check` shows its lost first frame in `sync`.
bool sync_shows_lost_start(const StartCheck &check, const StartSync &sync);

/// Whether a decoded frame within 1 Hz of `frequency` covers the place a frame
/// period (`period` s) before a first frame at `time`, off its grid (or on it,
/// as a message's last frame): the station was sending that frame there.
bool other_frame_before(float frequency, float time, float period);

/// Marks message `id` "start lost", in progress and in the result queue.
void mark_start_lost(std::int64_t id);

/// Takes back the join of `check`: the message is again as it stood before
/// (in progress, in the result queue incomplete), and the frame starts a
/// message of its own, not marked "start lost" (the station paused before
/// it). Nothing when the message has taken a later frame since.
void undo_join(const JoinCheck &check);

/// Result of matching a frame against a message in progress.
struct PendingMatch {
  bool match = false;      ///< the frame belongs to the message
  bool duplicate = false;  ///< ... as a copy of its latest frame seen from a shifted window
  int frames_ahead = 1;    ///< frame periods from the message's latest frame to this one
};

/// Files an accepted frame of a run whose frame period is `period` seconds:
/// ignored when already used or a shifted copy, otherwise the next frame of
/// the one message in progress it fits (the fewest frame periods ahead), or
/// the first frame of a new one: when it fits none, or two equally well.
ReassemblyOutcome reassemble_frame(const CandidateRecord &frame, float period);

/// Whether `frame` continues `entry` (1 to 3 frame periods of `period` seconds
/// later, within 10 ms of the grid of both its latest and its first frame,
/// 1.2 Hz of its latest frame plus 0.5 Hz per frame missed, and 1.2 Hz of its
/// first frame plus 0.5 Hz per frame period since), or
/// is its latest frame again, seen from a window shifted by up to three
/// quarter frames (within 3 ms of the quarter-frame grid and 10 Hz).
PendingMatch match_pending(const PendingMessage &entry, const CandidateRecord &frame, float period);

/// Opens a message with `frame` and queues it, marked "start lost" when
/// `start_lost`. A complete frame is a whole
/// message and never enters the table; an incomplete one is dropped (nothing
/// returned, nothing changed) when 30 messages are already in progress.
std::optional<PendingMessage> start_message(const CandidateRecord &frame, bool start_lost = false);

/// Joins `frame` to the message in pending slot `slot` (0-based), `frames_ahead`
/// frame periods after its latest frame, and queues the grown message; a
/// complete frame ends the message and frees the slot. Nothing when `slot` is
/// not a pending slot.
std::optional<PendingMessage> continue_message(int slot, const CandidateRecord &frame,
                                               int frames_ahead);

/// Called before every window's run with that window's start `window_start_time` (s): forgets
/// used frames older than the window can see again, heard frames and peaks
/// older than a new message could look back to, and flushes, as incomplete,
/// messages whose next frame is more than three frame periods (plus 0.1 s)
/// overdue.
void age_messages(float window_start_time, float period);

}  // namespace varq
