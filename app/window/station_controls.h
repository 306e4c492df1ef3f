#pragma once
// The station as the window shows it: the Frequency menu that tunes the rig,
// the rig's dial frequency and mode and the callsign in the status bar and
// the title, and the one warning about a stored rig model nobody knows. Every
// rig operation goes through the rig worker, one at a time. While no
// transmission uses the rig, its frequency and mode are read every few
// seconds, so a dial turned by hand or a rig that stopped answering shows.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

#include "station/rig_control.h"

class ElidingLabel;
class QLabel;
class QMainWindow;
class QMenu;
class RigWorker;

class StationControls : public QObject {
  Q_OBJECT

 public:
  // Between the end of one reading and the start of the next. A rig that does
  // not answer holds the worker about a second per reading (hamlib's limits),
  // so a keying request never waits behind more than one of them.
  static constexpr std::chrono::milliseconds kPollInterval{3000};

  // Adds the Frequency menu to `window`'s menu bar and the rig status and
  // callsign to its status bar, and reads both.
  StationControls(QMainWindow &window, RigWorker &rigWorker);

  // px: the callsign (as wide as a long one) and the rig status at their
  // narrowest, for a window whose status bar must keep them readable.
  int statusMinimumWidth();

  // The rig's dial frequency, when read.
  std::optional<double> dialHz() const { return dial; }

  // Tunes the rig to a dial frequency (the Frequency menu); errors in a warning box.
  void tuneRigToFrequency(double frequencyMHz);
  // Says, once for each stored value, that the stored rig model is not one
  // hamlib knows and the transmitter is therefore not keyed.
  void reportUnknownRigModel(const RigConfig &rig);
  // Says, once for each problem, why stored settings were not taken as they
  // stand (the settings file, the watchdog, the keying method).
  void reportSettingsProblems();
  // The settings were accepted: menu, callsign and rig read anew.
  void settingsChanged();
  // A transmission uses the rig from its keying until its unkeying is
  // confirmed; the rig is not read meanwhile.
  void setTransmitting(bool transmitting);

 private:
  void createFrequencyMenu();
  void updateFrequencyMenu();
  // Callsign in the title and the status bar, from the store.
  void updateStationInfo();
  // Reads the rig's dial frequency and mode into the status bar.
  void readRigStatus();
  // The reading every kPollInterval: "Rig not answering" when it fails.
  void pollRig();
  void showReading(const RigResult<RigReading> &result, bool polled);

  QMainWindow &window;
  RigWorker &rigWorker;
  QMenu *frequencyMenu = nullptr;
  ElidingLabel *rigStatusLabel = nullptr;
  QLabel *callsignLabel = nullptr;
  std::optional<double> dial;
  QTimer pollTimer;
  bool transmitting = false;
  bool readingPending = false;  // a reading is with the worker
  // The unknown stored rig model already reported to the user.
  std::optional<QString> reportedRigModel;
  QStringList reportedSettingsProblems;
};
