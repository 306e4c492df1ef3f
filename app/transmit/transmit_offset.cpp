/*
 * Keeps the transmit offset in the settings, limiting it both when stored and when read, so an
 * out-of-range value already there is also corrected.
 */
#include "app/transmit/transmit_offset.h"

#include <QSettings>
#include <algorithm>

#include "station/settings.h"

namespace transmit_offset {

int clamped(int hz) { return std::clamp(hz, kLowestHz, kHighestHz); }

int stored() {
  bool isNumber = false;
  const int hz = QSettings().value(settings_keys::kTransmitOffsetHz).toString().toInt(&isNumber);
  // Text such as "1500.5" is not a whole number and gives the default.
  return isNumber ? clamped(hz) : kDefaultHz;
}

int store(int hz) {
  const int kept = clamped(hz);
  QSettings().setValue(settings_keys::kTransmitOffsetHz, kept);
  return kept;
}

}  // namespace transmit_offset
