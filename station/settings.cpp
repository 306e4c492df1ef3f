#include "station/settings.h"

#include <QMediaDevices>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>

namespace {

QByteArray storedTransceiverValue(const char *key) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  return settings.value(key).toByteArray();
}

}  // namespace

QAudioDevice findAudioDevice(const QList<QAudioDevice> &devices, const QByteArray &id,
                             const QAudioDevice &fallback) {
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&id](const QAudioDevice &device) { return device.id() == id; });
  return found != devices.end() ? *found : fallback;
}

QByteArray storedAudioInputDeviceId() {
  return storedTransceiverValue(settings_keys::kAudioInputDeviceId);
}

QByteArray storedAudioOutputDeviceId() {
  return storedTransceiverValue(settings_keys::kAudioOutputDeviceId);
}

QAudioDevice configuredAudioOutput() {
  return findAudioDevice(QMediaDevices::audioOutputs(), storedAudioOutputDeviceId(),
                         QMediaDevices::defaultAudioOutput());
}

QAudioDevice configuredAudioInput() {
  return findAudioDevice(QMediaDevices::audioInputs(), storedAudioInputDeviceId(),
                         QMediaDevices::defaultAudioInput());
}

QString normalizedCallsign(const QString &typed) { return typed.trimmed().toUpper(); }

QString callsignProblem(const QString &callsign) {
  if (callsign.isEmpty()) return {};
  static const QRegularExpression shape(QStringLiteral("^[A-Z0-9]+(/[A-Z0-9]+)?$"));
  if (!shape.match(callsign).hasMatch())
    return QStringLiteral(
        "A callsign is made of letters and digits, with at most one \"/\" part (such as "
        "K1ABC/P).");
  const bool letter = callsign.contains(QRegularExpression(QStringLiteral("[A-Z]")));
  const bool digit = callsign.contains(QRegularExpression(QStringLiteral("[0-9]")));
  if (!letter || !digit) return QStringLiteral("A callsign has both letters and digits.");
  constexpr qsizetype kLongest = 16;  // prefix, call and suffix together
  if (callsign.size() > kLongest)
    return QStringLiteral("That callsign is longer than %1 characters.").arg(kLongest);
  return {};
}

QString storedCallsign() { return QSettings().value(settings_keys::kCallsign).toString(); }

int transmitWatchdogSeconds() {
  bool isNumber = false;
  const int seconds = storedTransceiverValue(settings_keys::kTransmitWatchdog).toInt(&isNumber, 10);
  return isNumber && seconds > 0 ? seconds : kDefaultTransmitWatchdogSeconds;
}
