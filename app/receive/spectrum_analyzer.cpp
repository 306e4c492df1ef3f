/*
 * Turns a running stream of samples into rows of dB values for a frequency band. The constructor
 * prepares the window, buffers and FFT plan once. Then processSamples writes samples into the ring
 * and, when a hop has completed, calls transformRing to fill scratch and run the plan before it
 * reads the bins from spectrum. Ring position and hop count carry over between calls.
 */
#include "app/receive/spectrum_analyzer.h"

#include <algorithm>
#include <cmath>

#include "varq_codec/common/fatal.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kSampleScale = 1.0f / 32768.0f;  // 16-bit sample to [-1, 1)
constexpr float kDbFloor = 1e-9f;                // keeps log10 finite: silence reads -180 dB

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int fftSize, int sampleRate)
    : fftSize(fftSize), sampleRate(sampleRate) {
  if (fftSize < 2 || sampleRate <= 0) varq::fatal("invalid spectrum analyser size");

  const auto n = static_cast<std::size_t>(fftSize);
  ring.assign(n, 0.0f);
  window.resize(n);
  for (int i = 0; i < fftSize; ++i)
    window[static_cast<std::size_t>(i)] =
        0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(fftSize - 1));
  scratch = varq::AlignedBuffer<float>(n);
  spectrum = varq::AlignedBuffer<varq::Complex>(n / 2 + 1);
  // The plan keeps the addresses of scratch and spectrum, so both must be allocated first and not
  // be reallocated while it is in use.
  plan = varq::FftwPlan::create([&] {
    return fftwf_plan_dft_r2c_1d(fftSize, scratch.data(),
                                 reinterpret_cast<fftwf_complex *>(spectrum.data()), FFTW_ESTIMATE);
  });
  if (!plan) varq::fatal("spectrum analyser: FFTW could not make its plan");
}

bool SpectrumAnalyzer::processSamples(const QList<int16_t> &samples, int minHz, int maxHz,
                                      QList<float> &magnitudesDb) {
  bool due = false;
  for (const int16_t s : samples) {
    ring[static_cast<std::size_t>(writePosition)] = static_cast<float>(s) * kSampleScale;
    writePosition = (writePosition + 1) % fftSize;
    // After 300 samples, another 300 make a row due and leave 120 counted. Several hops in one
    // chunk still give one row, taken after the last sample.
    if (++hopCounter == kHopSamples) {
      hopCounter = 0;
      due = true;
    }
  }
  if (!due) return false;

  transformRing();

  const float binWidth = static_cast<float>(sampleRate) / static_cast<float>(fftSize);  // Hz
  const int lastBin = fftSize / 2;
  // Rounds outward to cover the whole band: with 2.93 Hz bins, 100 to 1000 Hz becomes bins 34 to
  // 342. The clamp keeps to the bins a real transform produces.
  const int first =
      std::clamp(static_cast<int>(std::floor(static_cast<float>(minHz) / binWidth)), 0, lastBin);
  const int last =
      std::clamp(static_cast<int>(std::ceil(static_cast<float>(maxHz) / binWidth)), 0, lastBin);

  magnitudesDb.clear();
  if (last < first) return true;
  magnitudesDb.reserve(last - first + 1);
  const float size = static_cast<float>(fftSize);
  for (int k = first; k <= last; ++k) {
    const varq::Complex bin = spectrum[static_cast<std::size_t>(k)];
    const float magnitude = std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
    magnitudesDb.append(20.0f * std::log10(magnitude / size + kDbFloor));
  }
  return true;
}

void SpectrumAnalyzer::transformRing() {
  // Oldest sample first, so the window's taper falls on the ends of the
  // time span rather than on the ring's arbitrary seam.
  for (int i = 0; i < fftSize; ++i) {
    // The next slot to be written holds the oldest sample, or an initial zero until the ring has
    // filled.
    const auto r = static_cast<std::size_t>((writePosition + i) % fftSize);
    const auto w = static_cast<std::size_t>(i);
    scratch[w] = ring[r] * window[w];
  }
  plan.execute();
}
