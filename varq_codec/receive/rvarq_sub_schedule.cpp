// The decode schedule: which windows of the growing receive buffer are new,
// one decoder run per window, and the look-back runs after it.

#include <algorithm>
#include <optional>
#include <vector>

#include "varq_codec/common/four2a.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/subtract_varq.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_candidates.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/receive/varq_tbcc_list_decoder.h"

namespace varq {

DecodeSchedule &decode_schedule() {
  static DecodeSchedule schedule;
  return schedule;
}

namespace {

float window_start_time(std::int64_t window_start) {
  return static_cast<float>(window_start - 1) / static_cast<float>(kInputRate);
}

// A restart forgets the messages in progress; the result queue and the
// message ids carry on.
void restart(DecodeSchedule &schedule, std::int64_t count) {
  schedule.restart_count = count;
  schedule.next_start = 1;
  reassembly_state().clear_tables();
  schedule.armed = true;
}

// One run per earlier window, with every frame this window's run accepted
// removed at once: a frame hidden under two of them shows only with both gone.
void look_back(std::span<const std::int16_t> samples, std::int64_t window_start,
               std::int64_t first_window_index, int window_length, int nsps,
               const SearchParameters &search) {
  // The next runs overwrite the list.
  const std::vector<RunDecode> accepted = decoder_run_state().run_decodes;
  if (accepted.empty()) return;
  const std::int64_t quarter = window_hop(nsps);
  for (int step = 1; step <= kLookBackSteps; ++step) {
    const std::int64_t start = window_start - step * quarter;
    if (start <= 0) continue;
    LookBackRequest &request = decoder_run_state().look_back_request;
    request.set = true;
    request.frames = accepted;
    varq_mdecode(start, first_window_index,
                 samples.subspan(static_cast<std::size_t>(start - 1),
                                 static_cast<std::size_t>(window_length)),
                 nsps, search);
  }
}

// A run of exact zeros this long (20 ms) is no receiver's noise but no audio
// at all: a sound card started or a stream resumed there.
inline constexpr std::ptrdiff_t kSilentRunSamples = kInputRate / 50;

// Whether the `length` samples from `first` hold digital silence. The sync
// measured across the edge where noise begins is not a frame's: the noise
// level it is weighed against is partly nothing.
bool holds_digital_silence(std::span<const std::int16_t> samples, std::int64_t first, int length) {
  if (first < 0 || first + length > std::ssize(samples)) return false;
  std::ptrdiff_t run = 0;
  for (const std::int16_t sample :
       samples.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(length))) {
    run = sample == 0 ? run + 1 : 0;
    if (run >= kSilentRunSamples) return true;
  }
  return false;
}

// The sync a message's first frame `periods` frame periods earlier would
// show, where the station was not sending another frame of its own and
// there was audio to measure.
std::optional<SyncAtPlace> sync_before(std::span<const std::int16_t> samples, int window_length,
                                       int nsps, const StartCheck &check, int periods) {
  const float period = frame_period(nsps);
  const float place = check.time - static_cast<float>(periods - 1) * period;
  if (other_frame_before(check.frequency, place, period)) return std::nullopt;
  const float from = place - period - kStartCheckLead;
  if (holds_digital_silence(samples, std::llround(static_cast<double>(from) * kInputRate),
                            window_length))
    return std::nullopt;
  return sync_at_place(decoder_run_state(), samples, window_length, nsps, check.frequency,
                       place - period, kStartCheckLead);
}

// Each message the runs started without a sign of a lost start: the sync
// symbols where the station's previous frame, and the one before it, would
// have begun. Sync there whose phases hold together is a frame the runs did
// not decode, the message's lost first frame; noise, and other stations'
// frames that start elsewhere, hardly ever line up so.
void check_lost_starts(std::span<const std::int16_t> samples, int window_length, int nsps) {
  std::vector<StartCheck> &checks = reassembly_state().start_checks;
  for (const StartCheck &check : checks) {
    const std::optional<SyncAtPlace> before = sync_before(samples, window_length, nsps, check, 1);
    if (!before || !(before->coherence >= kStartLostSyncCoherence)) continue;
    const std::optional<SyncAtPlace> earlier = sync_before(samples, window_length, nsps, check, 2);
    const StartSync sync{before->coherence, before->snr_db, earlier ? earlier->coherence : 0.0f};
    if (sync_shows_lost_start(check, sync)) mark_start_lost(check.message_id);
  }
  checks.clear();
}

// Each join over what may be a break between two lines: the sync symbols
// a frame period before the joined frame, where the message's lost frame
// would have begun. With no frame's sync there the station paused, and the
// frame is the first of its next line.
void check_joins(std::span<const std::int16_t> samples, int window_length, int nsps) {
  std::vector<JoinCheck> &checks = reassembly_state().join_checks;
  for (const JoinCheck &check : checks) {
    const std::optional<SyncAtPlace> sync =
        sync_at_place(decoder_run_state(), samples, window_length, nsps, check.frame.frequency,
                      check.frame.time - frame_period(nsps), kStartCheckLead);
    if (sync && sync->coherence < kJoinGapSyncCoherence && sync->snr_db < kJoinGapSyncSnrDb)
      undo_join(check);
  }
  checks.clear();
}

}  // namespace

void rvarq_sub(std::span<const std::int16_t> samples, int nsps, int lowest_hz, int highest_hz,
               float centre_hz, float half_width_hz, const std::atomic<bool> *stop) {
  if (!supported_samples_per_symbol(nsps)) return;
  const std::int64_t hop = window_hop(nsps);
  const int length = window_length(nsps);
  const auto count = static_cast<std::int64_t>(samples.size());

  DecodeSchedule &schedule = decode_schedule();
  const bool cleared = count < schedule.previous_count;
  schedule.previous_count = count;
  if (!schedule.armed || count <= schedule.restart_count || cleared) {
    restart(schedule, count);
    return;
  }

  SearchParameters search;
  search.lowest_hz = static_cast<float>(lowest_hz);
  search.highest_hz = static_cast<float>(highest_hz);
  search.centre_hz = centre_hz;
  search.half_width_hz = half_width_hz;
  search.sync_threshold_db = kNarrowSyncThresholdDb;
  search.diagnostics = decoder_diagnostics().level;
  while (schedule.next_start + length - 1 <= count) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    decode_window(samples, schedule.next_start, kFirstWindowIndex, length, nsps, search);
    schedule.next_start += hop;
  }
}

void decode_window(std::span<const std::int16_t> samples, std::int64_t window_start,
                   std::int64_t first_window_index, int window_length, int nsps,
                   const SearchParameters &search) {
  age_messages(window_start_time(window_start), frame_period(nsps));
  age_known_frames(decoder_run_state(), window_start_time(window_start), frame_period(nsps));
  decoder_run_state().look_back_request.set = false;
  varq_mdecode(window_start, first_window_index,
               samples.subspan(static_cast<std::size_t>(window_start - 1),
                               static_cast<std::size_t>(window_length)),
               nsps, search);
  look_back(samples, window_start, first_window_index, window_length, nsps, search);
  check_joins(samples, window_length, nsps);
  check_lost_starts(samples, window_length, nsps);
}

std::int64_t samples_still_needed(std::int64_t count, int nsps) {
  const DecodeSchedule &schedule = decode_schedule();
  if (!schedule.armed || !supported_samples_per_symbol(nsps)) return 0;
  const std::int64_t earliest =
      schedule.next_start - 1 - kLookBackSteps * std::int64_t{window_hop(nsps)};
  return std::clamp<std::int64_t>(count - std::max<std::int64_t>(earliest, 0), 0, count);
}

void rebase_decoder(std::int64_t removed) {
  if (removed <= 0) return;
  DecodeSchedule &schedule = decode_schedule();
  schedule.next_start = std::max<std::int64_t>(1, schedule.next_start - removed);
  schedule.previous_count -= removed;
  schedule.restart_count -= removed;
  const auto seconds = static_cast<float>(static_cast<double>(removed) / kInputRate);
  reassembly_state().shift_times(seconds);
  decoder_run_state().shift_times(seconds);
  result_queue().shift_times(seconds);
}

// The FFT plans, transform slots and chirp tables are caches keyed on their
// sizes, and four2a plans are tied to the addresses of the run state's and
// the subtraction's arrays: emptying keeps all of them.
void reset_decoder_state() {
  decode_schedule().reset();
  subtraction_state().reset();
  payload_correlator().reset();
  list_decoder_state().reset();
  result_queue().reset();
  reassembly_state().reset();
  decoder_run_state().reset();
  candidate_decode_state().reset();
  decoder_profile().reset();
  candidate_trace().reset();
}

// Plans first: once the four2a table is empty no plan refers to the arrays
// that are freed after it.
void release_decoder_state() {
  reset_decoder_state();
  fourier_plans().reset();
  subtraction_state() = SubtractionState{};
  decoder_run_state() = DecoderRunState{};
}

}  // namespace varq
