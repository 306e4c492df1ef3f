#pragma once
// Our own transmission heard back: through a monitor receiver, a loopback
// cable or a rig that passes its transmit audio to its receive output. Such a
// decode is the station's own message, not one received.

#include <QDateTime>
#include <QString>

// One transmission of this station.
struct SentTransmission {
  QString text;     ///< as sent (normalised)
  QDateTime start;  ///< UTC, when the transmission started
  QDateTime end;    ///< UTC, when it ended; invalid while it is on the air
};

inline constexpr qint64 kEchoSlackMs = 1888;  // one frame: delays of the audio path and the decoder

// A message with `text`, heard from `heardStart` (invalid when unknown) and
// decoded at `decodedAt`, is an echo of `sent` when its text is `sent`'s or a
// part of it (frames of it missed, or only the rest of it heard once the
// audio went elsewhere) and it was decoded while `sent` was on the air or
// within a frame of its end, or its first frame began while `sent` was on the
// air (a frame of slack either side: the decoder may be running behind the
// audio).
inline bool isOwnEcho(const SentTransmission &sent, const QString &text,
                      const QDateTime &heardStart, const QDateTime &decodedAt) {
  if (sent.text.isEmpty() || !sent.start.isValid() || text.isEmpty() || !sent.text.contains(text))
    return false;
  const auto within = [&](const QDateTime &t, qint64 before, const QDateTime &until) {
    if (!t.isValid() || t < sent.start.addMSecs(-before)) return false;
    return !until.isValid() || t <= until.addMSecs(kEchoSlackMs);
  };
  return within(decodedAt, 0, sent.end) || within(heardStart, kEchoSlackMs, sent.end);
}
