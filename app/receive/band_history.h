#pragma once
// The last minute of the waterfall as the analyser measured it, one row a
// second (each bin's mean power over that second), and the quietest place in
// it for a transmission of our own.

#include <QList>
#include <deque>
#include <span>
#include <vector>

// Where the analyser's bins lie: bin i of a row is at firstBinHz + i * binHz.
struct BandBins {
  double firstBinHz = 0.0;
  double binHz = 1.0;
};

// The tone-0 offset from lowestHz to highestHz (whole hertz) where a signal
// spanning `signalSpanHz` above tone 0, and half a tone spacing (`marginHz`)
// beyond either end tone, met the least mean power per bin over `seconds`
// (rows of linear power, one per second, all as wide). Equally quiet places go to the one
// nearest `preferredHz`. With no rows, or none as wide as the first, returns
// `preferredHz`.
int quietestOffsetHz(std::span<const std::vector<float>> seconds, const BandBins &bins,
                     int lowestHz, int highestHz, double signalSpanHz, double marginHz,
                     int preferredHz);

class BandHistory {
 public:
  static constexpr int kLinesPerSecond = 25;  // the analyser's 40 ms lines
  static constexpr int kSeconds = 60;

  // One analyser line, its bins in dB; a line of another width starts anew.
  void add(const QList<float> &magnitudesDb);
  // The whole seconds kept, oldest first, with the second under way last
  // when it holds any line.
  std::vector<std::vector<float>> lastMinute() const;

 private:
  std::deque<std::vector<float>> seconds;  // mean linear power per bin
  std::vector<float> current;              // summed linear power of the second under way
  int currentLines = 0;
};
