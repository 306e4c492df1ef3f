/*
 * Turns a typed line into audio in two stages: the line is fitted to the message field and encoded
 * to tones, then the tones are synthesised as floats and converted to 16-bit samples. The stages
 * can be called separately, and buildTransmitMessage() chains them, returning an empty result when
 * encoding yields no symbols.
 */
#include "app/transmit/transmit_message.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "varq_codec/common/varq_source_codec.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace {

constexpr qsizetype kMessageChars = varq::MessageField::kWidth;  // 80
constexpr float kFullScale = 32767.0f;  // 16-bit amplitude of a sample of 1

/// A character the message field can carry: one of the alphabet, or a
/// lower-case letter, which the atom encoder turns into a capital.
bool carried(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 'a' && u <= 'z') return true;
  // The range check comes before the cast, which would keep only the low byte: U+0141 would
  // otherwise pass as 'A' (0x41).
  return u < 0x80 && varq::alphabet_code(static_cast<char>(u)) >= 0;
}

varq::MessageField messageField(const QString &text) {
  std::string field;
  field.reserve(kMessageChars);
  // Counts UTF-16 units, so an emoji stored as a surrogate pair uses two places and becomes "##".
  for (const QChar c : QStringView(text).left(kMessageChars))
    field.push_back(carried(c) ? static_cast<char>(c.unicode()) : '#');
  return varq::MessageField(field);
}

// 0.5 becomes 16383.5 and rounds to 16384. Clamping comes first, as a value beyond 16 bits would
// not survive the cast.
int16_t toSample(float x) {
  const float y = std::clamp(x * kFullScale, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lround(y));
}

}  // namespace

TransmitTones prepareTransmitTones(const QString &text) {
  TransmitTones result;
  varq::MessageField field = messageField(text);
  const int nsym = varq::encode_to_tones(field, result.tones);
  if (nsym <= 0) return result;
  result.ok = true;
  result.nsym = nsym;
  // Read from the field after encoding, not from the typed text, so replacements show; trimming
  // drops the blanks at both ends.
  result.text = QString::fromLatin1(field.data(), kMessageChars).trimmed();
  return result;
}

QList<int16_t> synthesizeTransmitAudio(const varq::ToneBuffer &tones, int nsym,
                                       float baseFrequencyHz, const TransmitAudioFormat &format) {
  // One frame of 59 symbols at 48 kHz has 1536 samples per symbol, so 90624 samples or about 1.9
  // s.
  const int n = nsym * format.samplesPerSymbol;
  if (n <= 0) return {};
  std::vector<float> wave(static_cast<std::size_t>(n));
  const int written = varq::gen_varqwave(tones, nsym, format.samplesPerSymbol, varq::kPulseBt,
                                         format.sampleRate, baseFrequencyHz, wave, n);
  // Sized by what the synthesiser reports as written, not by the room it was given.
  QList<int16_t> samples(written);
  std::transform(wave.begin(), wave.begin() + written, samples.begin(), toSample);
  return samples;
}

TransmitMessage buildTransmitMessage(const QString &text, float baseFrequencyHz,
                                     const TransmitAudioFormat &format) {
  const TransmitTones prepared = prepareTransmitTones(text);
  if (!prepared.ok) return {};
  return {true, prepared.text,
          synthesizeTransmitAudio(prepared.tones, prepared.nsym, baseFrequencyHz, format)};
}

TransmitMessage buildTransmitMessage(const QString &text, float baseFrequencyHz) {
  return buildTransmitMessage(text, baseFrequencyHz, kTransmitAudio48k);
}
