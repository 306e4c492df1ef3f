/*
 * Lays lead, audio and tail end to end: 96 000 samples with a rig give endMs 2350.
 */
#include "app/transmit/transmit_schedule.h"

TransmitSchedule transmitSchedule(qsizetype sampleCount, bool rigConfigured) {
  const int leadMs = rigConfigured ? kPttLeadMs : 0;
  const int audioMs = static_cast<int>(sampleCount / kTransmitSamplesPerMs);
  return {rigConfigured, leadMs, audioMs + leadMs + kTransmitTailMs};
}
