// Responsiveness benchmark: how long the capture handler holds the window's
// thread, and how soon a message shows after its audio ends. A real
// MainWindow (offscreen unless a platform is named) is fed a busy band in the
// notifications the capture delivers (600 samples, 50 ms), at the pace the
// capture delivers them: about ten overlapping Varq signals at random
// frequencies in the decoder's search band and random levels over Gaussian
// noise, made with the transmit codec as the audio goes. Every chunk goes
// through the window's real handler (analyser, waterfall, hand-over to the
// decoder thread), then the window's pending events (painting, layout, the
// decoder's messages becoming bubbles) run as they would before the next
// notification.
//
//   bench_responsiveness               ten minutes of band (ten minutes to run)
//   bench_responsiveness --seconds S   S seconds of band
//   bench_responsiveness --smoke       20 seconds; for the test suite
// Options: --signals N (overlapping signals, 10), --chunk SAMPLES (600), --seed N
//
// Prints the median, 99th percentile and longest hold of the handler and of the
// event round after it; the latency from the end of a message's audio to its
// bubble; where the decoder's time went and its share of one core; and the
// peak resident memory of the process (getrusage). The band is made chunk by
// chunk, so the test audio adds little to that figure.

#include <sys/resource.h>

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/receive/varq_decoder.h"
#include "app/window/main_window.h"
#include "tests/codec/decoder_audio.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"

namespace {

constexpr int kRate = decoder_audio::kRate;  // Hz
// Tone 0 of the signals: inside the 1200-1800 Hz the decoder searches, where
// every signal costs it work (signals outside that band are not looked at).
constexpr float kLowestF0 = 1200.0f;   // Hz
constexpr float kHighestF0 = 1700.0f;  // Hz, keeps tone 3 (+94 Hz) inside the band
constexpr float kLowestSnr = -14.0f;   // dB in 2500 Hz
constexpr float kHighestSnr = 6.0f;

constexpr std::string_view kCalls[] = {"K1ABC",  "W9XYZ",  "DL1ABC", "G4XYZ", "JA1QRP",
                                       "VK2DEF", "PY2GHI", "T3ST",   "F5JKL", "EA3MNO"};
constexpr std::string_view kLocators[] = {"FN42", "EN61", "JO62", "IO91", "PM95",
                                          "QF56", "GG66", "JN18", "JN11", "KP20"};

struct Options {
  double seconds = 600.0;
  int voiceCount = 10;
  int chunk = 600;
  std::uint32_t seed = 1;
  std::string command;
};

Options parseOptions(int argc, char **argv) {
  Options options;
  options.command = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    options.command += ' ';
    options.command += argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[i]);
        std::exit(2);
      }
      options.command += ' ';
      options.command += argv[i + 1];
      return argv[++i];
    };
    if (arg == "--smoke") {
      options.seconds = 20.0;
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value());
    } else if (arg == "--signals") {
      options.voiceCount = std::atoi(value());
    } else if (arg == "--chunk") {
      options.chunk = std::atoi(value());
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint32_t>(std::atoi(value()));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--smoke | --seconds S] [--signals N] [--chunk SAMPLES] [--seed N]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  options.chunk = std::max(options.chunk, 1);
  options.voiceCount = std::max(options.voiceCount, 0);
  return options;
}

// The band as it is heard: each signal is a message of one to four frames;
// when one ends, another starts after a pause at a new frequency, so about
// `voiceCount` of them overlap at any time.
class BusyBand {
 public:
  BusyBand(int voiceCount, std::uint32_t seed)
      : random(seed), noise(0.0f, decoder_audio::kNoiseSigma) {
    for (int i = 0; i < voiceCount; ++i) {
      Signal s;
      s.startSample = std::uniform_int_distribution<std::int64_t>(0, 4 * kRate)(random);
      newMessage(s);
      sentMessages.back().end = s.startSample + static_cast<std::int64_t>(s.wave.size());
      voices.push_back(std::move(s));
    }
  }

  // The next `count` samples, 16-bit.
  void next(std::span<int16_t> out) {
    mix.assign(out.size(), 0.0f);
    for (Signal &s : voices) {
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t at = position + static_cast<std::int64_t>(i) - s.startSample;
        if (at < 0) continue;
        if (at >= static_cast<std::int64_t>(s.wave.size())) {
          // Ended: the next message of this voice starts after a pause of up to 2 s.
          s.startSample =
              position + static_cast<std::int64_t>(i) +
              std::uniform_int_distribution<std::int64_t>(kRate / 10, 2 * kRate)(random);
          newMessage(s);
          sentMessages.back().end = s.startSample + static_cast<std::int64_t>(s.wave.size());
          continue;
        }
        mix[i] += s.amplitude * s.wave[static_cast<std::size_t>(at)];
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<int16_t>(
          std::clamp(std::nearbyint(mix[i] + noise(random)), -32768.0f, 32767.0f));
    position += static_cast<std::int64_t>(out.size());
  }

  int messagesStarted() const { return started; }

  // A message put on the band: what it says, where and when its audio ends.
  struct Sent {
    std::string text;
    float f0 = 0;          ///< Hz
    std::int64_t end = 0;  ///< sample after its last one
    bool shown = false;
  };
  std::vector<Sent> &sent() { return sentMessages; }

 private:
  struct Signal {
    std::vector<float> wave;
    float amplitude = 0;
    std::int64_t startSample = 0;
  };

  void newMessage(Signal &s) {
    auto pick = [&](auto &list) {
      return std::string(
          list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)]);
    };
    std::string text;
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        text = "CQ " + pick(kCalls) + " " + pick(kLocators);
        break;
      case 1:
        text = pick(kCalls) + " " + pick(kCalls) + " " + pick(kLocators);
        break;
      case 2:
        text = pick(kCalls) + " " + pick(kCalls) + " RR73";
        break;
      default:
        text = pick(kCalls) + " DE " + pick(kCalls) + " TNX FOR THE QSO, NAME IS BOB, RIG 100 W";
        break;
    }
    const auto payloads = decoder_audio::message_payloads(text);
    const float f0 = std::uniform_real_distribution<float>(kLowestF0, kHighestF0)(random);
    s.wave = decoder_audio::waveform(payloads, f0);
    s.amplitude = decoder_audio::amplitude_for_snr(
        std::uniform_real_distribution<float>(kLowestSnr, kHighestSnr)(random));
    sentMessages.push_back({text, f0, 0, false});
    ++started;
  }

  std::mt19937 random;
  std::normal_distribution<float> noise;
  std::vector<Signal> voices;
  std::vector<float> mix;
  std::int64_t position = 0;
  int started = 0;
  std::vector<Sent> sentMessages;
};

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double median = 0, p99 = 0, longest = 0;
};

Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  return {at(0.5), at(0.99), values.back()};
}

// Context switches of the calling thread so far: {voluntary (it waited), involuntary (preempted)}.
std::pair<long, long> threadSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  const Options options = parseOptions(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  QTemporaryDir store;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());

  // A log of its own: the user's would gain the band's messages and show
  // them again as history at the next run.
  MainWindow window(WindowServices::standard(store.filePath(QStringLiteral("traffic.log"))));
  window.show();
  // Only the band below may reach the decoder, not whatever a sound server plays.
  window.receiver()->stopAudioInput();
  QApplication::processEvents();
  const long residentBeforeKb = peakResidentKb();
  VarqDecoder *decoder = window.findChild<VarqDecoder *>();

  BusyBand band(options.voiceCount, options.seed);
  const auto totalSamples = static_cast<std::int64_t>(options.seconds * kRate);
  std::vector<int16_t> chunk(static_cast<std::size_t>(options.chunk));
  QByteArray bytes(options.chunk * 2, Qt::Uninitialized);
  std::vector<double> handlerMs, handlerCpuMs, eventsMs;
  std::vector<double> unswitchedMs;   // holds during which the thread was never switched out
  std::vector<double> quietRoundsMs;  // event rounds that brought no message from the decoder
  long waitedHolds = 0, preemptedHolds = 0;
  handlerMs.reserve(static_cast<std::size_t>(totalSamples / options.chunk + 1));
  handlerCpuMs.reserve(handlerMs.capacity());
  eventsMs.reserve(handlerMs.capacity());
  double longestMs = 0, longestAtSeconds = 0;

  // Each message the decoder hands the window, with the time it arrived.
  struct Shown {
    QString text;
    float frequencyHz;
    double atSeconds;  ///< wall time since the band started
  };
  std::vector<Shown> shown;
  const auto started = Clock::now();
  QObject::connect(decoder, &VarqDecoder::messageDecoded, &window, [&](const ReceivedMessage &m) {
    shown.push_back({QString::fromLatin1(m.text.data(), static_cast<qsizetype>(m.text.size())),
                     m.frequencyHz, msSince(started) / 1000.0});
  });

  for (std::int64_t fed = 0; fed < totalSamples; fed += options.chunk) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(options.chunk, totalSamples - fed));
    band.next(std::span(chunk).first(n));
    std::memcpy(bytes.data(), chunk.data(), n * 2);
    // The capture delivers a chunk once its last sample has been heard.
    const auto due =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(fed + static_cast<std::int64_t>(n)) / kRate));
    // Meanwhile the window waits, as its event loop would; what arrived in the
    // meantime (the decoder's messages among it) runs in the round after the
    // chunk, so a bubble shows up to one chunk later than it could.
    std::this_thread::sleep_until(due);

    const auto switches0 = threadSwitches();
    const double cpu0 = varq::thread_cpu_seconds();
    const auto t0 = Clock::now();
    window.receiver()->processCaptureBytes(
        QByteArrayView(bytes.constData(), static_cast<qsizetype>(n * 2)));
    handlerMs.push_back(msSince(t0));
    handlerCpuMs.push_back(1000.0 * (varq::thread_cpu_seconds() - cpu0));
    const auto switches1 = threadSwitches();
    const bool waited = switches1.first != switches0.first;
    const bool preempted = switches1.second != switches0.second;
    waitedHolds += waited ? 1 : 0;
    preemptedHolds += preempted ? 1 : 0;
    if (!waited && !preempted) unswitchedMs.push_back(handlerMs.back());
    if (handlerMs.back() > longestMs) {
      longestMs = handlerMs.back();
      longestAtSeconds = static_cast<double>(fed + static_cast<std::int64_t>(n)) / kRate;
    }
    const std::size_t shownBefore = shown.size();
    const auto t1 = Clock::now();
    QApplication::processEvents();
    eventsMs.push_back(msSince(t1));
    if (shown.size() == shownBefore) quietRoundsMs.push_back(eventsMs.back());
  }
  const double wallSeconds = msSince(started) / 1000.0;
  // What the decoder still owes the band, then its figures (written on its thread).
  decoder->waitUntilIdle();
  QApplication::processEvents();
  const double lagSeconds = msSince(started) / 1000.0 - wallSeconds;
  const varq::DecoderProfile profile = varq::decoder_profile();

  // Latency: a shown message is the latest sent message of that text within
  // 5 Hz whose audio had ended by then (texts repeat on a busy band; an
  // earlier one that was missed must not be taken for it). Shown messages
  // that match none are pieces of messages with frames missing.
  std::vector<double> latencyS;
  int unmatched = 0;
  std::string unmatchedTexts;
  std::vector<BusyBand::Sent> &sent = band.sent();
  for (const Shown &m : shown) {
    BusyBand::Sent *match = nullptr;
    for (BusyBand::Sent &candidate : sent) {
      const double endS = static_cast<double>(candidate.end) / kRate;
      if (candidate.shown || candidate.end == 0 || endS > m.atSeconds) continue;
      if (QString::fromStdString(candidate.text) != m.text) continue;
      if (std::fabs(candidate.f0 - m.frequencyHz) > 5.0f) continue;
      if (!match || candidate.end > match->end) match = &candidate;
    }
    if (!match) {
      if (++unmatched <= 3)
        unmatchedTexts += " \"" + m.text.toStdString() + "\" " + std::to_string(m.frequencyHz);
      continue;
    }
    match->shown = true;
    latencyS.push_back(m.atSeconds - static_cast<double>(match->end) / kRate);
  }

  const Spread handler = spreadOf(handlerMs);
  const Spread handlerCpu = spreadOf(handlerCpuMs);
  const Spread unswitched = spreadOf(unswitchedMs);
  const Spread events = spreadOf(eventsMs);
  const Spread quietRounds = spreadOf(quietRoundsMs);
  const Spread latency = spreadOf(latencyS);
  const auto received = window.findChild<ChatView *>()->model()->count();
  std::printf("command: %s\n", options.command.c_str());
  std::printf(
      "band: %.0f s at %d Hz, %d overlapping signals (%d messages started), chunks of %d samples "
      "(%zu), fed at the capture's pace\n",
      options.seconds, kRate, options.voiceCount, band.messagesStarted(), options.chunk,
      handlerMs.size());
  std::printf(
      "run: %.1f s wall, decoder caught up %.2f s after the last chunk; %lld received "
      "bubbles\n",
      wallSeconds, lagSeconds, static_cast<long long>(received));
  std::printf(
      "capture handler hold (ms): median %.3f, 99th percentile %.3f, longest %.1f "
      "(at %.1f s of audio)\n",
      handler.median, handler.p99, handler.longest, longestAtSeconds);
  std::printf(
      "  of it CPU time of the window's thread (ms): median %.3f, 99th percentile %.3f, "
      "longest %.1f\n",
      handlerCpu.median, handlerCpu.p99, handlerCpu.longest);
  std::printf(
      "  holds in which the thread waited: %ld, was preempted: %ld; the %zu others (ms): "
      "median %.3f, 99th percentile %.3f, longest %.1f\n",
      waitedHolds, preemptedHolds, unswitchedMs.size(), unswitched.median, unswitched.p99,
      unswitched.longest);
  std::printf("event round after a chunk (ms): median %.3f, 99th percentile %.3f, longest %.1f\n",
              events.median, events.p99, events.longest);
  std::printf(
      "  the %zu rounds that brought no message, so made no bubble (ms): median %.3f, 99th "
      "percentile %.3f, longest %.1f\n",
      quietRoundsMs.size(), quietRounds.median, quietRounds.p99, quietRounds.longest);
  std::printf(
      "end of a message's audio to its bubble (s): median %.2f, 99th percentile %.2f, longest "
      "%.2f (%zu messages; %d shown pieces of messages with frames missing, such as%s)\n",
      latency.median, latency.p99, latency.longest, latencyS.size(), unmatched,
      unmatchedTexts.c_str());
  const double decoderSeconds = profile.run_seconds + profile.look_back_seconds;
  std::printf(
      "decoder CPU: %d runs %.1f s, %d look-back runs %.1f s (%.1f%% of one core over the band); "
      "within them sync maps %d %.1f s, list decodes %d %.1f s, subtractions %d %.1f s\n",
      profile.runs, profile.run_seconds, profile.look_back_runs, profile.look_back_seconds,
      100.0 * decoderSeconds / options.seconds, profile.sync_maps, profile.sync_map_seconds,
      profile.list_decodes, profile.list_decode_seconds, profile.subtractions,
      profile.subtraction_seconds);
  const int windows = std::max(profile.runs, 1);
  std::printf("per decoder window: %.1f ms in the run, %.1f ms in look-backs\n",
              1000.0 * profile.run_seconds / windows, 1000.0 * profile.look_back_seconds / windows);
  std::printf("peak resident memory: %.1f MB (%.1f MB once the window was up)\n",
              static_cast<double>(peakResidentKb()) / 1024.0,
              static_cast<double>(residentBeforeKb) / 1024.0);
  return 0;
}
