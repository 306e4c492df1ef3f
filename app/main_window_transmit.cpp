// Sending a typed line: encode it, show it, key the transmitter, play the
// audio and unkey afterwards, on the fixed timeline of transmitSchedule().

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/main_window.h"
#include "app/transmit_audio.h"
#include "app/transmit_message.h"
#include "app/transmit_schedule.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

constexpr float kBaseFrequencyHz = 1500.0f;  // audio frequency of tone 0

// How long closing the window waits for the transmitter to be unkeyed.
constexpr std::chrono::seconds kUnkeyOnCloseLimit{5};

}  // namespace

void MainWindow::sendMessage() {
  const QString typed = messageEdit->text().trimmed();
  if (typed.isEmpty()) return;

  const TransmitMessage message = buildTransmitMessage(typed, kBaseFrequencyHz);
  if (!message.ok) {
    QMessageBox::warning(
        this, tr("VARQ"),
        tr("This message couldn't be encoded for VARQ (it may need more than 16 frames' "
           "worth of compact atoms to send)."));
    return;
  }
  // The bubble shows what the other station will receive, not what was typed.
  addMessage(message.text, true);
  messageEdit->clear();
  transmitVarq(message.samples);
}

void MainWindow::transmitVarq(const QList<int16_t> &samples) {
  if (samples.isEmpty()) return;
  // The disabled input is what keeps a second transmission from starting.
  messageEdit->setEnabled(false);
  sendButton->setEnabled(false);

  const RigConfig rig = loadRigConfig();
  reportUnknownRigModel(rig);
  const TransmitSchedule schedule = transmitSchedule(samples.size(), rig.valid);
  if (schedule.keyRig) {
    rigWorker->key(rig);
    keyedRig = rig;
  }
  // Precise timers: a coarse one (Qt's choice for delays of 2 s and more) may
  // fire up to 5 % early and unkey the transmitter while the audio still plays.
  QTimer::singleShot(schedule.playbackMs, Qt::PreciseTimer, this,
                     [this, samples] { playTransmitAudio(samples); });
  QTimer::singleShot(schedule.endMs, Qt::PreciseTimer, this, [this, rig] { endTransmission(rig); });
}

void MainWindow::playTransmitAudio(const QList<int16_t> &samples) {
  // Looked up at every transmission, so a device chosen in the settings
  // takes effect at the next send.
  const QAudioDevice device = configuredAudioOutput();
  if (device.isNull()) return;

  transmitAudio->play(device, samples);
}

void MainWindow::endTransmission(const RigConfig &rig) {
  if (rig.valid) {
    keyedRig.reset();
    ++unkeysInFlight;
    rigWorker->unkey(rig, this, [this](const QString &error) {
      --unkeysInFlight;
      // A transmitter left keyed must not go unnoticed: the operator can
      // still unkey it by hand.
      if (!error.isEmpty())
        QMessageBox::warning(
            this, tr("PTT"),
            tr("The transmitter could not be unkeyed: %1\nUnkey it by hand.").arg(error));
    });
  }
  messageEdit->setEnabled(true);
  sendButton->setEnabled(true);
  messageEdit->setFocus(Qt::OtherFocusReason);
}

void MainWindow::endTransmissionOnClose() {
  transmitAudio->stop();
  // The steps still scheduled die with the window; the transmitter must not
  // stay keyed because of that.
  if (keyedRig) {
    rigWorker->unkey(*keyedRig, nullptr, {});
    keyedRig.reset();
    ++unkeysInFlight;
  }
  if (unkeysInFlight > 0) rigWorker->waitUntilIdle(kUnkeyOnCloseLimit);
}
