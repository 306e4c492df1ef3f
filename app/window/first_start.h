#pragma once
// What a station needs before it sends: a callsign (amateur-radio rules ask
// every transmission to identify its station), and a transmitter that is
// keyed, by the rig on request or by the rig's own VOX on the audio. Until a
// callsign is set a line over the input bar says so and opens the settings.

#include <QFrame>

#include "station/rig_control.h"

class QLabel;

// Whether a transmission of `rig` keys nothing the operator chose: no rig to
// key by request, and neither the model "None" nor the keying "None", which
// both mean the rig keys itself on VOX.
bool keysNothingChosen(const RigConfig &rig);

// The line over the input bar while no callsign is set.
class SetupBanner : public QFrame {
  Q_OBJECT

 public:
  explicit SetupBanner(QWidget *parent = nullptr);
  // Shown while the stored callsign is empty.
  void refresh();

 signals:
  void settingsRequested();

 private:
  QLabel *text = nullptr;
};
