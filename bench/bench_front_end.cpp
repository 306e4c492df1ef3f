// Receive front end for one analysis window at 384 samples per symbol: the
// 6 kHz analytic baseband, one sync map on each of its three paths, and one
// fine sync search. Prints each time, the chirp path's speed-up over both
// direct paths, and the share of the 0.472 s hop between windows a sync map
// takes.
//
//   bench_front_end                              full run
//   bench_front_end --benchmark_min_time=0.01    quick run (the test suite's smoke run)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/receive/varq_mdecode_sync.h"
#include "varq_codec/receive/varq_payload_correlators.h"
#include "varq_codec/transmit/gen_varqwave.h"
#include "varq_codec/transmit/genvarq.h"

namespace {

using varq::Complex;

constexpr int kNsps = varq::kInputSamplesPerSymbol;
constexpr int kWindow = 5 * varq::kFrameSymbols * kNsps / 4;      // 28,320 samples at 12 kHz
constexpr double kHopSeconds = kWindow / 5.0 / varq::kInputRate;  // a quarter frame, 0.472 s

// A frame at 1500 Hz starting 100 lags into the window, in seeded noise.
std::vector<std::int16_t> test_window() {
  varq::ToneBuffer tones{};
  const varq::PayloadField payload("0110100111010001011100101000111010");
  varq::genvarq(std::span(&payload, 1), tones);
  std::vector<float> wave(varq::kFrameSymbols * kNsps);
  varq::gen_varqwave(tones, varq::kFrameSymbols, kNsps, varq::kPulseBt, float{varq::kInputRate},
                     varq::kBaseFrequencyHz, wave, static_cast<int>(wave.size()));
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 1000.0f);
  std::vector<std::int16_t> window(kWindow);
  const int start = 2400;
  for (int i = 0; i < kWindow; ++i) {
    float v = noise(rng);
    if (i >= start && i - start < std::ssize(wave))
      v += 3000.0f * wave[static_cast<std::size_t>(i - start)];
    window[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v));
  }
  return window;
}

const std::vector<std::int16_t>& window_samples() {
  static const std::vector<std::int16_t> window = test_window();
  return window;
}

varq::DecoderRunState& front_end() {
  varq::DecoderRunState& state = varq::decoder_run_state();
  varq::prepare_sub_mode(state, kNsps);
  varq::set_window(state, 1, kWindow);
  varq::analytic_downsample(window_samples(), kWindow, state.tables.window_baseband.data(),
                            state.nfft);
  std::fill(state.baseband().begin() + state.npts, state.baseband().end(), Complex{});
  varq::union_band(state);
  return state;
}

void BM_AnalyticDownsample(benchmark::State& bench) {
  varq::DecoderRunState& state = front_end();
  for (auto _ : bench) {
    varq::analytic_downsample(window_samples(), kWindow, state.tables.window_baseband.data(),
                              state.nfft);
    benchmark::DoNotOptimize(state.tables.window_baseband.data());
  }
}

// The decoder keeps earlier maps and takes the columns of unchanged samples
// from them; each iteration here forgets them first, so that it measures a
// whole map computed afresh.
void forget_stored_maps(varq::SyncMapStore& store) {
  for (varq::StoredSyncMap& map : store.first_of_window) map.valid = false;
  store.latest.valid = false;
}

void sync_map(benchmark::State& bench, varq::SyncMapPath path) {
  varq::DecoderRunState& state = front_end();
  if (varq::compute_sync_map(state, path) != path) bench.SkipWithError("path not available");
  for (auto _ : bench) {
    forget_stored_maps(state.map_store);
    varq::compute_sync_map(state, path);
    benchmark::DoNotOptimize(state.tables.sync_map.values.data());
  }
}

void BM_SyncMapChirp(benchmark::State& bench) { sync_map(bench, varq::SyncMapPath::chirp); }
void BM_SyncMapDirectSlot(benchmark::State& bench) {
  sync_map(bench, varq::SyncMapPath::direct_slot);
}
void BM_SyncMapDirectFour2a(benchmark::State& bench) {
  sync_map(bench, varq::SyncMapPath::direct_four2a);
}

// One refinement of a candidate near a frame of the front end's audio.
template <auto refine>
void refine_candidate(benchmark::State& bench) {
  varq::DecoderRunState& state = front_end();
  std::vector<Complex> work(static_cast<std::size_t>(state.npts));
  const float dt = 1200.0f / varq::kWorkingRate + 0.001f;
  for (auto _ : bench) {
    const varq::SyncRefinement r =
        refine(state.baseband(), work, state.tables.sync_waveform, state.npts,
               state.tables.geometry.symbol_samples, dt, 1499.0f);
    benchmark::DoNotOptimize(r);
  }
}

void BM_RefineSync(benchmark::State& bench) { refine_candidate<varq::refine_sync>(bench); }

void BM_RefineSyncCoherent(benchmark::State& bench) {
  refine_candidate<varq::refine_sync_coherent>(bench);
}

BENCHMARK(BM_AnalyticDownsample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncMapChirp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncMapDirectSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncMapDirectFour2a)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineSyncCoherent)->Unit(benchmark::kMillisecond);

// Console output plus each benchmark's mean real time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0 && !run.error_occurred)
        seconds[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::printf("command:");
  for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto time = [&](const char* name) {
    const auto it = reporter.seconds.find(name);
    return it == reporter.seconds.end() ? 0.0 : it->second;
  };
  const double chirp = time("BM_SyncMapChirp");
  const double slot = time("BM_SyncMapDirectSlot");
  const double fallback = time("BM_SyncMapDirectFour2a");
  std::printf("\none window, 384 samples per symbol, %d lags, bins 1638..2457:\n", 237);
  std::printf("  analytic_downsample        %8.3f ms\n", 1e3 * time("BM_AnalyticDownsample"));
  std::printf("  sync map, chirp path       %8.3f ms  (%.1f%% of the %.3f s hop)\n", 1e3 * chirp,
              100.0 * chirp / kHopSeconds, kHopSeconds);
  std::printf("  sync map, 8192-point slot  %8.3f ms  (%.1f%% of the hop)\n", 1e3 * slot,
              100.0 * slot / kHopSeconds);
  std::printf("  sync map, four2a fallback  %8.3f ms  (%.1f%% of the hop)\n", 1e3 * fallback,
              100.0 * fallback / kHopSeconds);
  if (chirp > 0.0) {
    std::printf("  direct slot / chirp        %8.2f x\n", slot / chirp);
    std::printf("  four2a fallback / chirp    %8.2f x\n", fallback / chirp);
  }
  std::printf("  refine_sync                %8.3f ms\n", 1e3 * time("BM_RefineSync"));
  std::printf("  refine_sync_coherent       %8.3f ms\n", 1e3 * time("BM_RefineSyncCoherent"));
  return 0;
}
