// Transmit side: how fast a typed line becomes tones and audio.
//   bench_transmit                         full run
//   bench_transmit --benchmark_min_time=0.01   quick smoke run
// "x_real_time" is seconds of audio built per second of wall time; the
// complex 6 kHz copy is what the receiver synthesises for every decoded frame.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "app/transmit/transmit_message.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace {

constexpr double kSecondsPerFrame = varq::kFrameSeconds;  // 1.888 s

void buildAudio(benchmark::State &state, const QString &line, int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TransmitMessage m = buildTransmitMessage(line, varq::kBaseFrequencyHz);
    benchmark::DoNotOptimize(m.samples.data());
    if (m.samples.size() != frames * 59 * 1536) state.SkipWithError("unexpected frame count");
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["x_real_time"] =
      static_cast<double>(state.iterations()) * frames * kSecondsPerFrame / elapsed.count();
}

void BM_BuildAudio1Frame(benchmark::State &state) { buildAudio(state, "cq 0a1bc cq", 1); }

void BM_BuildAudio16Frames(benchmark::State &state) {
  // 80 characters that no structured atom covers: 16 frames of raw characters.
  buildAudio(state, QString("QZXJ#KWVY+").repeated(8), 16);
}

/// The receiver's copy of one decoded frame: complex baseband at 6 kHz,
/// 192 samples per symbol, as its signal subtraction asks for each frame.
void BM_ComplexFrameCopy6k(benchmark::State &state) {
  const TransmitTones prepared = prepareTransmitTones("CQ 0A1BC CQ");
  std::vector<std::complex<float>> out(varq::kFrameSymbols * varq::kWorkingSamplesPerSymbol);
  const int n = static_cast<int>(out.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        varq::gen_varqwave_complex(prepared.tones, prepared.nsym, varq::kWorkingSamplesPerSymbol,
                                   varq::kPulseBt, varq::kWorkingRate, 40.0f, out, n));
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

/// Seeded mix of what operators type: calls, reports, locators, exchanges,
/// phrases, lower case, odd characters and free text.
QStringList typedLines(int count) {
  const QStringList calls{"0A1BC", "W1AW", "DL2XYZ", "JA1ABC/P", "VK3ZZ", "G4ABC", "9A1A"};
  const QStringList words{"cq",  "tnx", "rr",    "73",  "qsl", "hello",  "name",
                          "op",  "wx",  "sunny", "rig", "ant", "dipole", "pse",
                          "agn", "de",  "test",  "r",   "rrr"};
  const QStringList extras{"-15", "+03",    "599", "R-09",       "JO31",   "FN42", "5NN 001",
                           "~",   "\u00e9", "\t",  "\U0001F600", "1A EMA", "73!",  "?"};
  std::mt19937 rng(20240601);
  const auto pick = [&rng](const QStringList &list) {
    return list[std::uniform_int_distribution<int>(0, static_cast<int>(list.size()) - 1)(rng)];
  };
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    QStringList parts;
    const int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int k = 0; k < n; ++k) {
      switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0:
          parts << pick(calls);
          break;
        case 1:
          parts << pick(words);
          break;
        default:
          parts << pick(extras);
          break;
      }
    }
    lines << parts.join(' ');
  }
  return lines;
}

void BM_EncodeTypedLines(benchmark::State &state) {
  const QStringList lines = typedLines(1000);
  for (auto _ : state) {
    int symbols = 0;
    for (const QString &line : lines) symbols += prepareTransmitTones(line).nsym;
    benchmark::DoNotOptimize(symbols);
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_BuildAudio1Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildAudio16Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComplexFrameCopy6k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EncodeTypedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  std::printf("command:");
  for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
