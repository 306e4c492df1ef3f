/*
 * Averages decibel spectrum lines into rows of linear power and searches such rows for the offset
 * with the least power. add() sums lines until a row is complete, and lastMinute() returns copies
 * of the rows. quietestOffsetHz() shares no state with them and works only on the rows it is
 * given.
 */
#include "app/receive/band_history.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Each bin's power summed over every second that is as wide as the first.
std::vector<double> powerPerBin(std::span<const std::vector<float>> seconds) {
  std::vector<double> total(seconds.front().size(), 0.0);
  for (const std::vector<float> &row : seconds) {
    if (row.size() != total.size()) continue;
    for (std::size_t i = 0; i < row.size(); ++i) total[i] += double{row[i]};
  }
  return total;
}

// The mean power of the bins from `lowHz` to `highHz` that the row holds: a
// place at the band's edge, part of whose signal lies past the row, is not
// quieter for it.
double meanPowerBetween(const std::vector<double> &power, const BandBins &bins, double lowHz,
                        double highHz) {
  const auto last = static_cast<long>(power.size()) - 1;
  // Rounding inward keeps only bins whose frequency lies inside the range: with bins 3 Hz apart
  // from 1400 Hz, 1410 to 1420 Hz gives bins 4 to 6.
  const long first = std::max(0L, std::lround(std::ceil((lowHz - bins.firstBinHz) / bins.binHz)));
  const long end = std::min(last, std::lround(std::floor((highHz - bins.firstBinHz) / bins.binHz)));
  // Infinity is never below another mean, so a place without bins cannot displace `preferredHz`.
  if (first > end) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (long i = first; i <= end; ++i) sum += power[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(end - first + 1);
}

}  // namespace

int quietestOffsetHz(std::span<const std::vector<float>> seconds, const BandBins &bins,
                     int lowestHz, int highestHz, double signalSpanHz, double marginHz,
                     int preferredHz) {
  if (seconds.empty() || seconds.front().empty() || !(bins.binHz > 0.0)) return preferredHz;
  const std::vector<double> power = powerPerBin(seconds);
  int best = preferredHz;
  double bestPower = std::numeric_limits<double>::infinity();
  for (int hz = lowestHz; hz <= highestHz; ++hz) {
    const double p = meanPowerBetween(power, bins, hz - marginHz, hz + signalSpanHz + marginHz);
    const bool nearer = std::abs(hz - preferredHz) < std::abs(best - preferredHz);
    // The scan runs upward, so of two equally quiet places equally far from `preferredHz` the
    // lower one stays.
    if (p < bestPower || (p == bestPower && nearer)) {
      best = hz;
      bestPower = p;
    }
  }
  return best;
}

void BandHistory::add(const QList<float> &magnitudesDb) {
  if (magnitudesDb.isEmpty()) return;
  const auto width = static_cast<std::size_t>(magnitudesDb.size());
  if (current.size() != width) {
    seconds.clear();
    current.assign(width, 0.0f);
    currentLines = 0;
  }
  // Power is averaged linearly, not in dB: lines of 0 and 10 dB average 5.5, not the 3.16 that 5
  // dB stands for.
  for (std::size_t i = 0; i < width; ++i)
    current[i] += std::pow(10.0f, magnitudesDb[static_cast<qsizetype>(i)] / 10.0f);
  if (++currentLines < kLinesPerSecond) return;
  for (float &p : current) p /= static_cast<float>(kLinesPerSecond);
  seconds.push_back(current);
  if (seconds.size() > kSeconds) seconds.pop_front();
  current.assign(width, 0.0f);
  currentLines = 0;
}

std::vector<std::vector<float>> BandHistory::lastMinute() const {
  std::vector<std::vector<float>> rows(seconds.begin(), seconds.end());
  // Dividing by the lines summed so far puts a partial second on the same scale as full rows;
  // `current` itself stays a sum for add() to continue.
  if (currentLines > 0) {
    std::vector<float> partial = current;
    for (float &p : partial) p /= static_cast<float>(currentLines);
    rows.push_back(std::move(partial));
  }
  return rows;
}
