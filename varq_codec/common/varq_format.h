#pragma once
// The Varq signal as it goes over the air and as the receiver handles it:
// tones, frame geometry, sample rates, the waveform's pulse and the band the
// receiver searches. Each value is defined here once; every module, tool,
// benchmark and test takes it from here.

#include <array>

#include "varq_codec/common/tbcc.h"

namespace varq {

// ---- tones and frames ----
inline constexpr int kTones = 4;                    // 4-FSK: tones 0..3, one symbol rate apart
inline constexpr int kSyncSymbols = 13;             // tones 0 2 2 3 0 0 3 2 1 3 1 2 0
inline constexpr int kPayloadSymbols = kBlockBits;  // 34 information + 12 CRC bits, rate 1/2
inline constexpr int kFrameSymbols = kSyncSymbols + kPayloadSymbols;  // 59
inline constexpr std::array<int, kSyncSymbols> varq_sync_tones{0, 2, 2, 3, 0, 0, 3,
                                                               2, 1, 3, 1, 2, 0};

// ---- rates: one symbol is 32 ms at each of them ----
inline constexpr int kTransmitRate = 48000;             // Hz, the sound card's output
inline constexpr int kTransmitSamplesPerSymbol = 1536;  // at kTransmitRate
inline constexpr int kInputRate = 12000;                // Hz, what the receiver decodes
inline constexpr int kInputSamplesPerSymbol = 384;      // at kInputRate: the program's sub-mode
inline constexpr float kWorkingRate = 6000.0f;          // Hz, the receiver's complex baseband
inline constexpr int kWorkingSamplesPerSymbol = kInputSamplesPerSymbol / 2;  // 192
inline constexpr double kFrameSeconds =  // 1.888 s, one frame on the air
    double{kFrameSymbols} * kTransmitSamplesPerSymbol / kTransmitRate;
inline constexpr float kPulseBt = 2.0f;  // bandwidth-time product of the Gaussian pulse

// ---- the band the receiver searches, audio Hz of tone 0 ----
inline constexpr float kBaseFrequencyHz =
    1500.0f;  // our own transmissions; centre of the narrow band
inline constexpr float kNarrowHalfWidthHz = 20.0f;  // the narrow band searched first
inline constexpr float kSearchLowHz = 1200.0f;      // lower edge of the wide passes
inline constexpr float kSearchHighHz = 1800.0f;     // upper edge of the wide passes
inline constexpr int kSearchLimitLowHz = 200;       // no pass reaches below this ...
inline constexpr int kSearchLimitHighHz = 2800;     // ... or above this

// ---- what the receiver reports ----
inline constexpr float kSnrReferenceHz = 2500.0f;  // Hz, the bandwidth every reported SNR is in

}  // namespace varq
