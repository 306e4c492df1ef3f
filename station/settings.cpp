/*
 * Reads the station settings from Qt's store and turns raw values into ones the program can use.
 * Each read opens its own QSettings, so the store is the only shared state and the readers need no
 * order of calls. Audio device, watchdog and VOX values sit in the Transceiver group, the others
 * at top level. Unusable values fall back to a default or to empty, and for the watchdog and the
 * settings file a sentence for the operator is produced as well.
 */
#include "station/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <algorithm>

#include "station/locator.h"

namespace {

// The key is given without its group, which beginGroup adds. An absent key gives an invalid
// QVariant, and that converts to an empty array.
QByteArray storedTransceiverValue(const char *key) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  return settings.value(key).toByteArray();
}

// What Qt writes is UTF-8 text without NUL bytes; Qt's own reader takes
// much binary garbage without a complaint.
bool looksLikeText(const QString &path) {
  // The cap bounds the memory used when something huge sits at the path; bytes after the first
  // 1,048,576 are not examined.
  constexpr qint64 kLongestRead = 1 << 20;  // bytes; a settings file is a few hundred
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // none yet: nothing wrong with it
  const QByteArray bytes = file.read(kLongestRead);
  // NUL is valid UTF-8, so the decoder below would let it through.
  if (bytes.contains('\0')) return false;
  QStringDecoder decoder(QStringDecoder::Utf8);
  // Converting to QString is what runs the decoder. The variable must stay although nothing reads
  // it, or hasError() would have nothing to report.
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

QAudioDevice findAudioDevice(const QList<QAudioDevice> &devices, const QByteArray &id,
                             const QAudioDevice &fallback) {
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&id](const QAudioDevice &device) { return device.id() == id; });
  // Returned by value because callers pass a temporary list, which is gone once their statement
  // ends.
  return found != devices.end() ? *found : fallback;
}

QByteArray storedAudioInputDeviceId() {
  return storedTransceiverValue(settings_keys::kAudioInputDeviceId);
}

QByteArray storedAudioOutputDeviceId() {
  return storedTransceiverValue(settings_keys::kAudioOutputDeviceId);
}

// The device list is fetched on each call and the stored identifier is left alone, so an unplugged
// device gives way to the default and is picked again once it is back.
QAudioDevice configuredAudioOutput() {
  return findAudioDevice(QMediaDevices::audioOutputs(), storedAudioOutputDeviceId(),
                         QMediaDevices::defaultAudioOutput());
}

QAudioDevice configuredAudioInput() {
  return findAudioDevice(QMediaDevices::audioInputs(), storedAudioInputDeviceId(),
                         QMediaDevices::defaultAudioInput());
}

QString normalizedCallsign(const QString &typed) { return typed.trimmed().toUpper(); }

// Expects the output of normalizedCallsign(), since lower case fails the shape test. The first
// failing test decides the message.
QString callsignProblem(const QString &callsign) {
  if (callsign.isEmpty()) return {};
  // "K1ABC/P" matches; "K1ABC/" and "A/B/C" do not.
  static const QRegularExpression shape(QStringLiteral("^[A-Z0-9]+(/[A-Z0-9]+)?$"));
  if (!shape.match(callsign).hasMatch())
    return QStringLiteral(
        "A callsign is made of letters and digits, with at most one \"/\" part (such as "
        "K1ABC/P).");
  // Letters and digits are looked for in the whole text, not in each part, so "K1ABC/P" passes
  // although "P" has no digit.
  const bool letter = callsign.contains(QRegularExpression(QStringLiteral("[A-Z]")));
  const bool digit = callsign.contains(QRegularExpression(QStringLiteral("[0-9]")));
  if (!letter || !digit) return QStringLiteral("A callsign has both letters and digits.");
  constexpr qsizetype kLongest = 16;  // prefix, call and suffix together
  // The slash counts too: 16 characters pass, 17 do not.
  if (callsign.size() > kLongest)
    return QStringLiteral("That callsign is longer than %1 characters.").arg(kLongest);
  return {};
}

QString storedCallsign() { return QSettings().value(settings_keys::kCallsign).toString(); }

bool storedAlertSoundForMe() {
  return QSettings().value(settings_keys::kAlertSoundForMe, false).toBool();
}

bool storedStationsPanelShown() {
  return QSettings().value(settings_keys::kStationsPanelShown, true).toBool();
}

void storeStationsPanelShown(bool shown) {
  QSettings().setValue(settings_keys::kStationsPanelShown, shown);
}

std::optional<bool> storedSendByVox() {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  const QVariant stored = settings.value(settings_keys::kSendByVox);
  // Without this test a question never asked would read as a stored "no".
  if (!stored.isValid()) return std::nullopt;
  return stored.toBool();
}

void storeSendByVox(bool send) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  settings.setValue(settings_keys::kSendByVox, send);
}

QStringList defaultQuickLines() {
  return {QStringLiteral("CQ CQ DE {MYCALL} {MYLOC} K"),
          QStringLiteral("{CALL} DE {MYCALL} {SNR} {MYLOC}"),
          QStringLiteral("{CALL} DE {MYCALL} RR TNX {SNR}"),
          QStringLiteral("{CALL} DE {MYCALL} 73"), QStringLiteral("QRZ? DE {MYCALL}")};
}

QStringList storedQuickLines() {
  const QSettings settings;
  if (!settings.contains(settings_keys::kQuickLines)) return defaultQuickLines();
  // A shorter list is not padded, so callers must check its size before indexing.
  return settings.value(settings_keys::kQuickLines).toStringList().mid(0, kQuickLineCount);
}

QString storedMyLocator() {
  const auto locator = station::Locator::parse(
      QSettings().value(settings_keys::kMyLocator).toString().toStdString());
  // Gives the parsed locator's own text, not the stored characters.
  return locator ? QString::fromStdString(locator->text()) : QString();
}

TransmitWatchdog transmitWatchdogFrom(const QVariant &stored) {
  const QString text = stored.toString().trimmed();
  // Blank text counts as no value: the default applies and no problem is reported.
  if (text.isEmpty()) return {};
  bool isNumber = false;
  // Parsed as 64 bits so that the range test sees the true number before the cast to int; cast
  // first, a huge value could wrap into the range. 35 and 600 are accepted, 34 and "60.5" are not.
  const qlonglong seconds = text.toLongLong(&isNumber, 10);
  if (isNumber && seconds >= kMinimumTransmitWatchdogSeconds &&
      seconds <= kMaximumTransmitWatchdogSeconds)
    return {.seconds = static_cast<int>(seconds), .problem = {}};
  return {.seconds = kDefaultTransmitWatchdogSeconds,
          .problem =
              QStringLiteral("The transmit watchdog in the settings (\"%1\") is not a number of "
                             "seconds from %2 to %3, so Tallivo unkeys the transmitter %4 s after "
                             "keying it. Set the TX Watchdog in File > Settings.")
                  .arg(stored.toString())
                  .arg(kMinimumTransmitWatchdogSeconds)
                  .arg(kMaximumTransmitWatchdogSeconds)
                  .arg(kDefaultTransmitWatchdogSeconds)};
}

TransmitWatchdog storedTransmitWatchdog() {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  return transmitWatchdogFrom(settings.value(settings_keys::kTransmitWatchdog));
}

int transmitWatchdogSeconds() { return storedTransmitWatchdog().seconds; }

QString settingsStoreProblem() {
  const QSettings settings;
  const QString path = QDir::toNativeSeparators(settings.fileName());
  // Tested before the status so that a folder gets its own advice.
  if (QFileInfo(settings.fileName()).isDir())
    return QStringLiteral(
               "The settings file %1 is a folder, so Tallivo starts with no settings and no rig "
               "and cannot save any. Move that folder away and set Tallivo up again in File > "
               "Settings.")
        .arg(path);
  switch (settings.status()) {
    case QSettings::NoError:
      // Qt reporting no error is not enough; a file that fails the text test leaves the switch and
      // shares the "damaged" message with FormatError.
      if (!looksLikeText(settings.fileName())) break;
      return {};
    case QSettings::AccessError:
      return QStringLiteral(
                 "The settings file %1 cannot be read, so Tallivo starts with no settings and no "
                 "rig and cannot save any. Check that file and its folder.")
          .arg(path);
    case QSettings::FormatError:
      break;
  }
  return QStringLiteral(
             "The settings file %1 is damaged (it is not a settings file Tallivo can read), so "
             "Tallivo starts with no settings and no rig and cannot save any. Move it away and "
             "set Tallivo up again in File > Settings.")
      .arg(path);
}
