/*
 * Keeps the title, the status bar and the Frequency menu in step with the stored settings and the
 * rig. The rig's settings are loaded anew at each use, not kept here. A reading goes to the rig
 * worker, its result comes back to showReading(), and that starts the single-shot timer whose
 * timeout asks for the next reading. The transmitting and readingPending flags hold this cycle
 * off, and the end of whichever lasts longer sets it going again.
 */
#include "app/window/station_controls.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

#include "app/window/eliding_label.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

const QString kNoRigControlHint = QStringLiteral(
    "Rig model None: Tallivo does not control the rig. Choose a rig model in "
    "Settings to tune from this menu.");

}  // namespace

StationControls::StationControls(QMainWindow &window, RigWorker &rigWorker)
    : QObject(&window), window(window), rigWorker(rigWorker) {
  createFrequencyMenu();
  // The rig's status takes the room the others leave, elided when it is long.
  rigStatusLabel = new ElidingLabel(&window);
  rigStatusLabel->setObjectName(QStringLiteral("rigStatus"));
  callsignLabel = new QLabel(&window);
  callsignLabel->setObjectName(QStringLiteral("callsign"));
  window.statusBar()->addWidget(rigStatusLabel, 1);
  window.statusBar()->addPermanentWidget(callsignLabel);
  // From the end of each reading, so readings never pile up behind a slow rig.
  pollTimer.setSingleShot(true);
  pollTimer.setInterval(kPollInterval);
  connect(&pollTimer, &QTimer::timeout, this, &StationControls::pollRig);
  // These write to the labels and may open a box over the window, so they come after the widgets
  // and the timer are set up.
  updateStationInfo();
  reportSettingsProblems();
  readRigStatus();
}

int StationControls::statusMinimumWidth() {
  // Measured with a long callsign in place of a short one.
  const QString callsign = callsignLabel->text();
  const QString longCallsign = QStringLiteral("VK2ABC/QRP");
  if (callsignLabel->fontMetrics().horizontalAdvance(callsign) <
      callsignLabel->fontMetrics().horizontalAdvance(longCallsign))
    callsignLabel->setText(longCallsign);
  // sizeHint() follows the text, so the label holds the long callsign just for this measurement. A
  // callsign already wider than that is measured as it is.
  const int width = callsignLabel->sizeHint().width() + rigStatusLabel->minimumSizeHint().width();
  callsignLabel->setText(callsign);
  return width;
}

void StationControls::setTransmitting(bool busy) {
  transmitting = busy;
  // pollRig() lets the timer lapse during a transmission, so without this start the readings would
  // not resume after it. With a reading pending, showReading() starts it instead, and a timer
  // already running is left alone because start() would begin its interval again.
  if (!transmitting && !readingPending && !pollTimer.isActive()) pollTimer.start();
}

void StationControls::settingsChanged() {
  updateFrequencyMenu();
  updateStationInfo();
  readRigStatus();
  reportSettingsProblems();
}

void StationControls::reportSettingsProblems() {
  QStringList problems;
  // A problem is known by its text: the same words are not shown twice, while a changed message
  // counts as new. Several new ones share a single box.
  for (const QString &problem : {settingsStoreProblem(), storedTransmitWatchdog().problem,
                                 unknownPttMethodProblem(loadRigConfig())})
    if (!problem.isEmpty() && !reportedSettingsProblems.contains(problem)) problems.append(problem);
  if (problems.isEmpty()) return;
  reportedSettingsProblems.append(problems);
  auto *box = new QMessageBox(QMessageBox::Warning, tr("Settings"),
                              problems.join(QStringLiteral("\n\n")), QMessageBox::Ok, &window);
  box->setObjectName(QStringLiteral("settingsNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() does not block, so the constructor goes on to read the rig while the box is up.
  box->open();
}

void StationControls::createFrequencyMenu() {
  frequencyMenu = window.menuBar()->addMenu(QStringLiteral("Fre&quency"));
  frequencyMenu->setToolTipsVisible(true);
  for (const double frequencyMHz : kDialFrequenciesMHz) {
    QAction *action = frequencyMenu->addAction(dialFrequencyText(frequencyMHz));
    connect(action, &QAction::triggered, this,
            [this, frequencyMHz] { tuneRigToFrequency(frequencyMHz); });
  }
  updateFrequencyMenu();
}

void StationControls::updateFrequencyMenu() {
  // Only the choice of no rig control greys the menu out. With settings that are not valid the
  // actions stay enabled, and tuneRigToFrequency() says what is missing.
  const bool noRig = loadRigConfig().noRigControl();
  for (QAction *action : frequencyMenu->actions()) {
    action->setEnabled(!noRig);
    action->setToolTip(noRig ? kNoRigControlHint : QString());
    action->setStatusTip(noRig ? kNoRigControlHint : QString());
  }
  frequencyMenu->setToolTip(noRig ? kNoRigControlHint : QString());
}

void StationControls::tuneRigToFrequency(double frequencyMHz) {
  const RigConfig rig = loadRigConfig();
  if (rig.noRigControl()) return;  // the menu is disabled then
  if (!rig.valid) {
    QMessageBox::warning(&window, tr("Frequency"),
                         tr("Configure a rig model and port in Settings first."));
    return;
  }
  // The menu counts in MHz and the worker is given Hz: 7.105 becomes 7,105,000.
  rigWorker.tuneForVarq(rig, frequencyMHz * 1'000'000.0, this, [this](const RigResult<> &result) {
    if (!result.ok()) {
      QMessageBox::warning(&window, tr("Frequency"), result.error);
      return;
    }
    readRigStatus();  // what the rig took, and its mode
  });
}

void StationControls::reportUnknownRigModel(const RigConfig &rig) {
  // The optional holds nothing before the first report, so it differs even from an empty stored
  // model. The same model again is passed over; another unknown one gets its own box.
  if (!rig.modelUnknown || reportedRigModel == rig.storedModel) return;
  reportedRigModel = rig.storedModel;
  // Not modal-blocking: the transmission goes on (without keying) behind it.
  auto *box = new QMessageBox(
      QMessageBox::Warning, tr("Rig"),
      tr("The rig model in the settings (\"%1\") is not a model Tallivo knows, so the "
         "transmitter is not keyed. Choose your rig model in File > Settings.")
          .arg(rig.storedModel),
      QMessageBox::Ok, &window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void StationControls::updateStationInfo() {
  const QString callsign = storedCallsign();
  window.setWindowTitle(callsign.isEmpty() ? QStringLiteral("Tallivo")
                                           : QStringLiteral("Tallivo — %1").arg(callsign));
  callsignLabel->setText(callsign.isEmpty() ? tr("No callsign") : callsign);
}

void StationControls::readRigStatus() {
  const RigConfig rig = loadRigConfig();
  if (!rig.controlsRig()) {
    pollTimer.stop();
    // Without a rig to read, an earlier frequency must not linger: dialHz() gives nothing from
    // here on.
    dial.reset();
    rigStatusLabel->setToolTip(QString());
    rigStatusLabel->setText(rig.noRigControl() ? tr("No rig control (VOX)")
                                               : tr("No rig configured"));
    return;
  }
  rigStatusLabel->setText(tr("Reading the rig..."));
  // Set before the query goes out, so that a timeout while the worker is busy does not ask for a
  // second reading. Only showReading() clears it.
  readingPending = true;
  rigWorker.query(rig, this,
                  [this](const RigResult<RigReading> &result) { showReading(result, false); });
}

void StationControls::pollRig() {
  if (transmitting || readingPending) return;  // started again once they are over
  const RigConfig rig = loadRigConfig();
  // The timer has fired and is not started again here, so polling rests until a later reading
  // completes or a transmission ends.
  if (!rig.controlsRig()) return;
  readingPending = true;
  rigWorker.query(rig, this,
                  [this](const RigResult<RigReading> &result) { showReading(result, true); });
}

// Both kinds of reading end here, failed or not. A failed poll shows a short notice, a reading
// asked for by a settings change or a tune shows the error itself, and the tooltip has the full
// error either way.
void StationControls::showReading(const RigResult<RigReading> &result, bool polled) {
  readingPending = false;
  if (result.ok()) {
    dial = result.value.frequencyHz;
    rigStatusLabel->setText(result.value.text);
    rigStatusLabel->setToolTip(QString());
  } else {
    dial.reset();
    // What failed stays at hand; the bar says only what matters now.
    rigStatusLabel->setText(polled ? tr("Rig not answering") : tr("Rig: %1").arg(result.error));
    rigStatusLabel->setToolTip(result.error);
  }
  // Started after a failure too, so a rig switched on later is picked up by a following poll.
  // During a transmission it is left to setTransmitting(false).
  if (!transmitting) pollTimer.start();
}
