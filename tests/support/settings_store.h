#pragma once

// Reading and writing the program's settings store from tests; QSettings()
// is whatever store the test set up (StationFixture::freshStore()).

#include <QSettings>
#include <QString>
#include <QVariant>

#include "station/settings.h"

namespace test_services {

inline QVariant transceiverValue(const char *key) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  return settings.value(key);
}

inline void storeTransceiverValue(const char *key, const QVariant &value) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  settings.setValue(key, value);
}

// A rig keyed through its control link, at its default speed.
inline void storeRig(int model, const QString &port) {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  settings.setValue(settings_keys::kRigModel, model);
  settings.setValue(settings_keys::kRigPort, port);
  settings.setValue(settings_keys::kRigBaudRate, QStringLiteral("Default"));
}

// A station that may send as the tests do: a callsign, and with no rig set up
// the operator's answer to send by VOX already given.
inline void storeSendingStation() {
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("T3ST"));
  storeTransceiverValue(settings_keys::kSendByVox, true);
}

}  // namespace test_services
