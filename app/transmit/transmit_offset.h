#pragma once
// Where on the audio band the station's own transmissions go: the audio
// frequency of tone 0, chosen by the operator on the waterfall and kept in the
// settings. Only the place of the signal moves; what goes on the air is the
// same. Every receiver searches tone-0 frequencies from kSearchLowHz to
// kSearchHighHz, so the offset stays where the whole signal, up to its top
// tone, lies inside that band.

#include "varq_codec/common/varq_format.h"

namespace transmit_offset {

// Hz: the tones lie one symbol rate apart (32 ms symbols, 31.25 Hz).
inline constexpr double kToneSpacingHz =
    double{varq::kTransmitRate} / double{varq::kTransmitSamplesPerSymbol};
// Hz from tone 0 to the top tone.
inline constexpr double kSignalSpanHz = (varq::kTones - 1) * kToneSpacingHz;

inline constexpr int kLowestHz = static_cast<int>(varq::kSearchLowHz);
// The highest whole hertz whose top tone is still at or under the band's top
// (1706 Hz).
inline constexpr int kHighestHz = static_cast<int>(double{varq::kSearchHighHz} - kSignalSpanHz);
inline constexpr int kDefaultHz = static_cast<int>(varq::kBaseFrequencyHz);

static_assert(kHighestHz + kSignalSpanHz <= double{varq::kSearchHighHz});
static_assert(kHighestHz + 1 + kSignalSpanHz > double{varq::kSearchHighHz});
static_assert(kLowestHz <= kDefaultHz && kDefaultHz <= kHighestHz);

// `hz` moved into kLowestHz..kHighestHz.
int clamped(int hz);

// The stored offset, moved into the range; kDefaultHz when none is stored or
// the stored text is not a number.
int stored();
// Stores `hz` moved into the range, and returns what was stored.
int store(int hz);

}  // namespace transmit_offset
