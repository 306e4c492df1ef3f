// The window's rig controls: the Frequency menu and the settings dialog. Every
// rig operation goes through the window's rig worker, one at a time.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/window/main_window.h"
#include "station/rig_control.h"
#include "station/rig_worker.h"
#include "station/settings.h"
#include "station/settings_dialog.h"

namespace {

const QString kNoRigControlHint = QStringLiteral(
    "Rig model None: Tallivo does not control the rig. Choose a rig model in "
    "Settings to tune from this menu.");

}  // namespace

void MainWindow::createFrequencyMenu() {
  frequencyMenu = menuBar()->addMenu(QStringLiteral("Fre&quency"));
  frequencyMenu->setToolTipsVisible(true);
  for (const double frequencyMHz : kDialFrequenciesMHz) {
    QAction *action = frequencyMenu->addAction(dialFrequencyText(frequencyMHz));
    connect(action, &QAction::triggered, this,
            [this, frequencyMHz] { tuneRigToFrequency(frequencyMHz); });
  }
  updateFrequencyMenu();
}

void MainWindow::updateFrequencyMenu() {
  const bool noRig = loadRigConfig().noRigControl();
  for (QAction *action : frequencyMenu->actions()) {
    action->setEnabled(!noRig);
    action->setToolTip(noRig ? kNoRigControlHint : QString());
    action->setStatusTip(noRig ? kNoRigControlHint : QString());
  }
  frequencyMenu->setToolTip(noRig ? kNoRigControlHint : QString());
}

void MainWindow::tuneRigToFrequency(double frequencyMHz) {
  const RigConfig rig = loadRigConfig();
  if (rig.noRigControl()) return;  // the menu is disabled then
  if (!rig.valid) {
    QMessageBox::warning(this, tr("Frequency"),
                         tr("Configure a rig model and port in Settings first."));
    return;
  }
  rigWorker->tuneForVarq(rig, frequencyMHz * 1'000'000.0, this, [this](const RigResult<> &result) {
    if (!result.ok()) {
      QMessageBox::warning(this, tr("Frequency"), result.error);
      return;
    }
    readRigStatus();  // what the rig took, and its mode
  });
}

void MainWindow::reportUnknownRigModel(const RigConfig &rig) {
  if (!rig.modelUnknown || reportedRigModel == rig.storedModel) return;
  reportedRigModel = rig.storedModel;
  // Not modal-blocking: the transmission goes on (without keying) behind it.
  auto *box = new QMessageBox(
      QMessageBox::Warning, tr("Rig"),
      tr("The rig model in the settings (\"%1\") is not a model Tallivo knows, so the "
         "transmitter is not keyed. Choose your rig model in File > Settings.")
          .arg(rig.storedModel),
      QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::reportSettingsProblems() {
  QStringList problems;
  for (const QString &problem : {settingsStoreProblem(), storedTransmitWatchdog().problem,
                                 unknownPttMethodProblem(loadRigConfig())})
    if (!problem.isEmpty() && !reportedSettingsProblems.contains(problem)) problems.append(problem);
  if (problems.isEmpty()) return;
  reportedSettingsProblems.append(problems);
  auto *box = new QMessageBox(QMessageBox::Warning, tr("Settings"),
                              problems.join(QStringLiteral("\n\n")), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("settingsNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::openSettingsDialog() {
  // The window's worker: a connection test waits behind any rig operation
  // already requested instead of opening the port beside it.
  SettingsDialog dialog(this, rigWorker);
  // Accepting, even without changes, reopens the capture on the stored device.
  if (dialog.exec() != QDialog::Accepted) return;
  startAudioInput();
  updateFrequencyMenu();
  updateStationInfo();
  readRigStatus();
  reportSettingsProblems();
}
