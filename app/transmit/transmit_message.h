#pragma once
// The transmit message builder: the one place where a typed line becomes what
// goes on the air. It restricts the line to what Varq can carry, has it encoded
// into frames and tones, and synthesises 16-bit audio at 48 kHz together with
// the normalised text, so the sent bubble shows what the other station receives.

#include <QList>
#include <QString>
#include <cstdint>

#include "varq_codec/transmit/genvarq.h"

/// Result of building one transmission.
struct TransmitMessage {
  bool ok = false;         ///< true when audio was produced
  QString text;            ///< normalised message as it will be received; empty when !ok
  QList<int16_t> samples;  ///< mono, 48 000 samples per second; empty when !ok
};

/// Audio format of the synthesised message. The symbol always lasts 32 ms, so
/// samples per symbol scale with the sample rate.
struct TransmitAudioFormat {
  float sampleRate;      ///< samples per second
  int samplesPerSymbol;  ///< samples of one 32 ms symbol
};
inline constexpr TransmitAudioFormat kTransmitAudio48k{
    float{varq::kTransmitRate}, varq::kTransmitSamplesPerSymbol};  // sound card output
inline constexpr TransmitAudioFormat kTransmitAudio12k{
    float{varq::kInputRate}, varq::kInputSamplesPerSymbol};  // receiver's own rate

/// Tones of a typed line, before synthesis.
struct TransmitTones {
  bool ok = false;           ///< true when the line encodes to at least one frame
  QString text;              ///< normalised message; empty when !ok
  varq::ToneBuffer tones{};  ///< tones[0..nsym-1] are the message
  int nsym = 0;              ///< symbols, 59 per frame; 0 when !ok
};

/// Keeps the first 80 UTF-16 units of `text`, replaces every character that is
/// neither in the Varq alphabet nor a lower-case letter a-z by '#', and encodes
/// the result into tones.
TransmitTones prepareTransmitTones(const QString &text);

/// Synthesises `nsym` tones at `baseFrequencyHz` (tone 0) in `format` as signed
/// 16-bit samples (amplitude 32767, rounded half away from zero).
QList<int16_t> synthesizeTransmitAudio(const varq::ToneBuffer &tones, int nsym,
                                       float baseFrequencyHz, const TransmitAudioFormat &format);

/// The whole transmission of `text` at 48 kHz with tone 0 at `baseFrequencyHz`.
/// ok is false (and text and samples empty) when the line is empty after
/// normalisation. Keeps no state; reentrant (the synthesiser's tables are thread_local).
TransmitMessage buildTransmitMessage(const QString &text, float baseFrequencyHz);

/// As buildTransmitMessage, with the audio synthesised in `format`.
TransmitMessage buildTransmitMessage(const QString &text, float baseFrequencyHz,
                                     const TransmitAudioFormat &format);
