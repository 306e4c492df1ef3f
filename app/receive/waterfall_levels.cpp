#include "app/receive/waterfall_levels.h"

#include <algorithm>
#include <vector>

namespace {

float median(const QList<float> &values) {
  std::vector<float> sorted(values.begin(), values.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

}  // namespace

QList<float> WaterfallLevels::display(const QList<float> &magnitudesDb) {
  if (magnitudesDb.isEmpty()) return {};
  const float lineFloor = median(magnitudesDb);
  // A jump (a level changed at the sound card, audio after silence) is
  // followed at once rather than over seconds.
  if (!floor || std::abs(lineFloor - *floor) > kJumpDb)
    floor = lineFloor;
  else
    floor = *floor + kFloorSmoothing * (lineFloor - *floor);

  const float bottom = *floor - kBelowFloorDb;
  const float scale = kScaleRangeDb / kSpanDb;
  QList<float> shown;
  shown.reserve(magnitudesDb.size());
  for (const float db : magnitudesDb) shown.append(kScaleBottomDb + (db - bottom) * scale);
  return shown;
}
