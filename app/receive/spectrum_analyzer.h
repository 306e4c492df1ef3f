#pragma once

// The codec is plain C++ and may use words that Qt defines as macros (`slots`,
// `signals`, `emit`); keep them out of its header wherever this one is included.
#pragma push_macro("slots")
#pragma push_macro("signals")
#pragma push_macro("emit")
#undef slots
#undef signals
#undef emit
#include "varq_codec/common/four2a.h"
#pragma pop_macro("emit")
#pragma pop_macro("signals")
#pragma pop_macro("slots")

#include <QList>
#include <cstdint>
#include <vector>

// Turns the received audio into spectrum rows for the waterfall: keeps the
// latest fftSize samples in a ring and, once per 480 new samples, transforms a
// Hann-windowed copy and reports the magnitudes of a frequency band in dB.
class SpectrumAnalyzer {
 public:
  static constexpr int kHopSamples = 480;  // samples between rows, 40 ms at 12 kHz

  SpectrumAnalyzer(int fftSize, int sampleRate);
  SpectrumAnalyzer(const SpectrumAnalyzer &) = delete;
  SpectrumAnalyzer &operator=(const SpectrumAnalyzer &) = delete;

  // Adds a chunk of 16-bit samples. Returns true when a row became due in
  // this chunk; magnitudesDb then holds the bins covering minHz..maxHz,
  // lowest first (empty when minHz > maxHz). Returns false and leaves
  // magnitudesDb untouched otherwise. At most one row per call.
  bool processSamples(const QList<int16_t> &samples, int minHz, int maxHz,
                      QList<float> &magnitudesDb);

 private:
  void transformRing();

  int fftSize;
  int sampleRate;
  std::vector<float> ring;  // latest fftSize samples scaled to [-1, 1)
  int writePosition = 0;    // ring index of the next sample
  int hopCounter = 0;       // samples since the last row became due
  std::vector<float> window;
  varq::AlignedBuffer<float> scratch;           // windowed ring, oldest sample first
  varq::AlignedBuffer<varq::Complex> spectrum;  // fftSize / 2 + 1 bins, unnormalised
  varq::FftwPlan plan;                          // declared last: destroyed before its arrays
};
