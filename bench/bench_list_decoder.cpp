// Time of the frame-code list decoder: one whole decode for a clean frame
// (taken by the first attempt) and for pure noise (all four attempts fail),
// and each attempt on its own. The receiver runs a decode for every candidate
// that passes the sync gate, so a decode should cost a few milliseconds.
//
//   bench_list_decoder [--benchmark_min_time=<s>]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>

#include "varq_codec/receive/varq_tbcc_list_decoder.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::ListMetricArray;

struct Measurements {
  ListMetricArray a{};
  ListMetricArray b{};
};

// A and B of an ideal channel: each symbol synthesised at 32 samples, plus
// complex Gaussian noise of deviation `sigma` per sample (signal 1/32).
Measurements measure(const std::array<int, varq::kPayloadSymbols> *tones, double sigma,
                     uint32_t seed) {
  constexpr int kL = 32;
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  Measurements m;
  for (int s = 0; s < varq::kPayloadSymbols; ++s) {
    std::array<std::complex<double>, kL> x{};
    for (int n = 0; n < kL; ++n) {
      const double signal = tones ? 1.0 / kL : 0.0;
      const int tone = tones ? (*tones)[static_cast<size_t>(s)] : 0;
      x[n] = std::polar(signal, 2.0 * std::numbers::pi * tone * n / kL) +
             std::complex<double>(noise(rng), noise(rng));
    }
    for (int t = 0; t < varq::kTones; ++t) {
      std::complex<double> h0, h1;
      for (int n = 0; n < kL; ++n)
        (n < kL / 2 ? h0 : h1) += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * t * n / kL);
      m.a[static_cast<size_t>(varq::list_metric_index(t, s))] = std::complex<float>(h0 + h1);
      m.b[static_cast<size_t>(varq::list_metric_index(t, s))] = {
          static_cast<float>(std::sqrt(std::norm(h0) + std::norm(h1))), 0.0f};
    }
  }
  return m;
}

Measurements clean_frame() {
  const varq::PayloadField payload("0000111010011111011110110010000001");
  varq::ToneBuffer buffer{};
  varq::genvarq(std::span<const varq::PayloadField>(&payload, 1), buffer);
  std::array<int, varq::kPayloadSymbols> tones{};
  std::copy_n(buffer.begin() + varq::kSyncSymbols, varq::kPayloadSymbols, tones.begin());
  return measure(&tones, 0.02, 1);
}

Measurements pure_noise() { return measure(nullptr, 0.1, 2); }

void BM_ListDecodeCleanFrame(benchmark::State &state) {
  const Measurements m = clean_frame();
  if (varq::tbcc_list_decode(m.a, m.b).attempt != 1)
    state.SkipWithError("clean frame not taken by A1");
  for (auto _ : state) benchmark::DoNotOptimize(varq::tbcc_list_decode(m.a, m.b));
}
BENCHMARK(BM_ListDecodeCleanFrame)->Unit(benchmark::kMillisecond);

void BM_ListDecodePureNoise(benchmark::State &state) {
  const Measurements m = pure_noise();
  if (varq::tbcc_list_decode(m.a, m.b).ok) state.SkipWithError("noise decoded");
  for (auto _ : state) benchmark::DoNotOptimize(varq::tbcc_list_decode(m.a, m.b));
}
BENCHMARK(BM_ListDecodePureNoise)->Unit(benchmark::kMillisecond);

// One attempt: argument 0..3 for A with d = 1, 2, 4 and B with d = 1; second
// argument 0 for the clean frame, 1 for noise.
void BM_DecodeWithPlan(benchmark::State &state) {
  static constexpr const char *kNames[] = {"A1", "A2", "A4", "B1"};
  const auto attempt = static_cast<int>(state.range(0));
  const bool noise = state.range(1) != 0;
  const Measurements m = noise ? pure_noise() : clean_frame();
  const varq::ListMetricArray &x = attempt == 3 ? m.b : m.a;
  const int plan = attempt == 3 ? 0 : attempt;
  state.SetLabel(std::string(kNames[attempt]) + (noise ? " noise" : " clean"));
  for (auto _ : state) benchmark::DoNotOptimize(varq::decode_with_plan(x, plan));
}
BENCHMARK(BM_DecodeWithPlan)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  std::string command;
  for (int i = 0; i < argc; ++i) command += (i ? " " : "") + std::string(argv[i]);
  benchmark::AddCustomContext("command", command);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
