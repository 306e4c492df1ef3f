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
// Options: --trials N, --noise-hours H, --speed-seconds S, --seed N,
//          --only probability|false|speed|corpus|snr, --message one|four

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "varq_codec/receive/receiver.h"
#include "tests/codec/decoder_audio.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode.h"

using varq::ReceivedMessage;
using varq::Receiver;

namespace {

struct Options {
    int trials = 20;
    double noiseHours = 1.0;
    double speedSeconds = 120.0;
    int snrStep = 1;
    std::uint32_t seed = 1;
    std::string only;
    std::string message;  // "one" or "four": only that message's curves
    std::string command;
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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

    void feed(std::span<const int16_t> samples)
    {
        for (const int16_t s : samples) {
            chunk.push_back(s);
            if (chunk.size() == 1024)
                flush();
        }
    }
    void finish()
    {
        std::vector<int16_t> silence(static_cast<std::size_t>(varq::window_length(varq::kInputSamplesPerSymbol)), 0);
        feed(silence);
        if (!chunk.empty())
            flush();
    }
    void flush()
    {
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

float randomFrequency(std::mt19937 &random, bool narrow)
{
    if (narrow)
        return std::uniform_real_distribution<float>(1485.0f, 1515.0f)(random);
    // The wide bands below and above the narrow one, tone 0 within 1200..1790 Hz.
    const float x = std::uniform_real_distribution<float>(0.0f, 530.0f)(random);
    return x < 270.0f ? 1200.0f + x : 1530.0f + (x - 270.0f);
}

struct TrialResult {
    bool found = false;
    float snrDb = 0;            // as reported, when found
    bool frequencyOff = false;  // found, but more than 5 Hz from the frequency sent
    int partialMessages = 0;  // the message with lost frames (" ... ")
    int falseMessages = 0;    // anything else
};

TrialResult trial(const std::string &text, float snrDb, bool narrow, std::mt19937 &random)
{
    const auto payloads = decoder_audio::message_payloads(text);
    const float frequency = randomFrequency(random, narrow);
    const double start = std::uniform_real_distribution<double>(0.1, 1.0)(random);
    const double seconds = start + static_cast<double>(payloads.size()) * 1.888 + 0.5;
    decoder_audio::Audio audio(static_cast<std::size_t>(seconds * decoder_audio::kRate));
    audio.add(decoder_audio::waveform(payloads, frequency), std::llround(start * decoder_audio::kRate),
              decoder_audio::amplitude_for_snr(snrDb));
    audio.add_noise(static_cast<std::uint32_t>(random()));
    Feeder feeder;
    feeder.feed(audio.samples());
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
double fiftyPercentPoint(const std::vector<int> &snrs, const std::vector<double> &p)
{
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i - 1] < 0.5 && p[i] >= 0.5)
            return snrs[i - 1] + (0.5 - p[i - 1]) / (p[i] - p[i - 1]) * (snrs[i] - snrs[i - 1]);
    return p.empty() || p.front() < 0.5 ? std::nan("") : -999.0;
}

void probability(const Options &options)
{
    const std::vector<std::pair<const char *, std::string>> messages{
        {"one-frame", "CQ 0A1BC CQ"},
        {"four-frame", "CQ 0A1BC CQ JO22 599 12345 QSL TU"},
    };
    const Band bands[] = {{"narrow 1500+-15 Hz", true}, {"wide 1200-1790 Hz", false}};
    std::vector<int> snrs;
    for (int snr = -24; snr <= -8; snr += options.snrStep)
        snrs.push_back(snr);

    std::printf("\nDecode probability (%d trials per step; message found with its text, "
                "within 50 ms)\n",
                options.trials);
    std::mt19937 random(options.seed);
    int falseInTrials = 0;
    int partialInTrials = 0;
    int frequencyOff = 0;
    for (const auto &[label, text] : messages) {
        if (!options.message.empty() && !std::string_view(label).starts_with(options.message))
            continue;
        const auto frames = decoder_audio::message_payloads(text).size();
        std::printf("\n%s message \"%s\" (%zu frames, all needed)\n  SNR dB", label, text.c_str(),
                    frames);
        for (const Band &band : bands)
            std::printf("  %20s", band.name);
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
    std::printf("  during the trials: %d messages found more than 5 Hz from their frequency, "
                "%d with lost frames (\" ... \"), %d other messages\n",
                frequencyOff, partialInTrials, falseInTrials);
}

// ---- false messages --------------------------------------------------------------

void falseMessages(const Options &options)
{
    const double seconds = options.noiseHours * 3600.0;
    std::printf("\nFalse messages in %.2f hours of Gaussian noise (one stream, 600-second buffer "
                "clears included)\n",
                options.noiseHours);
    Feeder feeder;
    std::mt19937 random(options.seed + 1000);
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
    std::printf("  %zu false messages: %.2f per hour (%.0f x real time)\n", feeder.messages.size(),
                static_cast<double>(feeder.messages.size()) / options.noiseHours, seconds / cpu);
    for (const ReceivedMessage &m : feeder.messages)
        std::printf("    %.2f s %.1f Hz \"%s\"\n", m.timeSeconds, static_cast<double>(m.frequencyHz),
                    m.text.c_str());
}

// ---- speed ----------------------------------------------------------------------

void printProfile(double cpu)
{
    const varq::DecoderProfile &p = varq::decoder_profile();
    const double runs = p.run_seconds + p.look_back_seconds;
    std::printf("    where the time goes (%% of CPU): runs %.0f %% (%d), look-back runs %.0f %% (%d); "
                "within them sync maps %.0f %% (%d), list decoding %.0f %% (%d), subtraction %.0f %% "
                "(%d); outside the runs %.0f %%\n"
                "    sync map columns: %ld transformed, %ld taken unchanged from an earlier map\n",
                100 * p.run_seconds / cpu, p.runs, 100 * p.look_back_seconds / cpu, p.look_back_runs,
                100 * p.sync_map_seconds / cpu, p.sync_maps, 100 * p.list_decode_seconds / cpu,
                p.list_decodes, 100 * p.subtraction_seconds / cpu, p.subtractions,
                100 * (cpu - runs) / cpu, p.sync_map_lags, p.sync_map_lags_reused);
}

void speedCase(const char *name, const std::vector<int16_t> &samples, int expected)
{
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
    std::printf("  %s: %.0f s of audio in %.2f CPU s: %.1f x real time\n"
                "    polls: median %.2f ms of all %zu, median %.1f ms of the %zu that ran a window, "
                "longest %.1f ms",
                name, seconds, cpu, seconds / cpu, 1e3 * polls[polls.size() / 2], polls.size(),
                windowPolls.empty() ? 0.0 : 1e3 * windowPolls[windowPolls.size() / 2], windowPolls.size(),
                1e3 * polls.back());
    if (expected > 0)
        std::printf("; %zu of %d messages", feeder.messages.size(), expected);
    std::printf("\n");
    printProfile(cpu);
}


void speed(const Options &options)
{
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
void corpusCase(const char *name, const std::vector<int16_t> &samples)
{
    Feeder feeder;
    feeder.feed(samples);
    feeder.finish();
    const varq::DecoderProfile &p = varq::decoder_profile();
    std::printf("%s: %zu messages; runs %d, look-back runs %d, sync maps %d, list decodes %d, "
                "subtractions %d\n",
                name, feeder.messages.size(), p.runs, p.look_back_runs, p.sync_maps, p.list_decodes,
                p.subtractions);
    for (const ReceivedMessage &m : feeder.messages)
        std::printf("  %a %a \"%s\"\n", m.timeSeconds, static_cast<double>(m.frequencyHz),
                    m.text.c_str());
}

void corpus(const Options &options)
{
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
void snrCalibration(const Options &options)
{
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
                if (!r.found)
                    continue;
                ++found;
                sum += static_cast<double>(r.snrDb);
                const double error = static_cast<double>(r.snrDb) - snr;
                if (std::fabs(error) > std::fabs(worst))
                    worst = error;
            }
            if (found == 0) {
                std::printf("  %-6s %5d  %5d\n", band.name, snr, found);
                continue;
            }
            std::printf("  %-6s %5d  %5d  %13.1f  %10.1f  %11.1f\n", band.name, snr, found,
                        sum / found, sum / found - snr, worst);
        }
    }
}

int parseInt(const char *text) { return std::atoi(text); }

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 0; i < argc; ++i)
        options.command += (i ? " " : "") + std::string(argv[i]);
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
            options.speedSeconds = 20.0;
        } else if (arg == "--trials") {
            options.trials = std::max(1, parseInt(value()));
        } else if (arg == "--noise-hours") {
            options.noiseHours = std::atof(value());
        } else if (arg == "--speed-seconds") {
            options.speedSeconds = std::max(10.0, std::atof(value()));
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint32_t>(parseInt(value()));
        } else if (arg == "--message") {
            options.message = value();
        } else if (arg == "--only") {
            options.only = value();
        } else if (arg.starts_with("--benchmark")) {
            // accepted for uniformity with the other benchmarks
        } else {
            std::fprintf(stderr,
                         "usage: %s [--full|--smoke] [--trials N] [--noise-hours H] "
                         "[--speed-seconds S] [--seed N] [--only probability|false|speed|corpus|snr] "
                         "[--message one|four]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("Varq decoder benchmark: %s\n", options.command.c_str());
    if (options.only.empty() || options.only == "probability")
        probability(options);
    if (options.only.empty() || options.only == "false")
        falseMessages(options);
    if (options.only.empty() || options.only == "speed")
        speed(options);
    if (options.only == "corpus")
        corpus(options);
    if (options.only == "snr")
        snrCalibration(options);
    return 0;
}
