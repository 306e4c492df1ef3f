// Message reassembly: the tables of messages in progress and of frames
// already used, and the steps that file each accepted frame.

#include "varq_codec/receive/varq_mdecode_reassembly.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mod.h"

namespace varq {

namespace {

constexpr std::string_view kMissedFramesMark = "~~~~~";  // one run, however many frames were lost
constexpr std::string_view kReportPrefix = "599 ";       // a first fragment that gets the mark

// Entries are appended, so the front one is the oldest, and a full table drops it to stay within
// its cap. Only start_message and continue_message call this, once they have accepted the frame.
void remember_frame(ReassemblyState &state, const CandidateRecord &frame) {
  if (state.recent_frames.size() >= static_cast<std::size_t>(kMaxRecentFrames)) {
    state.recent_frames.erase(state.recent_frames.begin());
  }
  state.recent_frames.push_back({frame.frequency, frame.time});
}

bool already_used(const ReassemblyState &state, const CandidateRecord &frame) {
  for (const RecentFrame &used : state.recent_frames) {
    // Both limits are exclusive and must hold together: after a frame at 1500 Hz and 10.00 s, one
    // at 1508 Hz and 10.04 s counts as used, one at 1508 Hz and 10.06 s does not.
    if (std::fabs(used.frequency - frame.frequency) < kRecentFrequencyTolerance &&
        std::fabs(used.time - frame.time) < kRecentTimeTolerance) {
      return true;
    }
  }
  return false;
}

void remember_heard(ReassemblyState &state, const HeardFrame &heard) {
  if (state.heard_frames.size() >= static_cast<std::size_t>(kMaxHeardFrames)) {
    state.heard_frames.erase(state.heard_frames.begin());
  }
  state.heard_frames.push_back(heard);
}

// Frame periods from `heard` to `frame` when it lies on their grid at the
// frame's offset (within `tolerance` seconds); 0 otherwise.
long periods_before(const HeardFrame &heard, const CandidateRecord &frame, float period,
                    float tolerance) {
  if (std::fabs(heard.frequency - frame.frequency) >= kStartLostFrequencyHz) return 0;
  const float dt = frame.time - heard.time;
  // With a period of 2 s, a dt of 4.005 s rounds to 2 periods and lies 5 ms off the grid. The
  // result is negative when `heard` is the later one, so callers must test for the count they
  // want, not for nonzero.
  const long periods = std::lroundf(dt / period);
  if (std::fabs(dt - static_cast<float>(periods) * period) >= tolerance) return 0;
  return periods;
}

bool in_progress(const ReassemblyState &state, std::int64_t id) {
  return std::any_of(state.pending_messages.begin(), state.pending_messages.end(),
                     [id](const PendingMessage &entry) { return entry.id == id; });
}

// Whether a peak is a decoded frame seen again from another window.
bool peak_of_decoded_frame(const ReassemblyState &state, const HeardFrame &peak) {
  return std::any_of(state.heard_frames.begin(), state.heard_frames.end(),
                     [&](const HeardFrame &heard) {
                       // Undecoded peaks carry message 0 and are skipped; otherwise a peak stored
                       // in the table would match itself.
                       return heard.message != 0 &&
                              std::fabs(heard.frequency - peak.frequency) < kStartLostFrequencyHz &&
                              std::fabs(heard.time - peak.time) < kStartLostPeakSeconds;
                     });
}

void post(const PendingMessage &entry, bool complete) {
  // This is the plain mean of the frames' dB values, not of their powers.
  const float snr = entry.frames > 0 ? entry.snr_sum / static_cast<float>(entry.frames) : 0.0f;
  queue_message({entry.id, entry.frequency, entry.first_time, entry.text, complete, snr,
                 entry.frames_missing, entry.start_lost});
}

/// Removes pending slot `slot`; the last entry takes its place.
void remove_pending(ReassemblyState &state, std::size_t slot) {
  // The swap reorders the table, so a slot number or reference kept from before the call may now
  // mean another message or none.
  state.pending_messages[slot] = state.pending_messages.back();
  state.pending_messages.pop_back();
}

/// The entry's text joined with the frame's fragment, cut to the field.
MessageField joined_text(const PendingMessage &entry, const CandidateRecord &frame,
                         int frames_ahead) {
  std::string text(entry.text.trimmed());
  std::string_view fragment = frame.text.trimmed();
  // A gap puts the mark in place of the separator's blank. With the separator flag set, "AB" and
  // "CD" give "AB CD" one period ahead and "AB~~~~~CD" two or three ahead. A blank mark that opens
  // the fragment is dropped, as it would read as part of the missed-frames mark.
  if (frames_ahead >= 2) {
    text += kMissedFramesMark;
    if (!fragment.empty() && fragment.front() == kRawBlankMark) fragment.remove_prefix(1);
  } else if (entry.separator) {
    text += ' ';
  }
  text += fragment;
  return MessageField(text);
}

ReassemblyOutcome outcome_for(const ReassemblyState &state, const PendingMessage &entry, int slot) {
  ReassemblyOutcome outcome;
  outcome.slot = slot;
  // The count is read here, so call this only after the frame has been filed and a finished
  // message removed.
  outcome.pending_count = static_cast<int>(state.pending_messages.size());
  outcome.message_id = entry.id;
  outcome.text = entry.text;
  return outcome;
}

}  // namespace

void ReassemblyState::clear_tables() {
  recent_frames.clear();
  heard_frames.clear();
  // Pending checks go with the tables, since they hold ids and times of the messages being
  // dropped.
  start_checks.clear();
  join_checks.clear();
  pending_messages.clear();
}

void ReassemblyState::reset() {
  clear_tables();
  // Ids start at 1 because a HeardFrame with message 0 stands for an undecoded peak.
  next_message_id = 1;
}

void ReassemblyState::shift_times(float seconds) {
  for (RecentFrame &frame : recent_frames) frame.time -= seconds;
  for (HeardFrame &frame : heard_frames) frame.time -= seconds;
  for (StartCheck &check : start_checks) check.time -= seconds;
  // The copies inside a join check must move by exactly the same amount as the tables: undo_join
  // compares their times with `==` and `!=`. The frame's `dt` stays, being relative to its
  // window's start.
  for (JoinCheck &check : join_checks) {
    check.before.last_time -= seconds;
    check.before.first_time -= seconds;
    check.frame.time -= seconds;
  }
  for (PendingMessage &pending : pending_messages) {
    pending.last_time -= seconds;
    pending.first_time -= seconds;
  }
}

ReassemblyState &reassembly_state() {
  static ReassemblyState state = [] {
    ReassemblyState s;
    // These three tables are capped at the reserved sizes, and clearing a vector keeps its
    // capacity, so they do not reallocate while running.
    s.recent_frames.reserve(kMaxRecentFrames);
    s.heard_frames.reserve(kMaxHeardFrames);
    s.pending_messages.reserve(kMaxPendingMessages);
    return s;
  }();
  return state;
}

PendingMatch match_pending(const PendingMessage &entry, const CandidateRecord &frame,
                           float period) {
  PendingMatch result;
  const float dt = frame.time - entry.last_time;
  const float df = std::fabs(frame.frequency - entry.frequency);

  const long periods = std::lroundf(dt / period);
  if (periods >= 1 && periods <= kMaxFramesAhead) {
    const auto ahead = static_cast<float>(periods);
    // `entry.periods` counts missed frames too, so this is the frame's place on the first frame's
    // grid. With the latest frame 3 periods after the first, a frame 2 ahead is at place 5.
    const auto since_first = static_cast<float>(entry.periods) + ahead;
    // The second test stops timing errors from adding up: if two successive frames each come 8 ms
    // late, the second passes against its predecessor but is 16 ms off the first frame's grid and
    // is refused.
    const bool on_grid =
        std::fabs(dt - ahead * period) < kNextFrameTimeTolerance &&
        std::fabs(frame.time - entry.first_time - since_first * period) < kNextFrameTimeTolerance;
    // The allowance grows with distance: two periods ahead it is 1.2 + 0.5 = 1.7 Hz from the
    // latest frame, and four periods after the first frame it is 1.2 + 4 * 0.5 = 3.2 Hz from the
    // first.
    const bool at_offset =
        df < kNextFrameFrequencyTolerance + kDriftPerMissedFrame * (ahead - 1.0f) &&
        std::fabs(frame.frequency - entry.first_frequency) <
            kNextFrameFrequencyTolerance + kDriftPerFrame * since_first;
    if (on_grid && at_offset) {
      result.match = true;
      result.frames_ahead = static_cast<int>(periods);
    }
    return result;
  }

  const float quarter = period / 4.0f;
  // A copy lies near a multiple of a quarter period from the latest frame. With a period of 2 s, a
  // dt of -0.998 s gives q = -2 and is 2 ms off that grid, within the 3 ms allowed.
  const long q = std::lroundf(dt / quarter);
  if (std::labs(q) <= kMaxQuarterShift && df < kDuplicateFrequencyTolerance &&
      std::fabs(dt - static_cast<float>(q) * quarter) < kDuplicateTimeTolerance) {
    result.match = true;
    result.duplicate = true;
  }
  return result;
}

void note_undecoded_peak(float frequency, float time, float sync_snr_db) {
  // Written as a negated comparison so that a NaN SNR is dropped as well.
  if (!(sync_snr_db >= kStartLostPeakSnrDb)) return;
  remember_heard(reassembly_state(), {frequency, time, 0});
}

bool other_frame_before(float frequency, float time, float period) {
  const ReassemblyState &state = reassembly_state();
  const float place = time - period;
  return std::any_of(
      state.heard_frames.begin(), state.heard_frames.end(), [&](const HeardFrame &heard) {
        if (heard.message == 0 || std::fabs(heard.frequency - frequency) >= kOwnFrameHz)
          return false;
        const float from_place = std::fabs(heard.time - place);
        // A frame right on the grid counts only when its message has ended. One still in progress
        // is left to start_was_lost, for which it is evidence of a lost start.
        if (from_place < kOwnFrameSeconds) return !in_progress(state, heard.message);
        // A frame lasts one period, so one starting less than a period from `place` overlaps it.
        // With a period of 2 s and a first frame at 10 s, `place` is 8 s: a frame heard at 7.5 s
        // covers it, while one at 6 s ends as it begins. The first frame itself, 2 s away, falls
        // outside too, which matters because it is already in the table.
        return from_place < period - kOwnFrameSeconds;
      });
}

bool start_was_lost(const CandidateRecord &frame, float period) {
  const ReassemblyState &state = reassembly_state();
  return std::any_of(
      state.heard_frames.begin(), state.heard_frames.end(), [&](const HeardFrame &heard) {
        if (heard.message == 0) return false;
        const long periods = periods_before(heard, frame, period, kStartLostFrameSeconds);
        // This can hold although match_pending refused the frame: 2 Hz off is too far to continue
        // a message one period ahead, yet within the 3 Hz taken here as the same station. It also
        // holds when two messages fitted equally well.
        return periods >= 1 && periods <= kMaxFramesAhead && in_progress(state, heard.message);
      });
}

bool peak_before(const CandidateRecord &frame, float period) {
  const ReassemblyState &state = reassembly_state();
  if (other_frame_before(frame.frequency, frame.time, period)) return false;
  return std::any_of(state.heard_frames.begin(), state.heard_frames.end(),
                     [&](const HeardFrame &heard) {
                       return heard.message == 0 &&
                              periods_before(heard, frame, period, kStartLostPeakSeconds) == 1 &&
                              !peak_of_decoded_frame(state, heard);
                     });
}

bool sync_shows_lost_start(const StartCheck &check, const StartSync &sync) {
  // This floor binds even when a peak was noted, and the negated comparison refuses NaN. Beyond
  // it, a coherence of 5 with 2.7 dB scores 7.7 and passes, as does 4.5 with an earlier coherence
  // of 7.5, which makes 12.
  if (!(sync.coherence >= kStartLostSyncCoherence)) return false;
  return check.peak || sync.coherence + sync.snr_db >= kStartLostSyncScore ||
         sync.coherence + sync.earlier_coherence >= kStartLostTwoFramesScore;
}

std::optional<PendingMessage> start_message(const CandidateRecord &frame, bool start_lost) {
  ReassemblyState &state = reassembly_state();
  // Room is checked before anything is stored or an id is spent, so a dropped frame is not marked
  // as used and can still be taken if it is decoded again.
  if (!frame.complete &&
      state.pending_messages.size() >= static_cast<std::size_t>(kMaxPendingMessages)) {
    return std::nullopt;
  }
  remember_frame(state, frame);

  PendingMessage entry;
  entry.id = state.next_message_id++;
  entry.frequency = frame.frequency;
  entry.first_frequency = frame.frequency;
  entry.last_time = frame.time;
  entry.first_time = frame.time;
  entry.start_lost = start_lost;
  entry.text = frame.text;
  entry.separator = frame.separator;
  // Decided on the first fragment alone; continue_message leaves the flag as it is.
  entry.leading_mark = frame.text.view().starts_with(kReportPrefix);
  entry.snr_sum = frame.snr_2500;
  entry.frames = 1;

  post(entry, frame.complete);
  // The new entry goes to the back, and reassemble_frame relies on that to work out its slot.
  if (!frame.complete) state.pending_messages.push_back(entry);
  return entry;
}

std::optional<PendingMessage> continue_message(int slot, const CandidateRecord &frame,
                                               int frames_ahead) {
  ReassemblyState &state = reassembly_state();
  if (slot < 0 || static_cast<std::size_t>(slot) >= state.pending_messages.size()) {
    return std::nullopt;
  }
  remember_frame(state, frame);

  PendingMessage &entry = state.pending_messages[static_cast<std::size_t>(slot)];
  // Must run before the separator is overwritten: the blank between two fragments depends on the
  // flag of the earlier one.
  entry.text = joined_text(entry, frame, frames_ahead);
  entry.separator = frame.separator;
  entry.frequency = frame.frequency;
  entry.last_time = frame.time;
  // Missed periods are included, because match_pending measures the next frame against the first
  // frame's grid. `first_time` and `first_frequency` stay unchanged for the same reason.
  entry.periods += frames_ahead;
  entry.snr_sum += frame.snr_2500;
  ++entry.frames;
  entry.frames_missing = entry.frames_missing || frames_ahead >= 2;

  // Copied because remove_pending overwrites or destroys the slot that `entry` refers to.
  const PendingMessage updated = entry;
  post(updated, frame.complete);
  if (frame.complete) remove_pending(state, static_cast<std::size_t>(slot));
  return updated;
}

void mark_start_lost(std::int64_t id) {
  for (PendingMessage &entry : reassembly_state().pending_messages)
    if (entry.id == id) entry.start_lost = true;
  ResultQueue &queue = result_queue();
  // A message may be queued several times as it grows, so the loop goes through every unread entry
  // instead of stopping at the first with this id.
  for (int k = queue.read_position; k < queue.read_position + queue.count; ++k) {
    QueuedMessage &queued = queue.entries[static_cast<std::size_t>(k)];
    if (queued.id == id) queued.start_lost = true;
  }
}

void undo_join(const JoinCheck &check) {
  ReassemblyState &state = reassembly_state();
  const auto joined =
      std::find_if(state.pending_messages.begin(), state.pending_messages.end(),
                   [&](const PendingMessage &entry) { return entry.id == check.before.id; });
  if (joined != state.pending_messages.end()) {
    // Exact comparison works here: continue_message copied the frame's time into `last_time`, and
    // shift_times moves both alike.
    if (joined->last_time != check.frame.time) return;  // a later frame joined it since
    *joined = check.before;
  } else if (check.frame.complete &&
             state.pending_messages.size() < static_cast<std::size_t>(kMaxPendingMessages)) {
    state.pending_messages.push_back(check.before);  // the frame had ended it
  } else {
    return;
  }
  post(check.before, false);
  // Called directly because reassemble_frame would report the frame as already used; the join had
  // remembered it.
  const std::optional<PendingMessage> started = start_message(check.frame, false);
  const auto frame_heard = [&](const HeardFrame &heard) {
    return heard.message == check.before.id && heard.time == check.frame.time;
  };
  if (!started) {
    // Otherwise the frame would go on counting as one of the restored message's in later start
    // checks.
    std::erase_if(state.heard_frames, frame_heard);  // no room for its message: forgotten
    return;
  }
  // The heard entry moves to the new message, so in_progress asks about the right one when a later
  // frame looks back at it.
  for (HeardFrame &heard : state.heard_frames)
    if (frame_heard(heard)) heard.message = started->id;
}

ReassemblyOutcome reassemble_frame(const CandidateRecord &frame, float period) {
  ReassemblyState &state = reassembly_state();
  ReassemblyOutcome reported;
  reported.already_reported = true;
  reported.pending_count = static_cast<int>(state.pending_messages.size());
  if (already_used(state, frame)) return reported;

  // The message the frame continues is the one it fits the fewest frame
  // periods ahead; two that it fits as well leave it to neither.
  int chosen = -1;
  // One more than any match can give, so the first match always wins over it.
  int chosen_ahead = kMaxFramesAhead + 1;
  bool ambiguous = false;
  for (std::size_t k = 0; k < state.pending_messages.size(); ++k) {
    const PendingMatch m = match_pending(state.pending_messages[k], frame, period);
    if (!m.match) continue;
    // Nothing has been changed by this point, so returning is harmless even if an earlier entry
    // had already been chosen.
    if (m.duplicate) return reported;  // the first duplicate settles it
    if (m.frames_ahead < chosen_ahead) {
      chosen = static_cast<int>(k);
      chosen_ahead = m.frames_ahead;
      // A closer fit clears an earlier tie: fits at 2, 2 and 1 periods ahead choose the last,
      // while 1 and 1 leave the frame to start a new message.
      ambiguous = false;
    } else if (m.frames_ahead == chosen_ahead) {
      ambiguous = true;
    }
  }
  if (chosen < 0 || ambiguous) {
    const bool start_lost = start_was_lost(frame, period);
    const std::optional<PendingMessage> started = start_message(frame, start_lost);
    ReassemblyOutcome outcome;
    outcome.pending_count = static_cast<int>(state.pending_messages.size());
    // The dropped frame leaves `already_reported` false and `message_id` 0, which tells it apart
    // from a duplicate.
    if (!started) return outcome;  // no room for another message in progress
    remember_heard(state, {frame.frequency, frame.time, started->id});
    if (!start_lost)
      state.start_checks.push_back(
          {started->id, frame.frequency, frame.time, peak_before(frame, period)});
    const int slot = frame.complete ? -1 : outcome.pending_count - 1;
    return outcome_for(state, *started, slot);
  }
  if (chosen_ahead >= kLineBreakFramesAhead)
    state.join_checks.push_back({state.pending_messages[static_cast<std::size_t>(chosen)], frame});
  const std::optional<PendingMessage> grown = continue_message(chosen, frame, chosen_ahead);
  // `grown` is never empty here, since `chosen` is an index into the table that nothing has
  // altered since the search.
  remember_heard(state, {frame.frequency, frame.time, grown->id});
  return outcome_for(state, *grown, frame.complete ? -1 : chosen);
}

void age_messages(float window_start_time, float period) {
  ReassemblyState &state = reassembly_state();
  // With a period of 2 s and a window starting at 20 s the reference is 18.5 s. Used frames are
  // then kept from 18.45 s and heard ones from 10.5 s, and messages whose latest frame began
  // before about 12.4 s are flushed.
  const float reference = window_start_time - kWindowLead * period;

  const float oldest_kept = reference - kRecentTimeTolerance;
  std::erase_if(state.recent_frames,
                [oldest_kept](const RecentFrame &used) { return !(used.time >= oldest_kept); });
  // A frame of this window may look back three frame periods, and a peak
  // may be a last frame's seen from a later window.
  const float oldest_heard = reference - (static_cast<float>(kMaxFramesAhead) + 1.0f) * period;
  std::erase_if(state.heard_frames,
                [oldest_heard](const HeardFrame &heard) { return !(heard.time >= oldest_heard); });

  const float overdue = kStaleFrames * period + kStaleMargin;
  for (std::size_t k = 0; k < state.pending_messages.size();) {
    const PendingMessage &entry = state.pending_messages[k];
    if (reference - entry.last_time > overdue) {
      // Posted before removal, because `entry` refers to the slot that remove_pending overwrites.
      post(entry, false);
      remove_pending(state, k);  // the moved-in entry is examined next
    } else {
      ++k;
    }
  }
}

}  // namespace varq
