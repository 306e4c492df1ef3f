// The window's status line and input bar details: the rig's dial frequency
// and mode, the station's callsign, whether it is on the air, and what the
// typed line will cost.

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include "app/transmit/transmit_message.h"
#include "app/window/eliding_label.h"
#include "app/window/main_window.h"
#include "station/rig_worker.h"
#include "station/settings.h"

void MainWindow::createStatusBar() {
  // The rig's status takes the room the others leave, elided when it is long.
  rigStatusLabel = new ElidingLabel(this);
  rigStatusLabel->setObjectName(QStringLiteral("rigStatus"));
  callsignLabel = new QLabel(this);
  callsignLabel->setObjectName(QStringLiteral("callsign"));
  statusBar()->addWidget(rigStatusLabel, 1);
  statusBar()->addPermanentWidget(callsignLabel);
}

void MainWindow::updateInputInfo() {
  const QString typed = messageEdit->text().trimmed();
  const int left = messageEdit->maxLength() - static_cast<int>(messageEdit->text().size());
  QString info = tr("%1 left").arg(left);
  if (!typed.isEmpty()) {
    const TransmitTones tones = prepareTransmitTones(typed);
    if (tones.ok) {
      const int frames = tones.nsym / varq::kFrameSymbols;
      info += tr(" · %1 s").arg(frames * varq::kFrameSeconds, 0, 'f', 1);
    } else {
      info += tr(" · too long to send");
    }
  }
  inputInfoLabel->setText(info);
}

void MainWindow::updateStationInfo() {
  const QString callsign = storedCallsign();
  setWindowTitle(callsign.isEmpty() ? QStringLiteral("Tallivo")
                                    : QStringLiteral("Tallivo — %1").arg(callsign));
  callsignLabel->setText(callsign.isEmpty() ? tr("No callsign") : callsign);
}

void MainWindow::readRigStatus() {
  const RigConfig rig = loadRigConfig();
  if (!rig.controlsRig()) {
    dialHz.reset();
    rigStatusLabel->setText(rig.noRigControl() ? tr("No rig control (VOX)")
                                               : tr("No rig configured"));
    return;
  }
  rigStatusLabel->setText(tr("Reading the rig..."));
  rigWorker->query(rig, this, [this](const RigResult<RigReading> &result) {
    if (result.ok()) {
      dialHz = result.value.frequencyHz;
      rigStatusLabel->setText(result.value.text);
    } else {
      dialHz.reset();
      rigStatusLabel->setText(tr("Rig: %1").arg(result.error));
    }
  });
}
