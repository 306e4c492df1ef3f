#include "station/settings.h"

#include <QMediaDevices>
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

int transmitWatchdogSeconds() {
  bool isNumber = false;
  const int seconds = storedTransceiverValue(settings_keys::kTransmitWatchdog).toInt(&isNumber, 10);
  return isNumber && seconds > 0 ? seconds : kDefaultTransmitWatchdogSeconds;
}
