// Decoder benchmark: sensitivity, false messages and speed of the whole
// receiver, on test audio made with the transmit codec over seeded Gaussian
// noise (SNR in the usual 2500 Hz reference bandwidth). All decoding goes
// through the program's receiver: 1,024-sample chunks, a poll after each.
//
//   bench_decoder            quick figures (a few minutes)
//   bench_decoder --full     100 trials per SNR step, ten hours of noise
//   bench_decoder --smoke    seconds; for the test suite
//   bench_decoder --only corpus   exact output on a fixed set of recordings,
//                                 to compare before and after a change
//   bench_decoder --only snr      the SNR each message is reported with against
//                                 the SNR it was made at
//   bench_decoder --only stages   where the frames that are not decoded are
//                                 lost, stage by stage, beside the list
//                                 decoder handed each frame's true start and
//                                 frequency
//   bench_decoder --only extras   messages nobody sent, from strong long lines
//   bench_decoder --only crowded  messages found whole and messages nobody
//                                 sent on a crowded band, and the fragments
//                                 marked "start lost"
//   bench_decoder --only gates    what the accept side sees of false and real
//                                 decodes (frame SNR, phase coherence, the
//                                 sync gate, list-decoder attempt and rank),
//                                 to set the gates from
//   bench_decoder --only channels the stage table through HF channels: a
//                                 two-path fading channel (flutter and
//                                 moderate) and a linear drift
//   bench_decoder --only corrupted messages from frames that are not
//                                 codewords: the true sync and random
//                                 payload tones
//   bench_decoder --only sweep    strong long lines and one-frame messages at
//                                 every offset of the band: how many come out
//                                 whole and at their place, and where not
// Options: --trials N, --noise-hours H, --hours H (of corrupted frames),
//          --speed-seconds S, --seed N,
//          --only probability|false|speed|corpus|snr|stages|extras|gates|crowded|channels|
//                 corrupted|sweep,
//          --recordings N (crowded-band recordings), --recording R (only that one),
//          --trace (crowded band: the lines and frames near every message
//                   nobody sent, every fragment not marked "start lost" and
//                   every message with its start marked),
//          --message one|four (probability, stages), one|line (sweep),
//          --channel flutter|moderate|drift,
//          --sweep-from HZ, --sweep-to HZ, --sweep-step HZ (offsets of the sweep),
//          --jobs N (processes for the stage tables, the noise and corrupted hours)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/codec/decoder_audio.h"
#include "varq_codec/common/varq_source_codec.h"
#include "varq_codec/receive/receiver.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode_candidates.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_reassembly.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/receive/varq_tbcc_list_decoder.h"

using varq::ReceivedMessage;
using varq::Receiver;

namespace {

struct Options {
  int trials = 20;
  double noiseHours = 1.0;
  double corruptedHours = 2.0;
  double speedSeconds = 120.0;
  int snrStep = 1;
  std::uint32_t seed = 1;
  int jobs = 1;
  int recordings = 40;  // crowded-band recordings
  int recording = -1;   // only this crowded-band recording; -1 all
  bool trace = false;   // crowded band: what the decoder did near every message it got wrong
  std::string only;
  std::string message;  // "one" or "four": only that message's curves; "one" or "line" in the sweep
  std::string channel;  // only that HF channel's table
  double sweepFrom = 1210.0;  // Hz, tone 0 of the sweep's first offset
  double sweepTo = 1790.0;    // Hz, ... and its last
  double sweepStep = 0.5;     // Hz between offsets
  std::string command;
};

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs job(0) .. job(jobs - 1), each in a process of its own (the decoder's
// state is per process), and adds up the counters they return; every job
// must return as many. One job runs here, without a fork.
std::vector<long> inProcesses(int jobs, const std::function<std::vector<long>(int)> &job) {
  if (jobs <= 1) return job(0);
  std::vector<std::pair<pid_t, int>> children;
  for (int j = 0; j < jobs; ++j) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(1);
    }
    if (pid == 0) {
      close(fds[0]);
      const std::vector<long> counts = job(j);
      const long n = static_cast<long>(counts.size());
      if (write(fds[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n) ||
          write(fds[1], counts.data(), counts.size() * sizeof(long)) !=
              static_cast<ssize_t>(counts.size() * sizeof(long)))
        _exit(1);
      std::fflush(stdout);
      _exit(0);
    }
    close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  std::vector<long> total;
  for (const auto &[pid, fd] : children) {
    long n = 0;
    std::vector<long> counts;
    if (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n) && n >= 0) {
      counts.resize(static_cast<std::size_t>(n));
      std::size_t got = 0;
      const std::size_t want = counts.size() * sizeof(long);
      auto *bytes = reinterpret_cast<char *>(counts.data());
      while (got < want) {
        const ssize_t r = read(fd, bytes + got, want - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      if (got != want) counts.clear();
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (counts.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a measuring process failed\n");
      std::exit(1);
    }
    if (total.empty()) total.assign(counts.size(), 0);
    for (std::size_t i = 0; i < counts.size() && i < total.size(); ++i) total[i] += counts[i];
  }
  return total;
}

// Feeds samples to a fresh receiver like the capture does; collects the
// messages and, optionally, the CPU time of every poll.
struct Feeder {
  Receiver path;
  std::vector<ReceivedMessage> messages;
  std::vector<double> pollSeconds;        // every poll
  std::vector<double> windowPollSeconds;  // polls that ran at least one window
  bool timePolls = false;
  std::vector<int16_t> chunk;

  void feed(std::span<const int16_t> samples) {
    for (const int16_t s : samples) {
      chunk.push_back(s);
      if (chunk.size() == 1024) flush();
    }
  }
  void finish() {
    std::vector<int16_t> silence(
        static_cast<std::size_t>(varq::window_length(varq::kInputSamplesPerSymbol)), 0);
    feed(silence);
    if (!chunk.empty()) flush();
  }
  void flush() {
    path.addSamples(chunk);
    chunk.clear();
    const double start = timePolls ? cpuSeconds() : 0.0;
    const int runsBefore = varq::decoder_profile().runs;
    std::vector<ReceivedMessage> got = path.poll();
    if (timePolls) {
      pollSeconds.push_back(cpuSeconds() - start);
      if (varq::decoder_profile().runs != runsBefore)
        windowPollSeconds.push_back(pollSeconds.back());
    }
    messages.insert(messages.end(), got.begin(), got.end());
  }
};

// ---- decode probability ------------------------------------------------------

struct Band {
  const char *name;
  bool narrow;
};

// The messages and bands the probability and stage trials are made of.
const std::vector<std::pair<const char *, std::string>> kTrialMessages{
    {"one-frame", "CQ 0A1BC CQ"},
    {"four-frame", "CQ 0A1BC CQ JO22 599 12345 QSL TU"},
};
const std::array<Band, 2> kTrialBands{{{"narrow 1500+-15 Hz", true}, {"wide 1200-1790 Hz", false}}};

float randomFrequency(std::mt19937 &random, bool narrow) {
  if (narrow) return std::uniform_real_distribution<float>(1485.0f, 1515.0f)(random);
  // The wide bands below and above the narrow one, tone 0 within 1200..1790 Hz.
  const float x = std::uniform_real_distribution<float>(0.0f, 530.0f)(random);
  return x < 270.0f ? 1200.0f + x : 1530.0f + (x - 270.0f);
}

struct TrialResult {
  bool found = false;
  float snrDb = 0;            // as reported, when found
  bool frequencyOff = false;  // found, but more than 5 Hz from the frequency sent
  int partialMessages = 0;    // the message with lost frames (" ... ")
  int falseMessages = 0;      // anything else
};

// ---- HF channels -------------------------------------------------------------

struct Channel {
  const char *name;
  const char *key;  // for --channel
  decoder_audio::Channel model;
};
const std::array<Channel, 3> kChannels{
    {{"flutter (two paths, 0.5 ms, 10 Hz spread)", "flutter", decoder_audio::kFlutter},
     {"moderate (two paths, 1 ms, 0.5 Hz spread)", "moderate", decoder_audio::kModerateFading},
     {"drift (1.06 Hz/s, up or down)", "drift", decoder_audio::kDrift}}};

// A trial's recording: the message at a random frequency of the band and a
// random start (s) in its first second, at `snrDb` in noise, through the
// channel if one is given.
struct TrialAudio {
  std::vector<varq::PayloadField> payloads;
  float frequency = 0;  // Hz, tone 0
  double start = 0;     // s
  std::vector<int16_t> samples;
};

TrialAudio trialAudio(const std::string &text, float snrDb, bool narrow, std::mt19937 &random,
                      const Channel *channel = nullptr) {
  TrialAudio made;
  made.payloads = decoder_audio::message_payloads(text);
  made.frequency = randomFrequency(random, narrow);
  made.start = std::uniform_real_distribution<double>(0.1, 1.0)(random);
  const double seconds = made.start + static_cast<double>(made.payloads.size()) * 1.888 + 0.5;
  decoder_audio::Audio audio(static_cast<std::size_t>(seconds * decoder_audio::kRate));
  audio.add(
      channel != nullptr
          ? decoder_audio::through_channel(channel->model, made.payloads, made.frequency, random)
          : decoder_audio::waveform(made.payloads, made.frequency),
      std::llround(made.start * decoder_audio::kRate), decoder_audio::amplitude_for_snr(snrDb));
  audio.add_noise(static_cast<std::uint32_t>(random()));
  made.samples = audio.samples();
  return made;
}

TrialResult trial(const std::string &text, float snrDb, bool narrow, std::mt19937 &random) {
  const TrialAudio made = trialAudio(text, snrDb, narrow, random);
  const float frequency = made.frequency;
  const double start = made.start;
  Feeder feeder;
  feeder.feed(made.samples);
  feeder.finish();
  TrialResult result;
  for (const ReceivedMessage &m : feeder.messages) {
    if (!result.found && m.text == text && std::fabs(m.timeSeconds - start) < 0.05) {
      result.found = true;
      result.snrDb = m.snrDb;
      result.frequencyOff = std::fabs(m.frequencyHz - frequency) > 5.0f;
    } else if (m.text.find(" ... ") != std::string::npos)
      ++result.partialMessages;
    else
      ++result.falseMessages;
  }
  return result;
}

// SNR of 50 % decodes by linear interpolation between the steps; NaN when
// the curve never crosses 50 %.
double fiftyPercentPoint(const std::vector<int> &snrs, const std::vector<double> &p) {
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i - 1] < 0.5 && p[i] >= 0.5)
      return snrs[i - 1] + (0.5 - p[i - 1]) / (p[i] - p[i - 1]) * (snrs[i] - snrs[i - 1]);
  return p.empty() || p.front() < 0.5 ? std::nan("") : -999.0;
}

void probability(const Options &options) {
  const auto &messages = kTrialMessages;
  const auto &bands = kTrialBands;
  std::vector<int> snrs;
  for (int snr = -24; snr <= -8; snr += options.snrStep) snrs.push_back(snr);

  std::printf(
      "\nDecode probability (%d trials per step; message found with its text, "
      "within 50 ms)\n",
      options.trials);
  std::mt19937 random(options.seed);
  int falseInTrials = 0;
  int partialInTrials = 0;
  int frequencyOff = 0;
  for (const auto &[label, text] : messages) {
    if (!options.message.empty() && !std::string_view(label).starts_with(options.message)) continue;
    const auto frames = decoder_audio::message_payloads(text).size();
    std::printf("\n%s message \"%s\" (%zu frames, all needed)\n  SNR dB", label, text.c_str(),
                frames);
    for (const Band &band : bands) std::printf("  %20s", band.name);
    std::printf("\n");
    std::vector<std::vector<double>> curves(2);
    for (const int snr : snrs) {
      std::printf("  %6d", snr);
      for (std::size_t b = 0; b < 2; ++b) {
        int found = 0;
        for (int t = 0; t < options.trials; ++t) {
          const TrialResult r = trial(text, static_cast<float>(snr), bands[b].narrow, random);
          found += r.found ? 1 : 0;
          falseInTrials += r.falseMessages;
          partialInTrials += r.partialMessages;
          frequencyOff += r.frequencyOff ? 1 : 0;
        }
        const double p = static_cast<double>(found) / options.trials;
        curves[b].push_back(p);
        std::printf("  %20.2f", p);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    std::printf("  50 %% ");
    for (std::size_t b = 0; b < 2; ++b)
      std::printf("  %17.1f dB", fiftyPercentPoint(snrs, curves[b]));
    std::printf("\n");
  }
  std::printf(
      "  during the trials: %d messages found more than 5 Hz from their frequency, "
      "%d with lost frames (\" ... \"), %d other messages\n",
      frequencyOff, partialInTrials, falseInTrials);
}

// ---- where frames are lost ---------------------------------------------------------

// Stages in the order a frame goes through them; a frame that is not
// decoded is counted at the first stage that none of its candidates passed.
enum Stage {
  kNoPeak,         // no candidate within 2.5 Hz and 10 ms of the truth
  kGateOff,        // candidates there, none through the sync gate nor refined close to it
  kGateRefused,    // candidates there, one refined close to it, none through the sync gate
  kRefinementOff,  // through the gate, but more than 1 Hz or 5 ms off after refinement
  kListFailed,     // close enough, but the list decoder found no codeword (or no text)
  kNotAFrame,      // decoded, then refused as a false frame
  kNotShown,       // decoded, but the message was not shown with its text and time
  kAccepted,       // the message shown, with its text, within 50 ms
  kStages
};
constexpr const char *kStageNames[kStages] = {"no peak", "gate off", "gate",      "refine",
                                              "list",    "refused",  "not shown", "accepted"};
constexpr float kPeakHz = 2.5f;
constexpr double kPeakSeconds = 0.010;
constexpr float kRefinedHz = 1.0f;
constexpr double kRefinedSeconds = 0.005;

// The list decoder handed a start and frequency of the frame (the truth, or
// where the search put it), in the window that holds the whole frame with
// the start in its first quarter.
bool decodesAt(std::span<const int16_t> samples, double start, float frequency,
               const varq::PayloadField &sent) {
  varq::DecoderRunState &state = varq::decoder_run_state();
  varq::prepare_sub_mode(state, decoder_audio::kNsps);
  const int length = varq::window_length(decoder_audio::kNsps);
  const long hop = varq::window_hop(decoder_audio::kNsps);
  const long first = std::llround(start * decoder_audio::kRate);
  const long windowFirst = (first / hop) * hop;
  if (windowFirst + length > static_cast<long>(samples.size())) return false;
  varq::set_window(state, windowFirst + 1, length);
  const std::span<varq::Complex> baseband = state.tables.window_baseband.span();
  varq::analytic_downsample(
      samples.subspan(static_cast<std::size_t>(windowFirst), static_cast<std::size_t>(length)),
      length, baseband.data(), state.nfft);
  std::fill(baseband.begin() + state.npts, baseband.begin() + state.nfft, varq::Complex{});
  const int n = state.tables.geometry.symbol_samples;
  varq::prepare_payload_correlator(varq::payload_correlator(), n);
  varq::mix_down(baseband.first(static_cast<std::size_t>(state.npts)), state.candidate(),
                 state.npts, varq::kWorkingRate, -frequency);
  const double dt = static_cast<double>(first - windowFirst) / decoder_audio::kRate;
  const int offset = static_cast<int>(std::lround(dt * static_cast<double>(varq::kWorkingRate))) +
                     varq::kSyncSymbols * n;
  varq::ListMetricArray coherent{};
  varq::ListMetricArray halves{};
  varq::correlate_payload(varq::payload_correlator(), state.candidate(), offset,
                          varq::ToneSymbolGrid{coherent, varq::kTones, varq::kPayloadSymbols},
                          varq::ToneSymbolGrid{halves, varq::kTones, varq::kPayloadSymbols});
  const varq::ListDecodeResult decoded = varq::tbcc_list_decode(coherent, halves);
  if (!decoded.ok) return false;
  for (int i = 0; i < varq::kInformationBits; ++i)
    if ((sent[static_cast<std::size_t>(i)] == '1') !=
        (decoded.bits[static_cast<std::size_t>(i)] != 0))
      return false;
  return true;
}

Stage lostAt(const std::vector<varq::TracedCandidate> &candidates, double start, float frequency) {
  bool near = false;
  bool gated = false;
  bool refined = false;
  Stage furthest = kNoPeak;
  for (const varq::TracedCandidate &c : candidates) {
    if (std::fabs(c.peak_frequency - frequency) > kPeakHz ||
        std::fabs(static_cast<double>(c.peak_time) - start) > kPeakSeconds)
      continue;
    near = true;
    refined = refined || (std::fabs(c.frequency - frequency) <= kRefinedHz &&
                          std::fabs(static_cast<double>(c.time) - start) <= kRefinedSeconds);
    if (c.stage == varq::CandidateStage::gate_refused) continue;
    gated = true;
    if (c.stage == varq::CandidateStage::not_a_frame)
      furthest = std::max(furthest, kNotAFrame);
    else if (c.stage == varq::CandidateStage::accepted ||
             c.stage == varq::CandidateStage::duplicate)
      furthest = std::max(furthest, kNotShown);
  }
  if (furthest != kNoPeak) return furthest;
  if (!near) return kNoPeak;
  if (!gated) return refined ? kGateRefused : kGateOff;
  return refined ? kListFailed : kRefinementOff;
}

// What the sync gate sees, for the gate to be set from: the sync SNR, the
// coherent sync SNR and the sync symbols right of the trial frame's best
// candidate (its map peak near the truth, the largest sync SNR), of all
// frames and of those lost at the gate, against every candidate of the
// trials that lies far from the frame (noise). Counted at -18 to -14 dB.
constexpr int kMeasureBins = 24;
constexpr double kSyncSnrLowest = 0.0;   // dB, first bin of the sync SNR; 0.5 dB bins
constexpr double kCoherentLowest = 0.0;  // dB, first bin of the coherent sync SNR; 1 dB bins
constexpr int kNsyncBins = varq::kSyncSymbols + 1;
enum MeasureSet { kAllFrames, kGateLost, kNoise, kMeasureSets };
constexpr std::size_t kSetCells = 2 * kMeasureBins + kNsyncBins;
constexpr std::size_t kMeasureCells = kMeasureSets * kSetCells + 1;  // + trials counted
constexpr float kNoiseHz = 20.0f;
constexpr double kNoiseSeconds = 0.2;

std::size_t measureBin(double value, double lowest, double step) {
  return static_cast<std::size_t>(
      std::clamp(static_cast<int>(std::floor((value - lowest) / step)), 0, kMeasureBins - 1));
}

void countMeasures(const varq::TracedCandidate &c, MeasureSet set, std::vector<long> &counts,
                   std::size_t base) {
  const std::size_t at = base + static_cast<std::size_t>(set) * kSetCells;
  ++counts[at + measureBin(static_cast<double>(c.sync_snr), kSyncSnrLowest, 0.5)];
  ++counts[at + kMeasureBins +
           measureBin(static_cast<double>(c.coherent_sync_snr), kCoherentLowest, 1.0)];
  ++counts[at + 2 * kMeasureBins +
           static_cast<std::size_t>(std::clamp(c.nsync, 0, varq::kSyncSymbols))];
}

void gateMeasures(const std::vector<varq::TracedCandidate> &candidates, double start,
                  float frequency, Stage stage, std::vector<long> &counts, std::size_t base) {
  const varq::TracedCandidate *best = nullptr;
  for (const varq::TracedCandidate &c : candidates) {
    if (c.continuation) continue;
    const bool near = std::fabs(c.peak_frequency - frequency) <= kPeakHz &&
                      std::fabs(static_cast<double>(c.peak_time) - start) <= kPeakSeconds;
    if (near && (best == nullptr || c.sync_snr > best->sync_snr)) best = &c;
    if (std::fabs(c.frequency - frequency) > kNoiseHz ||
        std::fabs(static_cast<double>(c.time) - start) > kNoiseSeconds)
      countMeasures(c, kNoise, counts, base);
  }
  ++counts[base + kMeasureCells - 1];
  if (best == nullptr) return;
  countMeasures(*best, kAllFrames, counts, base);
  if (stage == kGateRefused || stage == kGateOff) countMeasures(*best, kGateLost, counts, base);
}

void printGateMeasures(const std::vector<long> &counts, std::size_t base) {
  const long trials = counts[base + kMeasureCells - 1];
  if (trials == 0) return;
  auto above = [&](MeasureSet set, std::size_t offset, std::size_t bin) {
    long n = 0;
    for (std::size_t k = bin; k < kMeasureBins; ++k)
      n += counts[base + static_cast<std::size_t>(set) * kSetCells + offset + k];
    return n;
  };
  auto total = [&](MeasureSet set) { return above(set, 0, 0); };
  std::printf(
      "  what the sync gate sees at -18 to -14 dB (%ld trials): frames' best candidate "
      "(%ld), those lost at the gate (%ld), noise candidates per trial\n",
      trials, total(kAllFrames), total(kGateLost));
  std::printf("    sync SNR >= dB     frames  gate-lost   noise/trial\n");
  for (std::size_t k = 4; k < 16; ++k)
    std::printf("    %13.1f  %9ld  %9ld  %12.3f\n", kSyncSnrLowest + 0.5 * static_cast<double>(k),
                above(kAllFrames, 0, k), above(kGateLost, 0, k),
                static_cast<double>(above(kNoise, 0, k)) / static_cast<double>(trials));
  std::printf("    coherent >= dB     frames  gate-lost   noise/trial\n");
  for (std::size_t k = 4; k < 20; ++k)
    std::printf("    %13.1f  %9ld  %9ld  %12.3f\n", kCoherentLowest + static_cast<double>(k),
                above(kAllFrames, kMeasureBins, k), above(kGateLost, kMeasureBins, k),
                static_cast<double>(above(kNoise, kMeasureBins, k)) / static_cast<double>(trials));
  std::printf("    sync right >=      frames  gate-lost   noise/trial\n");
  for (std::size_t k = 5; k < kNsyncBins; ++k) {
    auto nsyncAbove = [&](MeasureSet set) {
      long n = 0;
      for (std::size_t j = k; j < kNsyncBins; ++j)
        n += counts[base + static_cast<std::size_t>(set) * kSetCells + 2 * kMeasureBins + j];
      return n;
    };
    std::printf("    %13zu  %9ld  %9ld  %12.3f\n", k, nsyncAbove(kAllFrames), nsyncAbove(kGateLost),
                static_cast<double>(nsyncAbove(kNoise)) / static_cast<double>(trials));
  }
}

// One trial of the stage table: counts[stage] and counts[kStages] (decoded
// at the truth), for the first frame of the message.
void stageTrial(const std::string &text, float snrDb, bool narrow, std::uint32_t seed,
                std::vector<long> &counts, std::size_t base, std::vector<long> &measures,
                std::size_t measureBase, const Channel *channel = nullptr) {
  std::mt19937 random(seed);
  const TrialAudio made = trialAudio(text, snrDb, narrow, random, channel);
  const auto &payloads = made.payloads;
  const float frequency = made.frequency;
  const double start = made.start;
  const std::vector<int16_t> &samples = made.samples;
  Stage stage = kNoPeak;
  float refinedFrequency = 0.0f;
  double refinedTime = -1.0;
  {
    Feeder feeder;
    varq::candidate_trace().enabled = true;
    feeder.feed(samples);
    feeder.finish();
    bool shown = false;
    for (const ReceivedMessage &m : feeder.messages)
      shown = shown || (m.text == text && std::fabs(m.timeSeconds - start) < 0.05);
    stage = shown ? kAccepted : lostAt(varq::candidate_trace().candidates, start, frequency);
    if (snrDb >= -18.0f && snrDb <= -14.0f)
      gateMeasures(varq::candidate_trace().candidates, start, frequency, stage, measures,
                   measureBase);
    // The candidate whose map peak lay nearest the truth, as refined.
    const varq::TracedCandidate *nearest = nullptr;
    double nearestDistance = 1e9;
    for (const varq::TracedCandidate &c : varq::candidate_trace().candidates) {
      if (c.continuation) continue;
      const double d = std::fabs(static_cast<double>(c.peak_frequency - frequency)) /
                           static_cast<double>(kPeakHz) +
                       std::fabs(static_cast<double>(c.peak_time) - start) / kPeakSeconds;
      if (d <= 2.0 && d < nearestDistance) {
        nearestDistance = d;
        nearest = &c;
      }
    }
    if (nearest != nullptr) {
      refinedFrequency = nearest->frequency;
      refinedTime = static_cast<double>(nearest->time);
    }
  }
  ++counts[base + stage];
  varq::reset_decoder_state();
  if (decodesAt(samples, start, frequency, payloads.front())) ++counts[base + kStages];
  if (refinedTime >= 0.0 && decodesAt(samples, refinedTime, refinedFrequency, payloads.front()))
    ++counts[base + kStages + 1];
}

void stages(const Options &options) {
  const auto &messages = kTrialMessages;
  const auto &bands = kTrialBands;
  std::vector<int> snrs;
  for (int snr = -20; snr <= -11; snr += options.snrStep) snrs.push_back(snr);
  constexpr std::size_t kColumns = kStages + 2;
  std::printf(
      "\nWhere frames are lost (%d trials per step and band, %d processes): each trial "
      "counted at the first stage\nnone of its candidates passed; \"at truth\": the list "
      "decoder handed the true start and frequency;\n\"as found\": handed the start and "
      "frequency the search refined from the map peak nearest the truth\n",
      options.trials, options.jobs);
  for (const auto &[label, text] : messages) {
    if (options.message.empty() ? std::string_view(label) != "one-frame"
                                : !std::string_view(label).starts_with(options.message))
      continue;
    const std::size_t cells = snrs.size() * 2 * kColumns;
    const std::vector<long> counts = inProcesses(options.jobs, [&](int job) {
      std::vector<long> c(cells + 2 * kMeasureCells, 0);
      for (std::size_t si = 0; si < snrs.size(); ++si)
        for (std::size_t b = 0; b < 2; ++b)
          for (int t = 0; t < options.trials; ++t) {
            if (t % options.jobs != job) continue;
            const std::uint32_t seed = options.seed * 1'000'003u +
                                       static_cast<std::uint32_t>(snrs[si] + 100) * 7919u +
                                       static_cast<std::uint32_t>(b) * 104'729u +
                                       static_cast<std::uint32_t>(t) * 15'485'863u;
            stageTrial(text, static_cast<float>(snrs[si]), bands[b].narrow, seed, c,
                       (si * 2 + b) * kColumns, c, cells + b * kMeasureCells);
          }
      return c;
    });
    std::printf("\n%s message \"%s\"\n", label, text.c_str());
    for (std::size_t b = 0; b < 2; ++b) {
      std::printf("  %s\n  SNR dB", bands[b].name);
      for (const char *name : kStageNames) std::printf(" %9s", name);
      std::printf("  at truth  as found\n");
      std::vector<double> p;
      for (std::size_t si = 0; si < snrs.size(); ++si) {
        std::printf("  %6d", snrs[si]);
        const std::size_t base = (si * 2 + b) * kColumns;
        for (std::size_t k = 0; k < kColumns; ++k) std::printf(" %9ld", counts[base + k]);
        std::printf("\n");
        p.push_back(static_cast<double>(counts[base + kAccepted]) / options.trials);
      }
      std::printf("  50 %% decoded at %.1f dB\n", fiftyPercentPoint(snrs, p));
      printGateMeasures(counts, cells + b * kMeasureCells);
    }
  }
}

// The fading channels' targets from -10 dB up: the smallest share of what
// the list decoder handed the true place decodes, and every step that
// decodes fewer frames than the step below it.
constexpr int kChannelTargetFromDb = -10;

void printChannelTargets(const std::vector<int> &snrs, const std::vector<long> &counts,
                         std::size_t columns) {
  double fewest = 1e9;
  int fewestAt = 0;
  std::string dips;
  long previous = -1;
  for (std::size_t si = 0; si < snrs.size(); ++si) {
    if (snrs[si] < kChannelTargetFromDb) continue;
    const long accepted = counts[si * columns + kAccepted];
    const long truth = counts[si * columns + kStages];
    const double share = truth > 0 ? 100.0 * static_cast<double>(accepted) / truth : 100.0;
    if (share < fewest) {
      fewest = share;
      fewestAt = snrs[si];
    }
    if (previous >= 0 && accepted < previous)
      dips += " " + std::to_string(snrs[si - 1]) + "->" + std::to_string(snrs[si]) + " dB (" +
              std::to_string(previous) + "->" + std::to_string(accepted) + ")";
    previous = accepted;
  }
  std::printf(
      "  from %d dB up: at least %.1f %% of truth (at %d dB); fewer frames at a higher SNR:%s\n",
      kChannelTargetFromDb, fewest, fewestAt, dips.empty() ? " none" : dips.c_str());
}

// The stage table of one-frame messages through each HF channel, half the
// trials in each band, beside the list decoder handed the true start and
// frequency (the frequency sent; for a drift, that of the frame's middle).
void channels(const Options &options) {
  const std::string text = kTrialMessages.front().second;
  constexpr std::size_t kColumns = kStages + 2;
  std::printf(
      "\nOne-frame messages through HF channels (%d trials per step, half in each band, %d "
      "processes);\ncolumns as in the stage table\n",
      options.trials, options.jobs);
  for (std::size_t ch = 0; ch < kChannels.size(); ++ch) {
    const Channel &channel = kChannels[ch];
    if (!options.channel.empty() && options.channel != channel.key) continue;
    std::vector<int> snrs;
    if (channel.model.doppler_hz > 0.0) {
      for (int snr = -14; snr <= -8; snr += options.snrStep) snrs.push_back(snr);
      for (const int snr : {-6, -4, -2, 0, 3, 6, 10, 20}) snrs.push_back(snr);
    } else {
      for (int snr = -20; snr <= -12; snr += options.snrStep) snrs.push_back(snr);
    }
    const std::size_t cells = snrs.size() * kColumns;
    const std::vector<long> counts = inProcesses(options.jobs, [&](int job) {
      std::vector<long> c(cells + kMeasureCells, 0);
      for (std::size_t si = 0; si < snrs.size(); ++si)
        for (int t = job; t < options.trials; t += options.jobs) {
          // The seed leaves the SNR out: trial t is the same recording at
          // every step (frequency, start, fading and noise), only its level
          // differs, so that a step decoding fewer frames than the one below
          // shows the decoder, not the luck of the fades drawn.
          const std::uint32_t seed = options.seed * 1'000'033u +
                                     static_cast<std::uint32_t>(ch) * 104'729u +
                                     static_cast<std::uint32_t>(t) * 15'485'863u;
          stageTrial(text, static_cast<float>(snrs[si]), t % 2 == 0, seed, c, si * kColumns, c,
                     cells, &channel);
        }
      return c;
    });
    std::printf("\n%s\n  SNR dB", channel.name);
    for (const char *name : kStageNames) std::printf(" %9s", name);
    std::printf("  at truth  as found  of truth\n");
    std::vector<double> found;
    std::vector<double> atTruth;
    for (std::size_t si = 0; si < snrs.size(); ++si) {
      const std::size_t base = si * kColumns;
      std::printf("  %6d", snrs[si]);
      for (std::size_t k = 0; k < kColumns; ++k) std::printf(" %9ld", counts[base + k]);
      const long truth = counts[base + kStages];
      std::printf(" %8.1f %%\n", truth > 0 ? 100.0 * static_cast<double>(counts[base + kAccepted]) /
                                                 static_cast<double>(truth)
                                           : 0.0);
      found.push_back(static_cast<double>(counts[base + kAccepted]) / options.trials);
      atTruth.push_back(static_cast<double>(truth) / options.trials);
    }
    std::printf("  50 %% decoded at %.1f dB, at truth %.1f dB\n", fiftyPercentPoint(snrs, found),
                fiftyPercentPoint(snrs, atTruth));
    if (channel.model.doppler_hz > 0.0) printChannelTargets(snrs, counts, kColumns);
  }
}

// ---- frames that are not codewords ------------------------------------------------

// Frames with the true 13 sync symbols and 46 random payload tones, as a
// corrupted or foreign frame arrives: three begin in every frame period, each
// at a random start in it, a random tone 0 in 1210..1790 Hz and a random
// level of -10 to +10 dB, in one-minute recordings fed one after another.
// No codeword lies behind any of them: every message shown is false.
constexpr double kCorruptedRecordingSeconds = decoder_audio::kCorruptedRecordingSeconds;
constexpr int kCorruptedPerPeriod = decoder_audio::kCorruptedPerPeriod;

constexpr std::size_t kShortfallBins = 16;

std::size_t shortfallBin(float shortfall) {
  return static_cast<std::size_t>(
      std::clamp(static_cast<int>(shortfall / 0.05f), 0, static_cast<int>(kShortfallBins) - 1));
}

void corrupted(const Options &options) {
  const auto recordings =
      static_cast<long>(std::ceil(options.corruptedHours * 3600.0 / kCorruptedRecordingSeconds));
  std::printf(
      "\nMessages from frames that are not codewords: %ld one-minute recordings (%.2f hours), "
      "%d frames of true sync and random payload beginning every frame period, -10 to +10 dB "
      "(%d processes)\n",
      recordings, static_cast<double>(recordings) * kCorruptedRecordingSeconds / 3600.0,
      kCorruptedPerPeriod, options.jobs);
  const std::vector<long> totals = inProcesses(options.jobs, [&](int job) {
    long messages = 0;
    long frames = 0;
    // Frames decoded to text, by their payload shortfall (see
    // varq::FrameAgreement) in 0.05 steps: accepted, and refused.
    std::vector<long> shortfalls(2 * kShortfallBins, 0);
    Feeder feeder;
    varq::candidate_trace().enabled = true;
    const double cpuStart = cpuSeconds();
    for (long r = job; r < recordings; r += options.jobs) {
      const decoder_audio::CorruptedRecording made = decoder_audio::corrupted_recording(
          options.seed * 2'000'003u + static_cast<std::uint32_t>(r));
      const decoder_audio::Audio &audio = made.audio;
      const std::size_t before = feeder.messages.size();
      feeder.feed(audio.samples());
      frames += made.frames;
      for (const varq::TracedCandidate &c : varq::candidate_trace().candidates) {
        if (c.stage != varq::CandidateStage::accepted &&
            c.stage != varq::CandidateStage::not_a_frame)
          continue;
        const bool accepted = c.stage == varq::CandidateStage::accepted;
        ++shortfalls[(accepted ? 0 : kShortfallBins) + shortfallBin(c.shortfall)];
        if (accepted)
          std::printf(
              "    recording %ld: frame accepted at %.3f s %.1f Hz: sync %d/%.1f dB, frame "
              "%.1f dB, coherence %.1f, %d errors, disagreement %.3f, shortfall %.3f, payload %.1f "
              "dB\n",
              r, static_cast<double>(c.time), static_cast<double>(c.frequency), c.nsync,
              static_cast<double>(c.sync_snr), static_cast<double>(c.frame_snr),
              static_cast<double>(c.coherence), c.errors, static_cast<double>(c.disagreement),
              static_cast<double>(c.shortfall), static_cast<double>(c.payload_snr));
      }
      varq::candidate_trace().candidates.clear();
      // Messages are handed out up to a window late: those of this recording
      // may show while the next one is fed.
      for (std::size_t m = before; m < feeder.messages.size(); ++m)
        std::printf("    recording %ld (seed %u): %.2f s %.1f Hz \"%s\"\n", r,
                    options.seed * 2'000'003u + static_cast<std::uint32_t>(r),
                    feeder.messages[m].timeSeconds,
                    static_cast<double>(feeder.messages[m].frequencyHz),
                    feeder.messages[m].text.c_str());
    }
    const std::size_t before = feeder.messages.size();
    feeder.finish();
    for (std::size_t m = before; m < feeder.messages.size(); ++m)
      std::printf("    at the end: %.2f s %.1f Hz \"%s\"\n", feeder.messages[m].timeSeconds,
                  static_cast<double>(feeder.messages[m].frequencyHz),
                  feeder.messages[m].text.c_str());
    messages = static_cast<long>(feeder.messages.size());
    std::vector<long> counts{messages, frames, std::lround((cpuSeconds() - cpuStart) * 1000.0)};
    counts.insert(counts.end(), shortfalls.begin(), shortfalls.end());
    return counts;
  });
  std::printf("  frames decoded to text by payload shortfall:  accepted  refused\n");
  for (std::size_t b = 0; b < kShortfallBins; ++b)
    std::printf("    %4.2f .. %4.2f  %9ld %8ld\n", 0.05 * static_cast<double>(b),
                0.05 * static_cast<double>(b + 1), totals[3 + b], totals[3 + kShortfallBins + b]);
  std::printf("  %ld messages from %ld frames: %.2f per hour (%.0f x real time on one core)\n",
              totals[0], totals[1],
              static_cast<double>(totals[0]) /
                  (static_cast<double>(recordings) * kCorruptedRecordingSeconds / 3600.0),
              static_cast<double>(recordings) * kCorruptedRecordingSeconds /
                  (static_cast<double>(totals[2]) / 1000.0));
}

// ---- extra messages from strong signals ---------------------------------------------

// Random lines of 80 characters of the Varq alphabet (16 frames each), sent
// at full scale from the first sample at 1500 Hz, with no noise at all. The
// real message is the one whose first frame starts at 0 s; every other
// message is an extra nobody sent. Also prints how far the decoded frames'
// symbols strayed from their codewords (see varq::FrameAgreement), for the
// real frames (on the message's frame grid) and the others.
std::string randomLine(std::mt19937 &random) {
  std::string line;
  std::uniform_int_distribution<std::size_t> pick(0, varq::kVarqAlphabet.size() - 1);
  while (line.size() < 80) line.push_back(varq::kVarqAlphabet[pick(random)]);
  return line;
}

void extras(const Options &options) {
  const int lines = options.trials * 50;
  std::printf(
      "\nExtra messages from %d random 80-character lines at full scale, no noise "
      "(%d processes)\n",
      lines, options.jobs);
  const std::vector<long> totals = inProcesses(options.jobs, [&](int job) {
    long extraMessages = 0;
    long linesWithExtras = 0;
    long realMissing = 0;
    long realFrames = 0;
    long otherFrames = 0;
    long worstReal = 0;     // largest disagreement of a real frame, in thousandths
    long bestOther = 1000;  // smallest disagreement of another frame, in thousandths
    for (int k = job; k < lines; k += options.jobs) {
      std::mt19937 random(options.seed * 7'777'777u + static_cast<std::uint32_t>(k));
      const std::string line = randomLine(random);
      const auto payloads = decoder_audio::message_payloads(line);
      decoder_audio::Audio audio(static_cast<std::size_t>(
          (static_cast<double>(payloads.size()) * 1.888 + 1.0) * decoder_audio::kRate));
      audio.add(decoder_audio::waveform(payloads, 1500.0f), 0, 32000.0f);
      Feeder feeder;
      varq::candidate_trace().enabled = true;
      feeder.feed(audio.samples());
      feeder.finish();
      int extra = 0;
      bool real = false;
      for (const ReceivedMessage &m : feeder.messages) {
        if (!real && m.timeSeconds < 0.01) {
          real = true;
          continue;
        }
        ++extra;
        std::printf("    line %d: %.2f s %.1f Hz \"%s\"\n", k, m.timeSeconds,
                    static_cast<double>(m.frequencyHz), m.text.c_str());
      }
      extraMessages += extra;
      linesWithExtras += extra > 0 ? 1 : 0;
      realMissing += real ? 0 : 1;
      for (const varq::TracedCandidate &c : varq::candidate_trace().candidates) {
        if (c.stage != varq::CandidateStage::accepted &&
            c.stage != varq::CandidateStage::not_a_frame)
          continue;
        const double frames = static_cast<double>(c.time) / 1.888;
        const bool onGrid = std::fabs(frames - std::round(frames)) * 1.888 < 0.005 &&
                            std::fabs(c.frequency - 1500.0f) < 1.0f;
        const long d = std::lround(1000.0 * static_cast<double>(c.disagreement));
        if (onGrid) {
          ++realFrames;
          worstReal = std::max(worstReal, d);
        } else {
          ++otherFrames;
          bestOther = std::min(bestOther, d);
          std::printf(
              "    line %d: frame off the grid at %.3f s %.1f Hz: %d errors, "
              "disagreement %.3f, SNR %.1f dB, %s\n",
              k, static_cast<double>(c.time), static_cast<double>(c.frequency), c.errors,
              static_cast<double>(c.disagreement), static_cast<double>(c.frame_snr),
              c.stage == varq::CandidateStage::accepted ? "accepted" : "refused");
        }
      }
    }
    return std::vector<long>{extraMessages, linesWithExtras, realMissing, realFrames,
                             otherFrames,   worstReal,       bestOther};
  });
  // worst/best add up across processes only with one process; the lines above show each.
  std::printf(
      "  %ld extra messages in %ld of %d lines; real message missing in %ld lines\n"
      "  frames decoded: %ld on the real frame grid, %ld elsewhere\n",
      totals[0], totals[1], lines, totals[2], totals[3], totals[4]);
  if (options.jobs == 1)
    std::printf("  disagreement: real frames at most %.3f, other frames at least %.3f\n",
                static_cast<double>(totals[5]) / 1000.0, static_cast<double>(totals[6]) / 1000.0);
}

// ---- every offset of the band --------------------------------------------------------

// Strong 16-frame lines and one-frame messages with tone 0 at every offset
// of the wide band, each alone in a recording of its own over seeded noise,
// started at a seeded time in the first second. A message is whole when it
// is shown with its text, at its place when also within 1 Hz and 10 ms of
// where it was sent; every other message shown is counted apart. Prints the
// offsets where messages were not whole or not at their place, joined into
// runs of neighbouring offsets. A recording's text, start and noise follow
// from the seed, its level and its offset alone, so that a run over part of
// the band repeats the recordings of the whole sweep there.
struct SweepLevel {
  bool line = false;  // a 16-frame line; else a one-frame message
  float snrDb = 0.0f;
};

std::vector<SweepLevel> sweepLevels(const Options &options) {
  std::vector<SweepLevel> levels;
  if (options.message.empty() || options.message == "line")
    for (const float snr : {0.0f, 10.0f}) levels.push_back({true, snr});
  if (options.message.empty() || options.message == "one")
    for (int snr = -12; snr <= 20; snr += 4) levels.push_back({false, static_cast<float>(snr)});
  return levels;
}

// Random characters of letters and digits, `frames` frames of them.
std::string sweepText(std::mt19937 &random, std::size_t frames) {
  constexpr std::string_view kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  for (;;) {
    std::string text;
    while (text.size() < 5 * frames) text.push_back(kCharacters[pick(random)]);
    if (decoder_audio::message_payloads(text).size() == frames) return text;
  }
}

enum SweepOutcome : long { kAtItsPlace, kWholeElsewhere, kNotWhole };
constexpr float kPlaceHz = 1.0f;
constexpr double kPlaceSeconds = 0.010;

// One recording of the sweep: its outcome and how many other messages it showed.
std::pair<SweepOutcome, long> sweepTrial(const SweepLevel &level, float frequency,
                                         std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::string text = sweepText(random, level.line ? 16 : 1);
  const double start = std::uniform_real_distribution<double>(0.1, 1.0)(random);
  const auto payloads = decoder_audio::message_payloads(text);
  decoder_audio::Audio audio(static_cast<std::size_t>(
      (start + static_cast<double>(payloads.size()) * 1.888 + 0.5) * decoder_audio::kRate));
  audio.add(decoder_audio::waveform(payloads, frequency),
            std::llround(start * decoder_audio::kRate),
            decoder_audio::amplitude_for_snr(level.snrDb));
  audio.add_noise(static_cast<std::uint32_t>(random()));
  Feeder feeder;
  feeder.feed(audio.samples());
  feeder.finish();
  SweepOutcome outcome = kNotWhole;
  long others = 0;
  std::string shown;
  for (const ReceivedMessage &m : feeder.messages) {
    const bool placed = std::fabs(m.frequencyHz - frequency) <= kPlaceHz &&
                        std::fabs(m.timeSeconds - start) <= kPlaceSeconds;
    if (outcome == kNotWhole && m.text == text)
      outcome = placed ? kAtItsPlace : kWholeElsewhere;
    else
      ++others;
    if (!placed || m.text != text) {
      char where[64];
      std::snprintf(where, sizeof where, " %.3f s %.1f Hz ", m.timeSeconds,
                    static_cast<double>(m.frequencyHz));
      shown += where + std::string(m.text == text ? "whole" : "\"" + m.text + "\"");
    }
  }
  if (outcome != kAtItsPlace || others > 0) {
    // One write per line: the sweep's processes share standard output.
    std::printf("    %.1f Hz, %.0f dB, sent at %.3f s:%s\n", static_cast<double>(frequency),
                static_cast<double>(level.snrDb), start,
                shown.empty() ? " nothing" : shown.c_str());
    std::fflush(stdout);
  }
  return {outcome, others};
}

// "1466.0-1470.0 (9), 1530.0" for the offsets whose flag is set.
std::string offsetRuns(const std::vector<float> &offsets, const std::vector<bool> &flagged) {
  std::string out;
  char buffer[64];
  for (std::size_t i = 0; i < offsets.size();) {
    if (!flagged[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < offsets.size() && flagged[end + 1]) ++end;
    if (end == i)
      std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(offsets[i]));
    else
      std::snprintf(buffer, sizeof buffer, "%.1f-%.1f (%zu)", static_cast<double>(offsets[i]),
                    static_cast<double>(offsets[end]), end - i + 1);
    out += (out.empty() ? "" : ", ") + std::string(buffer);
    i = end + 1;
  }
  return out.empty() ? "none" : out;
}

void sweep(const Options &options) {
  const std::vector<SweepLevel> levels = sweepLevels(options);
  std::vector<float> offsets;
  for (int i = 0;; ++i) {
    const double f = options.sweepFrom + options.sweepStep * i;
    if (f > options.sweepTo + 1e-6) break;
    offsets.push_back(static_cast<float>(f));
  }
  std::printf(
      "\nEvery offset of tone 0 from %.1f to %.1f Hz in %.2f Hz steps (%zu offsets, seeded "
      "noise, %d processes): whole = shown with its text; at its place = also within %.0f Hz "
      "and %.0f ms\n  message         SNR dB   sent  whole  at its place  other messages\n",
      options.sweepFrom, options.sweepTo, options.sweepStep, offsets.size(), options.jobs,
      static_cast<double>(kPlaceHz), 1e3 * kPlaceSeconds);
  const std::size_t cells = levels.size() * offsets.size();
  const std::vector<long> counts = inProcesses(options.jobs, [&](int job) {
    std::vector<long> c(cells + levels.size(), 0);
    for (std::size_t cell = static_cast<std::size_t>(job); cell < cells;
         cell += static_cast<std::size_t>(options.jobs)) {
      const std::size_t l = cell / offsets.size();
      const std::size_t o = cell % offsets.size();
      const std::uint32_t seed =
          options.seed * 2'654'435'761u +
          static_cast<std::uint32_t>(levels[l].snrDb + 100.0f) * 7919u +
          (levels[l].line ? 104'729u : 0u) +
          static_cast<std::uint32_t>(std::lround(offsets[o] * 100.0f)) * 15'485'863u;
      const auto [outcome, others] = sweepTrial(levels[l], offsets[o], seed);
      c[cell] = outcome;
      c[cells + l] += others;
    }
    return c;
  });
  for (std::size_t l = 0; l < levels.size(); ++l) {
    std::vector<bool> notWhole(offsets.size());
    std::vector<bool> elsewhere(offsets.size());
    long whole = 0;
    long placed = 0;
    for (std::size_t o = 0; o < offsets.size(); ++o) {
      const long outcome = counts[l * offsets.size() + o];
      notWhole[o] = outcome == kNotWhole;
      elsewhere[o] = outcome == kWholeElsewhere;
      whole += outcome != kNotWhole ? 1 : 0;
      placed += outcome == kAtItsPlace ? 1 : 0;
    }
    std::printf(
        "  %-14s %7.0f  %5zu  %5ld  %12ld  %14ld\n", levels[l].line ? "16-frame line" : "one frame",
        static_cast<double>(levels[l].snrDb), offsets.size(), whole, placed, counts[cells + l]);
    std::printf("    not whole: %s\n", offsetRuns(offsets, notWhole).c_str());
    std::printf("    whole, not at its place: %s\n", offsetRuns(offsets, elsewhere).c_str());
    std::fflush(stdout);
  }
}

// ---- gates from measured false-accept rates ------------------------------------------

// What the accept side sees of every frame that decoded to valid text: in
// noise, where every one is false, and near the truth in the stage table's
// trials at -18 to -14 dB, where they are real. For a grid of two-measure
// rules (frame SNR at least a, phase coherence at least c) it prints how
// many false frames per hour pass and what share of the real trials have a
// decode that passes; then the list-decoder attempt and rank of both kinds.
// Run it with the decoder's gates as they are to see what they let through.
// A table of rules on two measures, after its heading: the column gates on
// the heading's line, then a row per row gate, `cell(row, column)` printing
// each entry.
template <std::size_t kRows, std::size_t kColumns, typename Cell>
void printRuleTable(const std::array<float, kRows> &rowGates,
                    const std::array<float, kColumns> &columnGates, Cell cell) {
  for (const float g : columnGates) std::printf(" %13.0f", static_cast<double>(g));
  std::printf("\n");
  for (std::size_t a = 0; a < kRows; ++a) {
    std::printf("  %5.1f ", static_cast<double>(rowGates[a]));
    for (std::size_t g = 0; g < kColumns; ++g) cell(a, g);
    std::printf("\n");
  }
}

void gates(const Options &options) {
  constexpr std::array<float, 9> kSnrGates{-99.0f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f};
  constexpr std::array<float, 10> kCoherenceGates{0.0f,  4.0f,  6.0f,  8.0f,  10.0f,
                                                  12.0f, 14.0f, 16.0f, 20.0f, 25.0f};
  constexpr std::size_t kRules = kSnrGates.size() * kCoherenceGates.size();
  constexpr std::size_t kFalseBase = 0;
  constexpr std::size_t kRealBase = kRules;
  constexpr std::size_t kFalseRanks = 2 * kRules;  // [attempt 1..4][rank 1..4]
  constexpr std::size_t kRealRanks = kFalseRanks + 16;
  constexpr std::size_t kRealTrials = kRealRanks + 16;
  // The sync gate: sync SNR >= a dB and sync coherence >= c, what it hands
  // the list decoder in noise (each costs a list decode) and how many real
  // trials keep a decode that the frame rule below lets through.
  constexpr std::array<float, 8> kSyncSnrGates{-99.0f, 1.0f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f};
  constexpr std::array<float, 8> kSyncCoherenceGates{0.0f, 2.0f, 3.0f, 4.0f,
                                                     5.0f, 6.0f, 7.0f, 8.0f};
  constexpr float kFrameRuleCoherence = 16.0f;
  constexpr std::size_t kSyncRules = kSyncSnrGates.size() * kSyncCoherenceGates.size();
  constexpr std::size_t kNoiseCandidates = kRealTrials + 1;
  constexpr std::size_t kSyncFalse = kNoiseCandidates + 1;
  constexpr std::size_t kSyncReal = kSyncFalse + kSyncRules;
  constexpr std::size_t kCells = kSyncReal + kSyncRules;
  auto syncRule = [&](std::size_t a, std::size_t c) { return a * kSyncCoherenceGates.size() + c; };
  auto syncPasses = [&](const varq::TracedCandidate &t, std::size_t a, std::size_t c) {
    return t.sync_snr >= kSyncSnrGates[a] && t.sync_coherence >= kSyncCoherenceGates[c];
  };
  auto rule = [&](std::size_t a, std::size_t c) { return a * kCoherenceGates.size() + c; };
  auto passes = [&](const varq::TracedCandidate &t, std::size_t a, std::size_t c) {
    return t.frame_snr >= kSnrGates[a] && t.coherence >= kCoherenceGates[c];
  };
  auto rankCell = [](const varq::TracedCandidate &t) {
    return static_cast<std::size_t>(std::clamp(t.attempt - 1, 0, 3) * 4 +
                                    std::clamp(t.rank - 1, 0, 3));
  };
  auto decodedToText = [](const varq::TracedCandidate &c) {
    return c.stage == varq::CandidateStage::accepted ||
           c.stage == varq::CandidateStage::duplicate ||
           c.stage == varq::CandidateStage::not_a_frame;
  };
  const double hoursPerJob = options.noiseHours / options.jobs;
  const std::vector<long> counts = inProcesses(options.jobs, [&](int job) {
    std::vector<long> c(kCells, 0);
    {
      Feeder feeder;
      varq::candidate_trace().enabled = true;
      std::mt19937 random(options.seed + 51000 + static_cast<std::uint32_t>(job) * 7777u);
      std::normal_distribution<float> gauss(0.0f, decoder_audio::kNoiseSigma);
      std::vector<int16_t> block(varq::kInputRate);
      for (long b = 0; b < static_cast<long>(hoursPerJob * 3600.0); ++b) {
        for (int16_t &x : block)
          x = static_cast<int16_t>(std::clamp(std::nearbyint(gauss(random)), -32768.0f, 32767.0f));
        feeder.feed(block);
        for (const varq::TracedCandidate &t : varq::candidate_trace().candidates) {
          if (!t.continuation) {
            ++c[kNoiseCandidates];
            for (std::size_t a = 0; a < kSyncSnrGates.size(); ++a)
              for (std::size_t g = 0; g < kSyncCoherenceGates.size(); ++g)
                if (syncPasses(t, a, g)) ++c[kSyncFalse + syncRule(a, g)];
          }
          if (!decodedToText(t)) continue;
          for (std::size_t a = 0; a < kSnrGates.size(); ++a)
            for (std::size_t g = 0; g < kCoherenceGates.size(); ++g)
              if (passes(t, a, g)) ++c[kFalseBase + rule(a, g)];
          ++c[kFalseRanks + rankCell(t)];
          if (t.coherence >= 8.0f)
            std::printf(
                "    noise %d: pass %d, sync %d/%.1f dB, frame %.1f dB, coherence %.1f, "
                "attempt %d rank %d, %s\n",
                job + 1, t.pass, t.nsync, static_cast<double>(t.sync_snr),
                static_cast<double>(t.frame_snr), static_cast<double>(t.coherence), t.attempt,
                t.rank, t.stage == varq::CandidateStage::not_a_frame ? "refused" : "accepted");
        }
        varq::candidate_trace().candidates.clear();
      }
    }
    for (int snr = -18; snr <= -14; ++snr)
      for (int b = 0; b < 2; ++b)
        for (int t = job; t < options.trials; t += options.jobs) {
          std::mt19937 random(options.seed * 31u + static_cast<std::uint32_t>(snr + 100) * 7919u +
                              static_cast<std::uint32_t>(b) * 104'729u +
                              static_cast<std::uint32_t>(t) * 15'485'863u);
          const TrialAudio made =
              trialAudio("CQ 0A1BC CQ", static_cast<float>(snr), b == 0, random);
          Feeder feeder;
          varq::candidate_trace().enabled = true;
          feeder.feed(made.samples);
          feeder.finish();
          std::vector<bool> passed(kRules, false);
          std::vector<bool> syncPassed(kSyncRules, false);
          bool counted = false;
          for (const varq::TracedCandidate &x : varq::candidate_trace().candidates) {
            if (decodedToText(x) && x.coherence >= kFrameRuleCoherence &&
                std::fabs(x.frequency - made.frequency) < kPeakHz &&
                std::fabs(static_cast<double>(x.time) - made.start) < kPeakSeconds)
              for (std::size_t a = 0; a < kSyncSnrGates.size(); ++a)
                for (std::size_t g = 0; g < kSyncCoherenceGates.size(); ++g)
                  if (x.continuation || syncPasses(x, a, g)) syncPassed[syncRule(a, g)] = true;
            if (!decodedToText(x) || std::fabs(x.frequency - made.frequency) >= kPeakHz ||
                std::fabs(static_cast<double>(x.time) - made.start) >= kPeakSeconds)
              continue;
            for (std::size_t a = 0; a < kSnrGates.size(); ++a)
              for (std::size_t g = 0; g < kCoherenceGates.size(); ++g)
                if (passes(x, a, g)) passed[rule(a, g)] = true;
            if (!counted) ++c[kRealRanks + rankCell(x)];
            counted = true;
          }
          for (std::size_t r = 0; r < kRules; ++r)
            if (passed[r]) ++c[kRealBase + r];
          for (std::size_t r = 0; r < kSyncRules; ++r)
            if (syncPassed[r]) ++c[kSyncReal + r];
          ++c[kRealTrials];
        }
    return c;
  });
  const double real = static_cast<double>(counts[kRealTrials]);
  std::printf(
      "\nFrames decoded to text: %.1f hours of noise (all false) and %ld real one-frame "
      "messages at -18 to -14 dB\n"
      "  rule: frame SNR >= a dB and coherence >= c; false per hour / real trials passed (%%)\n"
      "  a \\ c ",
      options.noiseHours, counts[kRealTrials]);
  printRuleTable(kSnrGates, kCoherenceGates, [&](std::size_t a, std::size_t g) {
    std::printf(" %6.2f/%5.1f%%",
                static_cast<double>(counts[kFalseBase + rule(a, g)]) / options.noiseHours,
                100.0 * static_cast<double>(counts[kRealBase + rule(a, g)]) / real);
  });
  std::printf(
      "  sync gate: sync SNR >= a dB and sync coherence >= c; share of the %.0f noise candidates "
      "per hour it lets through / real trials with a decode of coherence >= %.0f it lets "
      "through (%%)\n  a \\ c ",
      static_cast<double>(counts[kNoiseCandidates]) / options.noiseHours,
      static_cast<double>(kFrameRuleCoherence));
  printRuleTable(kSyncSnrGates, kSyncCoherenceGates, [&](std::size_t a, std::size_t g) {
    std::printf(" %5.1f%%/%5.1f%%",
                100.0 * static_cast<double>(counts[kSyncFalse + syncRule(a, g)]) /
                    static_cast<double>(std::max(1L, counts[kNoiseCandidates])),
                100.0 * static_cast<double>(counts[kSyncReal + syncRule(a, g)]) / real);
  });
  std::printf("  list-decoder attempt and rank (false frames | first real decode of a trial)\n");
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::printf("  attempt %d:", attempt + 1);
    for (int r = 0; r < 4; ++r)
      std::printf(" %6ld", counts[kFalseRanks + static_cast<std::size_t>(attempt * 4 + r)]);
    std::printf("  |");
    for (int r = 0; r < 4; ++r)
      std::printf(" %6ld", counts[kRealRanks + static_cast<std::size_t>(attempt * 4 + r)]);
    std::printf("\n");
  }
}

// ---- false messages --------------------------------------------------------------

void falseMessages(const Options &options) {
  const double hoursPerJob = options.noiseHours / options.jobs;
  const double seconds = hoursPerJob * 3600.0;
  std::printf(
      "\nFalse messages in %.2f hours of Gaussian noise (%d stream%s of %.2f hours, "
      "600-second buffer clears included)\n",
      options.noiseHours, options.jobs, options.jobs == 1 ? "" : "s", hoursPerJob);
  const std::vector<long> totals = inProcesses(options.jobs, [&](int job) {
    Feeder feeder;
    std::mt19937 random(options.seed + 1000 + static_cast<std::uint32_t>(job) * 7777u);
    std::normal_distribution<float> gauss(0.0f, decoder_audio::kNoiseSigma);
    std::vector<int16_t> block(varq::kInputRate);
    const auto blocks = static_cast<long>(seconds);
    const double cpuStart = cpuSeconds();
    for (long b = 0; b < blocks; ++b) {
      for (int16_t &s : block)
        s = static_cast<int16_t>(std::clamp(std::nearbyint(gauss(random)), -32768.0f, 32767.0f));
      feeder.feed(block);
    }
    feeder.finish();
    const double cpu = cpuSeconds() - cpuStart;
    for (const ReceivedMessage &m : feeder.messages)
      std::printf("    stream %d: %.2f s %.1f Hz \"%s\"\n", job + 1, m.timeSeconds,
                  static_cast<double>(m.frequencyHz), m.text.c_str());
    return std::vector<long>{static_cast<long>(feeder.messages.size()), std::lround(cpu * 1000.0)};
  });
  const double cpu = static_cast<double>(totals[1]) / 1000.0;
  std::printf("  %ld false messages: %.3f per hour (%.0f x real time on one core)\n", totals[0],
              static_cast<double>(totals[0]) / options.noiseHours,
              options.noiseHours * 3600.0 / cpu);
}

// ---- speed ----------------------------------------------------------------------

void printProfile(double cpu) {
  const varq::DecoderProfile &p = varq::decoder_profile();
  const double runs = p.run_seconds + p.look_back_seconds;
  std::printf(
      "    where the time goes (%% of CPU): runs %.0f %% (%d), look-back runs %.0f %% (%d); "
      "within them sync maps %.0f %% (%d), list decoding %.0f %% (%d), subtraction %.0f %% "
      "(%d decoded, %d known before a look-back's search); outside the runs %.0f %%\n"
      "    sync map columns: %ld transformed, %ld taken unchanged from an earlier map\n",
      100 * p.run_seconds / cpu, p.runs, 100 * p.look_back_seconds / cpu, p.look_back_runs,
      100 * p.sync_map_seconds / cpu, p.sync_maps, 100 * p.list_decode_seconds / cpu,
      p.list_decodes, 100 * p.subtraction_seconds / cpu, p.subtractions, p.removed_before_search,
      100 * (cpu - runs) / cpu, p.sync_map_lags, p.sync_map_lags_reused);
}

void speedCase(const char *name, const std::vector<int16_t> &samples, int expected) {
  {
    // Plans the transforms (FFTW measures its slot plans) before the clock runs.
    Feeder warmUp;
    warmUp.feed(std::span(samples).first(std::min<std::size_t>(samples.size(), 40000)));
  }
  Feeder feeder;
  feeder.timePolls = true;
  const double start = cpuSeconds();
  feeder.feed(samples);
  const double cpu = cpuSeconds() - start;
  std::vector<double> polls = feeder.pollSeconds;
  std::vector<double> windowPolls = feeder.windowPollSeconds;
  std::sort(polls.begin(), polls.end());
  std::sort(windowPolls.begin(), windowPolls.end());
  const double seconds = static_cast<double>(samples.size()) / decoder_audio::kRate;
  std::printf(
      "  %s: %.0f s of audio in %.2f CPU s: %.1f x real time\n"
      "    polls: median %.2f ms of all %zu, median %.1f ms of the %zu that ran a window, "
      "longest %.1f ms",
      name, seconds, cpu, seconds / cpu, 1e3 * polls[polls.size() / 2], polls.size(),
      windowPolls.empty() ? 0.0 : 1e3 * windowPolls[windowPolls.size() / 2], windowPolls.size(),
      1e3 * polls.back());
  if (expected > 0) std::printf("; %zu of %d messages", feeder.messages.size(), expected);
  std::printf("\n");
  printProfile(cpu);
}

void speed(const Options &options) {
  std::printf("\nSpeed on one core (CPU time of the polls, 1,024-sample chunks)\n");
  const auto samples = static_cast<std::size_t>(options.speedSeconds * decoder_audio::kRate);
  decoder_audio::Audio noise(samples);
  noise.add_noise(options.seed + 2000);
  speedCase("noise only", noise.samples(), 0);

  // Ten two-frame messages at once across the wide band, -10 dB each,
  // starts spread over a frame, repeated every 4 frames.
  decoder_audio::Audio busy(samples);
  std::mt19937 random(options.seed + 3000);
  int sent = 0;
  const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22");
  for (double t = 0.2; t + 4 * 1.888 < options.speedSeconds; t += 4 * 1.888) {
    for (int k = 0; k < 10; ++k) {
      const float f = 1210.0f + 58.0f * static_cast<float>(k);
      const double start = t + std::uniform_real_distribution<double>(0.0, 1.888)(random);
      busy.add(decoder_audio::waveform(payloads, f), std::llround(start * decoder_audio::kRate),
               decoder_audio::amplitude_for_snr(-10.0f));
      ++sent;
    }
  }
  busy.add_noise(options.seed + 4000);
  speedCase("ten overlapping messages", busy.samples(), sent);
}

// ---- regression corpus -------------------------------------------------------------

// Every message of a fixed set of recordings with its time and frequency to
// the last bit, and the decoder's work counters: two builds that print the
// same lines decode the same way. The set covers a busy band, signals near
// the decoding threshold in both bands, multi-frame messages and noise only.
void corpusCase(const char *name, const std::vector<int16_t> &samples) {
  Feeder feeder;
  feeder.feed(samples);
  feeder.finish();
  const varq::DecoderProfile &p = varq::decoder_profile();
  std::printf(
      "%s: %zu messages; runs %d, look-back runs %d, sync maps %d, list decodes %d, "
      "subtractions %d\n",
      name, feeder.messages.size(), p.runs, p.look_back_runs, p.sync_maps, p.list_decodes,
      p.subtractions);
  for (const ReceivedMessage &m : feeder.messages)
    std::printf("  %a %a \"%s\"\n", m.timeSeconds, static_cast<double>(m.frequencyHz),
                m.text.c_str());
}

void corpus(const Options &options) {
  std::printf("\nRegression corpus (seed %u)\n", options.seed);
  constexpr double kSeconds = 90.0;
  const auto length = static_cast<std::size_t>(kSeconds * decoder_audio::kRate);

  decoder_audio::Audio noise(length);
  noise.add_noise(options.seed + 5000);
  corpusCase("noise only", noise.samples());

  decoder_audio::Audio busy(length);
  std::mt19937 random(options.seed + 6000);
  const auto payloads = decoder_audio::message_payloads("CQ 0A1BC CQ JO22");
  for (double t = 0.2; t + 4 * 1.888 < kSeconds; t += 4 * 1.888) {
    for (int k = 0; k < 10; ++k) {
      const float f = 1210.0f + 58.0f * static_cast<float>(k);
      const double start = t + std::uniform_real_distribution<double>(0.0, 1.888)(random);
      busy.add(decoder_audio::waveform(payloads, f), std::llround(start * decoder_audio::kRate),
               decoder_audio::amplitude_for_snr(-10.0f));
    }
  }
  busy.add_noise(options.seed + 7000);
  corpusCase("ten overlapping messages", busy.samples());

  // Weak signals, one every 8 s, from -17 to -11 dB, alternately in the
  // narrow and the wide bands, one-frame and four-frame messages.
  const std::string texts[] = {"CQ 0A1BC CQ", "CQ 0A1BC CQ JO22 599 12345 QSL TU"};
  for (int band = 0; band < 2; ++band) {
    decoder_audio::Audio weak(length);
    int k = 0;
    for (double t = 0.3; t + 8.0 < kSeconds; t += 8.0, ++k) {
      const std::string &text = texts[static_cast<std::size_t>(k % 2)];
      const float snr = -17.0f + static_cast<float>(k % 7);
      const float f = randomFrequency(random, band == 0);
      const double start = t + std::uniform_real_distribution<double>(0.0, 0.5)(random);
      weak.add(decoder_audio::waveform(decoder_audio::message_payloads(text), f),
               std::llround(start * decoder_audio::kRate), decoder_audio::amplitude_for_snr(snr));
    }
    weak.add_noise(options.seed + 8000 + static_cast<std::uint32_t>(band));
    corpusCase(band == 0 ? "weak signals, narrow band" : "weak signals, wide band", weak.samples());
  }

  // Three messages close together in frequency and time at mixed levels.
  decoder_audio::Audio crowded(length);
  for (double t = 0.5; t + 8.0 < kSeconds; t += 8.0) {
    crowded.add_message("CQ 0A1BC CQ JO22 599", t, 1497.0f, -8.0f);
    crowded.add_message("TU 73 DE 0A1BC", t + 0.4, 1522.0f, -15.0f);
    crowded.add_message("QRZ? 0A1BC", t + 0.9, 1478.0f, -17.0f);
  }
  crowded.add_noise(options.seed + 9000);
  corpusCase("three close messages", crowded.samples());
}

// The reported SNR (dB in 2500 Hz, mean over the frames) of the messages
// found, against the level they were made at, in both search bands.
void snrCalibration(const Options &options) {
  const std::string text = "CQ 0A1BC CQ JO22";
  const Band bands[] = {{"narrow", true}, {"wide", false}};
  std::mt19937 random(options.seed + 7000);
  std::printf("\nReported SNR of \"%s\" (%d trials per step; dB in 2500 Hz)\n", text.c_str(),
              options.trials);
  std::printf("  band    made  found  mean reported  mean error  worst error\n");
  for (const Band &band : bands) {
    for (int snr = band.narrow ? -16 : -12; snr <= 8; snr += 4) {
      int found = 0;
      double sum = 0.0;
      double worst = 0.0;
      for (int t = 0; t < options.trials; ++t) {
        const TrialResult r = trial(text, static_cast<float>(snr), band.narrow, random);
        if (!r.found) continue;
        ++found;
        sum += static_cast<double>(r.snrDb);
        const double error = static_cast<double>(r.snrDb) - snr;
        if (std::fabs(error) > std::fabs(worst)) worst = error;
      }
      if (found == 0) {
        std::printf("  %-6s %5d  %5d\n", band.name, snr, found);
        continue;
      }
      std::printf("  %-6s %5d  %5d  %13.1f  %10.1f  %11.1f\n", band.name, snr, found, sum / found,
                  sum / found - snr, worst);
    }
  }
}

// ---- crowded band ---------------------------------------------------------------

// Recordings of a crowded band: 10 or 20 stations (alternately) at offsets
// at least 2 Hz apart across 1210-1700 Hz, each at its own level between -16
// and -5 dB, sending varied lines back to back as operators do (a
// transmitter's 0.35 s turnaround plus up to 3 s of typing between lines).
// Every message shown is matched against what the stations sent: whole (the
// text of a line, at its start and offset), a fragment (a piece of a line:
// each run between frames lost lies in it, in order, and it starts later than
// the line), a station's shown 4-15 Hz off its offset (counted apart: a fault
// of the frame's place, not of reassembly), or nobody's (neither). Fragments and messages with
// their start are counted by whether they carry the "start lost" mark.
constexpr double kCrowdedSeconds = 60.0;
constexpr float kCrowdedLowHz = 1210.0f;
constexpr float kCrowdedHighHz = 1700.0f;
constexpr float kCrowdedSpacingHz = 2.0f;      // least distance between two stations
constexpr float kCrowdedMatchHz = 4.0f;        // a message shown this close belongs to a station
constexpr float kCrowdedMisplacedHz = 15.0f;   // ... this close, a station's at a wrong offset
constexpr double kCrowdedStartSeconds = 0.05;  // a message shown this close starts with the line

struct SentLine {
  std::string text;  // as the decoder shows it whole
  double start = 0;  // s
  float frequency = 0;
  int frames = 0;
  float snr = 0;  // dB
};

std::string randomCallsign(std::mt19937 &random) {
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string_view both = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto pick = [&](std::string_view from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::string call;
  call += pick(both);
  if (random() % 2) call += pick(letters);
  call += static_cast<char>('0' + random() % 10);
  const int suffix = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < suffix; ++i) call += pick(letters);
  return call;
}

std::string randomLocator(std::mt19937 &random) {
  std::string locator;
  locator += static_cast<char>('A' + random() % 18);
  locator += static_cast<char>('A' + random() % 18);
  locator += static_cast<char>('0' + random() % 10);
  locator += static_cast<char>('0' + random() % 10);
  return locator;
}

// Characters of the alphabet, blanks included, as typed by hand.
std::string rawCharacters(std::mt19937 &random) {
  std::string text;
  const int length = 3 + static_cast<int>(random() % 18);
  std::uniform_int_distribution<std::size_t> pick(0, varq::kVarqAlphabet.size() - 1);
  while (static_cast<int>(text.size()) < length) text += varq::kVarqAlphabet[pick(random)];
  return text;
}

// One line of a station `own` working `other`: one to three phrases of a contact.
std::string operatorLine(std::mt19937 &random, const std::string &own, const std::string &other) {
  auto phrase = [&]() -> std::string {
    switch (random() % 12) {
      case 0:
        return "CQ " + own + " " + randomLocator(random);
      case 1:
        return "CQ " + own + " CQ";
      case 2:
        return other + " DE " + own;
      case 3:
        return other + " " + own + " 599";
      case 4:
        return "599 " + std::to_string(1 + random() % 9999);
      case 5:
        return "TU " + own + " CQ";
      case 6:
        return "NAME " + rawCharacters(random) + " QTH " + randomLocator(random);
      case 7:
        return own + " AGN?";
      case 8:
        return "73";
      case 9:
        return "QRZ?";
      case 10:
        return "TU";
      default:
        return rawCharacters(random);
    }
  };
  std::string line = phrase();
  const int more = static_cast<int>(random() % 3);
  for (int i = 0; i < more; ++i) {
    const std::string next = line + " " + phrase();
    if (next.size() > 60) break;
    line = next;
  }
  return line;
}

// The line as the receiver shows it when every frame arrives.
std::string shownWhole(const std::string &typed) {
  return std::string(varq::normalise_message(varq::MessageField(typed)).trimmed());
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ') out += c;
  return out;
}

// Whether every run of `shown` between the marks of frames lost lies in
// `line`, in order (blanks aside: a fragment's first raw blank may go).
bool pieceOf(const std::string &shown, const std::string &line) {
  const std::string whole = withoutBlanks(line);
  std::size_t from = 0;
  std::size_t at = 0;
  while (at <= shown.size()) {
    const std::size_t mark = shown.find("...", at);
    const std::string run = withoutBlanks(std::string_view(shown).substr(
        at, mark == std::string::npos ? std::string::npos : mark - at));
    if (!run.empty()) {
      const std::size_t found = whole.find(run, from);
      if (found == std::string::npos) return false;
      from = found + run.size();
    }
    if (mark == std::string::npos) break;
    at = mark + 3;
  }
  return true;
}

struct CrowdedRecording {
  std::vector<SentLine> lines;
  std::vector<int16_t> samples;
};

CrowdedRecording crowdedRecording(std::uint32_t seed, int stations) {
  std::mt19937 random(seed);
  CrowdedRecording made;
  decoder_audio::Audio audio(static_cast<std::size_t>(kCrowdedSeconds * decoder_audio::kRate));
  std::vector<float> offsets;
  while (static_cast<int>(offsets.size()) < stations) {
    const float f = std::uniform_real_distribution<float>(kCrowdedLowHz, kCrowdedHighHz)(random);
    if (std::all_of(offsets.begin(), offsets.end(),
                    [f](float g) { return std::fabs(f - g) >= kCrowdedSpacingHz; }))
      offsets.push_back(f);
  }
  const double period = static_cast<double>(varq::frame_period(decoder_audio::kNsps));
  for (const float f : offsets) {
    const std::string own = randomCallsign(random);
    const std::string other = randomCallsign(random);
    const float snr = std::uniform_real_distribution<float>(-16.0f, -5.0f)(random);
    double t = std::uniform_real_distribution<double>(0.0, 3.0)(random);
    for (;;) {
      const std::string typed = operatorLine(random, own, other);
      const auto payloads = decoder_audio::message_payloads(typed);
      const double length = static_cast<double>(payloads.size()) * period;
      if (payloads.empty() || t + length > kCrowdedSeconds) break;
      audio.add(decoder_audio::waveform(payloads, f), std::llround(t * decoder_audio::kRate),
                decoder_audio::amplitude_for_snr(snr));
      made.lines.push_back({shownWhole(typed), t, f, static_cast<int>(payloads.size()), snr});
      t += length + std::uniform_real_distribution<double>(0.35, 3.35)(random);
    }
  }
  audio.add_noise(seed ^ 0x5eedu);
  made.samples = audio.samples();
  return made;
}

// What the decoder did near one message of a crowded recording, for --trace:
// the lines sent within 15 Hz from two frame periods before it, the frames
// it accepted within 6 Hz (the decoder's diagnostic lines: pass, slot,
// whether it joined a message, time, sync SNR, text) and the candidates that
// did not decode within 3 Hz a frame period before it.
class CrowdedTrace {
 public:
  explicit CrowdedTrace(bool on) : on_(on) {
    if (!on_) return;
    stream_ = open_memstream(&buffer_, &size_);
    varq::decoder_diagnostics().level = 1;
    varq::decoder_diagnostics().stream = stream_;
  }
  CrowdedTrace(const CrowdedTrace &) = delete;
  CrowdedTrace &operator=(const CrowdedTrace &) = delete;
  ~CrowdedTrace() {
    if (!on_) return;
    varq::decoder_diagnostics().reset();
    std::fclose(stream_);
    std::free(buffer_);
  }
  // After the receiver is made (it resets the candidate trace).
  void start() const {
    if (on_) varq::candidate_trace().enabled = true;
  }
  void finish() {
    if (!on_) return;
    std::fflush(stream_);
    std::string_view all(buffer_, size_);
    while (!all.empty()) {
      const std::size_t end = all.find('\n');
      const std::string line(all.substr(0, end));
      all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
      Accepted a;
      int pass = 0, iteration = 0, index = 0, count = 0, pending = 0, snr = 0, nsync = 0,
          errors = 0, used = 0;
      char matched[4] = {}, lookBack[4] = {};
      float dt = 0;
      if (std::sscanf(line.c_str(), "%d%d%d%d%d%d%3s%3s%f%f%f%d%d%d%n", &pass, &iteration, &index,
                      &count, &a.slot, &pending, matched, lookBack, &a.frequency, &dt, &a.time,
                      &snr, &nsync, &errors, &used) < 14)
        continue;
      a.line = line;
      accepted_.push_back(a);
    }
  }
  void show(const char *what, const ReceivedMessage &m, const std::vector<SentLine> &lines,
            std::span<const int16_t> samples) const {
    if (!on_) return;
    const double period = static_cast<double>(varq::frame_period(decoder_audio::kNsps));
    const int nsps = decoder_audio::kNsps;
    const std::optional<varq::SyncAtPlace> before = varq::sync_at_place(
        varq::decoder_run_state(), samples, varq::window_length(nsps), nsps, m.frequencyHz,
        static_cast<float>(m.timeSeconds - period), varq::kStartCheckLead);
    std::printf("      %s %.3f s %.2f Hz \"%s\"%s; a period before: sync %.1f dB coherence %.1f\n",
                what, m.timeSeconds, static_cast<double>(m.frequencyHz), m.text.c_str(),
                m.startLost ? " (start lost)" : "",
                before ? static_cast<double>(before->snr_db) : 0.0,
                before ? static_cast<double>(before->coherence) : 0.0);
    for (const SentLine &line : lines)
      if (std::fabs(line.frequency - m.frequencyHz) < 15.0f &&
          line.start + static_cast<double>(line.frames) * period > m.timeSeconds - 2 * period &&
          line.start < m.timeSeconds + 4 * period)
        std::printf("        sent %.3f-%.3f s %.2f Hz %.1f dB \"%s\"\n", line.start,
                    line.start + static_cast<double>(line.frames) * period,
                    static_cast<double>(line.frequency), static_cast<double>(line.snr),
                    line.text.c_str());
    for (const Accepted &a : accepted_)
      if (std::fabs(a.frequency - m.frequencyHz) < 6.0f &&
          static_cast<double>(a.time) > m.timeSeconds - 3 * period - 0.1 &&
          static_cast<double>(a.time) < m.timeSeconds + 17 * period)
        std::printf("        frame %s\n", a.line.c_str());
    for (const varq::TracedCandidate &c : varq::candidate_trace().candidates)
      if (c.stage != varq::CandidateStage::accepted && !c.continuation &&
          std::fabs(c.frequency - m.frequencyHz) < 3.0f &&
          std::fabs(static_cast<double>(c.time) - (m.timeSeconds - period)) < 0.05)
        std::printf(
            "        peak %.3f s %.2f Hz stage %d sync %.1f dB coherent %.1f dB coh %.1f%s\n",
            static_cast<double>(c.time), static_cast<double>(c.frequency),
            static_cast<int>(c.stage), static_cast<double>(c.sync_snr),
            static_cast<double>(c.coherent_sync_snr), static_cast<double>(c.sync_coherence),
            c.look_back ? " look-back" : "");
  }

 private:
  struct Accepted {
    float frequency = 0;
    float time = 0;
    int slot = 0;
    std::string line;
  };
  bool on_ = false;
  char *buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE *stream_ = nullptr;
  std::vector<Accepted> accepted_;
};

enum CrowdedCount {
  kSentLines,
  kWholeFound,
  kNobodys,
  kFragments,
  kFragmentsMarked,
  kWithStart,
  kWithStartMarked,
  kMisplaced,
  kCrowdedCounts
};

std::vector<long> crowdedCounts(std::uint32_t seed, int stations, const std::string &name,
                                bool trace) {
  const CrowdedRecording made = crowdedRecording(seed, stations);
  CrowdedTrace traced(trace);
  Feeder feeder;
  traced.start();
  feeder.feed(made.samples);
  feeder.finish();
  traced.finish();
  std::vector<long> counts(kCrowdedCounts, 0);
  counts[kSentLines] = static_cast<long>(made.lines.size());
  std::vector<bool> found(made.lines.size(), false);
  for (const ReceivedMessage &m : feeder.messages) {
    bool whole = false;
    bool piece = false;
    bool pieceWithStart = false;
    for (std::size_t k = 0; k < made.lines.size(); ++k) {
      const SentLine &line = made.lines[k];
      if (std::fabs(m.frequencyHz - line.frequency) > kCrowdedMatchHz) continue;
      const bool atStart = std::fabs(m.timeSeconds - line.start) < kCrowdedStartSeconds;
      if (atStart && m.text == line.text && !found[k]) {
        found[k] = true;
        whole = true;
        break;
      }
      if (m.timeSeconds > line.start - kCrowdedStartSeconds && pieceOf(m.text, line.text)) {
        piece = true;
        pieceWithStart = pieceWithStart || atStart;
      }
    }
    if (whole || pieceWithStart) {
      ++counts[kWithStart];
      if (m.startLost) ++counts[kWithStartMarked];
      if (whole) ++counts[kWholeFound];
      if (m.startLost)
        traced.show((name + ": start marked lost").c_str(), m, made.lines, made.samples);
    } else if (piece) {
      ++counts[kFragments];
      if (m.startLost) ++counts[kFragmentsMarked];
      if (!m.startLost)
        traced.show((name + ": fragment not marked").c_str(), m, made.lines, made.samples);
    } else if (std::any_of(made.lines.begin(), made.lines.end(), [&](const SentLine &line) {
                 return std::fabs(m.frequencyHz - line.frequency) <= kCrowdedMisplacedHz &&
                        m.timeSeconds > line.start - kCrowdedStartSeconds &&
                        pieceOf(m.text, line.text);
               })) {
      ++counts[kMisplaced];
      std::printf("    %s: shown off its offset %.2f s %.1f Hz \"%s\"\n", name.c_str(),
                  m.timeSeconds, static_cast<double>(m.frequencyHz), m.text.c_str());
    } else {
      ++counts[kNobodys];
      std::printf("    %s: nobody sent %.2f s %.1f Hz \"%s\"%s\n", name.c_str(), m.timeSeconds,
                  static_cast<double>(m.frequencyHz), m.text.c_str(),
                  m.startLost ? " (start lost)" : "");
      traced.show("nobody sent", m, made.lines, made.samples);
    }
  }
  return counts;
}

double percentOf(long part, long whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void printCrowdedCounts(const char *name, int recordings, const std::vector<long> &c) {
  std::printf(
      "  %s, %d recordings: %ld of %ld lines whole, %ld messages nobody sent, %ld of a "
      "station shown 4-15 Hz off its offset; start lost marked on %ld of %ld fragments "
      "(%.1f %%) and on %ld of %ld messages with their start (%.2f %%)\n",
      name, recordings, c[kWholeFound], c[kSentLines], c[kNobodys], c[kMisplaced],
      c[kFragmentsMarked], c[kFragments], percentOf(c[kFragmentsMarked], c[kFragments]),
      c[kWithStartMarked], c[kWithStart], percentOf(c[kWithStartMarked], c[kWithStart]));
}

void crowded(const Options &options) {
  const int recordings = options.recordings;
  std::printf(
      "\nCrowded band: %d recordings of %.0f s, 10 and 20 stations 2 Hz apart or more in "
      "%.0f-%.0f Hz, -16 to -5 dB (%d processes)\n",
      recordings, kCrowdedSeconds, static_cast<double>(kCrowdedLowHz),
      static_cast<double>(kCrowdedHighHz), options.jobs);
  const std::vector<long> totals = inProcesses(options.jobs, [&](int job) {
    std::vector<long> counts(2 * kCrowdedCounts, 0);
    for (int r = job; r < recordings; r += options.jobs) {
      if (options.recording >= 0 && r != options.recording) continue;
      const int stations = r % 2 == 0 ? 10 : 20;
      const std::string name = "recording " + std::to_string(r);
      const std::vector<long> c = crowdedCounts(
          options.seed * 1'000'003u + static_cast<std::uint32_t>(r), stations, name, options.trace);
      const std::size_t base = stations == 10 ? 0 : kCrowdedCounts;
      for (std::size_t i = 0; i < c.size(); ++i) counts[base + i] += c[i];
    }
    return counts;
  });
  const std::vector<long> ten(totals.begin(), totals.begin() + kCrowdedCounts);
  const std::vector<long> twenty(totals.begin() + kCrowdedCounts, totals.end());
  printCrowdedCounts("10 stations", (recordings + 1) / 2, ten);
  printCrowdedCounts("20 stations", recordings / 2, twenty);
}

// The busy band of the speed figures (ten two-frame messages at a time,
// -10 dB, repeated every four frames), counted as the crowded band is.
void busyBandFragments(const Options &options) {
  constexpr double kSeconds = 120.0;
  decoder_audio::Audio busy(static_cast<std::size_t>(kSeconds * decoder_audio::kRate));
  std::mt19937 random(options.seed + 3000);
  const std::string text = "CQ 0A1BC CQ JO22";
  const auto payloads = decoder_audio::message_payloads(text);
  std::vector<SentLine> lines;
  for (double t = 0.2; t + 4 * 1.888 < kSeconds; t += 4 * 1.888) {
    for (int k = 0; k < 10; ++k) {
      const float f = 1210.0f + 58.0f * static_cast<float>(k);
      const double start = t + std::uniform_real_distribution<double>(0.0, 1.888)(random);
      busy.add(decoder_audio::waveform(payloads, f), std::llround(start * decoder_audio::kRate),
               decoder_audio::amplitude_for_snr(-10.0f));
      lines.push_back({text, start, f});
    }
  }
  busy.add_noise(options.seed + 4000);
  Feeder feeder;
  feeder.feed(busy.samples());
  feeder.finish();
  std::vector<long> c(kCrowdedCounts, 0);
  c[kSentLines] = static_cast<long>(lines.size());
  for (const ReceivedMessage &m : feeder.messages) {
    const auto near = [&](const SentLine &line, double reach) {
      return std::fabs(m.frequencyHz - line.frequency) <= kCrowdedMatchHz &&
             m.timeSeconds > line.start - kCrowdedStartSeconds &&
             m.timeSeconds < line.start + reach;
    };
    const bool atStart = std::any_of(lines.begin(), lines.end(), [&](const SentLine &line) {
      return near(line, kCrowdedStartSeconds);
    });
    const bool later = std::any_of(lines.begin(), lines.end(), [&](const SentLine &line) {
      return near(line, 2 * 1.888) && pieceOf(m.text, line.text);
    });
    if (atStart && pieceOf(m.text, text)) {
      ++c[kWithStart];
      if (m.text == text) ++c[kWholeFound];
      if (m.startLost) ++c[kWithStartMarked];
    } else if (later) {
      ++c[kFragments];
      if (m.startLost) ++c[kFragmentsMarked];
    } else {
      ++c[kNobodys];
      std::printf("    busy band: nobody sent %.2f s %.1f Hz \"%s\"\n", m.timeSeconds,
                  static_cast<double>(m.frequencyHz), m.text.c_str());
    }
  }
  std::printf("\nBusy band of the speed figures, %.0f s (seed %u)\n", kSeconds, options.seed);
  printCrowdedCounts("ten two-frame messages at a time", 1, c);
}

int parseInt(const char *text) { return std::atoi(text); }

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 0; i < argc; ++i) options.command += (i ? " " : "") + std::string(argv[i]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--full") {
      options.trials = 100;
      options.noiseHours = 10.0;
      options.speedSeconds = 600.0;
    } else if (arg == "--smoke") {
      options.trials = 1;
      options.snrStep = 8;
      options.noiseHours = 0.01;
      options.corruptedHours = 0.02;
      options.speedSeconds = 20.0;
      options.recordings = 1;
      options.sweepStep = 290.0;
    } else if (arg == "--sweep-from") {
      options.sweepFrom = std::atof(value());
    } else if (arg == "--sweep-to") {
      options.sweepTo = std::atof(value());
    } else if (arg == "--sweep-step") {
      options.sweepStep = std::max(0.01, std::atof(value()));
    } else if (arg == "--trials") {
      options.trials = std::max(1, parseInt(value()));
    } else if (arg == "--hours") {
      options.corruptedHours = std::atof(value());
    } else if (arg == "--channel") {
      options.channel = value();
    } else if (arg == "--noise-hours") {
      options.noiseHours = std::atof(value());
    } else if (arg == "--speed-seconds") {
      options.speedSeconds = std::max(10.0, std::atof(value()));
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint32_t>(parseInt(value()));
    } else if (arg == "--recordings") {
      options.recordings = std::max(1, parseInt(value()));
    } else if (arg == "--recording") {
      options.recording = std::max(0, parseInt(value()));
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--jobs") {
      options.jobs = std::clamp(parseInt(value()), 1, 64);
    } else if (arg == "--message") {
      options.message = value();
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg.starts_with("--benchmark")) {
      // accepted for uniformity with the other benchmarks
    } else {
      std::fprintf(stderr,
                   "usage: %s [--full|--smoke] [--trials N] [--noise-hours H] "
                   "[--hours H] [--speed-seconds S] [--seed N] "
                   "[--only probability|false|speed|corpus|snr|stages|extras|gates|crowded|"
                   "channels|corrupted|sweep] [--message one|four|line] "
                   "[--channel flutter|moderate|drift] [--sweep-from HZ] [--sweep-to HZ] "
                   "[--sweep-step HZ] [--recordings N] [--recording R] [--trace] [--jobs N]\n",
                   argv[0]);
      return 2;
    }
  }
  std::printf("Varq decoder benchmark: %s\n", options.command.c_str());
  if (options.only.empty() || options.only == "probability") probability(options);
  if (options.only.empty() || options.only == "false") falseMessages(options);
  if (options.only.empty() || options.only == "speed") speed(options);
  if (options.only == "corpus") corpus(options);
  if (options.only == "snr") snrCalibration(options);
  if (options.only == "stages") stages(options);
  if (options.only == "extras") extras(options);
  if (options.only == "gates") gates(options);
  if (options.only.empty() || options.only == "crowded") {
    crowded(options);
    busyBandFragments(options);
  }
  if (options.only == "channels") channels(options);
  if (options.only == "corrupted") corrupted(options);
  if (options.only == "sweep") sweep(options);
  return 0;
}
