#pragma once

// The set-up the Qt tests of the station and the window share: the
// application's names as the program sets them, hamlib kept quiet, a private
// settings store for each test function, and the services asked for (a
// private PulseAudio server, rigctld with the dummy rig).

#include <QCoreApplication>
#include <QMediaDevices>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "station/rig_control.h"
#include "support/settings_store.h"
#include "support/test_services.h"

namespace test_services {

class StationFixture {
 public:
  enum Service : unsigned { kNone = 0, kAudio = 1, kRig = 2 };

  // From initTestCase(). The audio server comes first: Qt never sees a server
  // that came up after the process first asked for devices. Audio counts as up
  // only when Qt sees a playback device on it.
  void start(unsigned services) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tallivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallivo"));
    silenceRigDiagnostics();
    if (services & kAudio) {
      pulseUp = pulse.start(&pulseProblem);
      if (pulseUp && QMediaDevices::defaultAudioOutput().isNull()) {
        pulseUp = false;
        pulseProblem = QStringLiteral("Qt sees no playback device");
      }
    }
    if (services & kRig) daemonUp = daemon.start(&daemonProblem);
  }

  // From init(): QSettings() is an empty store of this test function's own.
  void freshStore() {
    store = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
  }
  // A fresh store for a test that sends: storeSendingStation().
  void freshSendingStore() {
    freshStore();
    storeSendingStation();
  }

  PulseServer pulse;
  bool pulseUp = false;
  QString pulseProblem;
  RigDaemon daemon;
  bool daemonUp = false;
  QString daemonProblem;

 private:
  std::unique_ptr<QTemporaryDir> store;
};

// Skip (fail in CI) a test whose service did not come up.
#define REQUIRE_AUDIO(fixture) REQUIRE_SERVICE((fixture).pulseUp, (fixture).pulseProblem)
#define REQUIRE_RIG(fixture) REQUIRE_SERVICE((fixture).daemonUp, (fixture).daemonProblem)

}  // namespace test_services
