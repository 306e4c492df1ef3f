// Before a line goes out: a callsign is set, and the transmitter will be
// keyed (by the rig, or by its VOX as the operator answered once).

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/first_start.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "station/rig_control.h"
#include "station/settings.h"

// The banner takes the input bar's index in the root layout, so it sits directly above the bar.
// The bar has to be in that layout already: otherwise indexOf gives -1 and insertWidget appends
// the banner at the end.
void MainWindow::setupFirstStart() {
  setupBanner = new SetupBanner(centralWidget());
  auto *rootLayout = static_cast<QVBoxLayout *>(centralWidget()->layout());
  rootLayout->insertWidget(rootLayout->indexOf(inputBar), setupBanner, 0);
  connect(setupBanner, &SetupBanner::settingsRequested, this, &MainWindow::openSettingsDialog);
}

// The callsign is checked first, so a station without one is never asked about VOX. False means
// the line must not go out, and by then the operator has answered or seen a box.
bool MainWindow::readyToSend() {
  if (storedCallsign().isEmpty()) {
    askForCallsign();
    return false;
  }
  if (!keysNothingChosen(loadRigConfig())) return true;
  // Three states: no stored answer asks and stores the reply, a stored No warns, a stored Yes
  // passes. A No given just now returns false without the warning on top.
  std::optional<bool> byVox = storedSendByVox();
  if (!byVox) {
    byVox = askSendByVox();
    storeSendByVox(*byVox);
  } else if (!*byVox) {
    QMessageBox::warning(
        this, tr("Tallivo"),
        tr("Nothing was sent: no rig is set up to key the transmitter, and sending by VOX is "
           "off. Set up the rig, or turn on \"Send by VOX when no rig keys the transmitter\", in "
           "File > Settings."));
  }
  return *byVox;
}

void MainWindow::askForCallsign() {
  QMessageBox box(QMessageBox::Information, tr("Tallivo"),
                  tr("Nothing was sent: set your callsign first. Amateur-radio rules require "
                     "every transmission to identify your station."),
                  QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("callsignNeeded"));
  QPushButton *open = box.addButton(tr("Open Settings"), QMessageBox::AcceptRole);
  box.setDefaultButton(open);
  box.exec();
  // Setting a callsign here does not release the line: readyToSend returns false either way, and
  // the operator sends it again.
  if (box.clickedButton() == open) openSettingsDialog();
}

bool MainWindow::askSendByVox() {
  QMessageBox box(QMessageBox::Question, tr("Tallivo"),
                  tr("No rig is set up, so Tallivo will not key the transmitter: the message "
                     "goes on the air only if the rig transmits on VOX. Send by VOX?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("voxQuestion"));
  box.setInformativeText(
      tr("Tallivo keeps your answer. Change it in File > Settings (Send by VOX)."));
  // Enter picks No, so a stray key press puts nothing on the air.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}
