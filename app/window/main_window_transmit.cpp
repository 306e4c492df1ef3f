// Sending a typed line: encode it, show it, and hand it to the transmit
// sequencer, whose reports go to the on-air indicator, the input bar and the
// conversation.

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <cstdio>

#include "app/chat/conversation.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_message.h"
#include "app/transmit/transmit_parts.h"
#include "app/transmit/transmit_sequencer.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "app/window/station_controls.h"
#include "station/settings.h"

namespace {

void printNotice(const QString &text) {
  std::fprintf(stderr, "Tallivo: %s\n", qPrintable(text));
  std::fflush(stderr);
}

}  // namespace

void MainWindow::connectTransmitSequencer() {
  TransmitSequencer *s = sequencer.get();
  connect(indicator, &TransmitIndicator::haltRequested, this, &MainWindow::haltTransmission);
  connect(s, &TransmitSequencer::keyingStarted, indicator, &TransmitIndicator::showKeying);
  connect(s, &TransmitSequencer::onAir, indicator,
          [this](int msLeft) { indicator->showOnAir(QDeadlineTimer(msLeft, Qt::PreciseTimer)); });
  connect(s, &TransmitSequencer::unkeyed, indicator, &TransmitIndicator::showOff);
  // The rig is read again once the transmitter is off for good (an earlier,
  // halted transmission's unkeying confirmed meanwhile does not count).
  connect(s, &TransmitSequencer::unkeyed, this, [this] {
    if (!sequencer->transmitting()) stationControls->setTransmitting(false);
  });
  connect(s, &TransmitSequencer::unkeyUnconfirmed, indicator,
          &TransmitIndicator::showUnkeyUnconfirmed);
  connect(s, &TransmitSequencer::inputAllowed, inputBar, &InputBar::setSendingAllowed);
  connect(s, &TransmitSequencer::finished, this, [this](const TransmitOutcome &outcome) {
    chat->transmissionFinished(outcome);
    // A line queued behind a transmission that was cut short does not go
    // out on its own: the operator decides again.
    if (outcome.kind != TransmitOutcome::Kind::Sent)
      inputBar->showQueue(queuedLines.dropAll());
    else
      showQueueStatus();
    inputBar->focusTyping();
  });
  // Queued: the sequencer finishes its report of the transmission before
  // the next one starts.
  connect(s, &TransmitSequencer::unkeyed, this, &MainWindow::sendQueuedLine, Qt::QueuedConnection);
  connect(s, &TransmitSequencer::notice, this,
          [this](const QString &text) { showNotice(tr("PTT"), text); });
  connect(s, &TransmitSequencer::exitNotice, this, &printNotice);
  connect(s, &TransmitSequencer::readyToQuit, this, &MainWindow::readyToQuit);
}

void MainWindow::sendMessage() {
  const QString typed = inputBar->typed();
  if (typed.isEmpty()) return;
  if (submitLine(typed)) inputBar->lineTaken(typed);
}

bool MainWindow::submitLine(const QString &line) {
  // Checked now, so a line that cannot be sent is never queued.
  if (!buildTransmitMessage(line, varq::kBaseFrequencyHz).ok) {
    QMessageBox::warning(
        this, tr("Tallivo"),
        tr("This message couldn't be encoded for Varq (it may need more than 16 frames' "
           "worth of compact atoms to send)."));
    return false;
  }
  // Before it is queued: a line waiting behind a transmission goes out unasked.
  if (!readyToSend()) return false;
  // A line goes out only once the transmitter before it is confirmed off,
  // and after the lines queued before it.
  if (!inputBar->sendingAllowed() || sequencer->transmitting() || !queuedLines.empty()) {
    queuedLines.add(line);
    showQueueStatus();
    return true;
  }
  return transmitLine(line);
}

bool MainWindow::transmitLine(const QString &line) {
  // The offset as it stands when the line goes out, also for a queued line.
  const int offsetHz = transmitOffsetHz();
  const TransmitMessage message = buildTransmitMessage(line, static_cast<float>(offsetHz));
  // Keying a transmitter with nothing to send puts a dead carrier on the air.
  if (const QString problem = output->problem(); !problem.isEmpty()) {
    QMessageBox::warning(this, tr("Tallivo"),
                         tr("Nothing was sent: %1. Choose the audio output that feeds the "
                            "radio in Settings.")
                             .arg(problem));
    return false;
  }
  // The bubble shows what the other station will receive, not what was typed.
  chat->messageSent(message.text, offsetHz);

  const RigConfig rig = loadRigConfig();
  stationControls->reportUnknownRigModel(rig);
  stationControls->reportSettingsProblems();
  sequencer->send(
      message.samples, rig,
      static_cast<int>(
          watchdogLimit.value_or(std::chrono::seconds(transmitWatchdogSeconds())).count()));
  stationControls->setTransmitting(sequencer->transmitting());
  return true;
}

void MainWindow::sendQueuedLine() {
  if (sequencer->transmitting()) return;
  const std::optional<QString> line = queuedLines.next();
  if (!line) return;
  if (!transmitLine(*line)) {
    // Told why in a box; it and what waited behind it stay unsent.
    inputBar->showQueue(queuedLines.dropAll());
    return;
  }
  queuedLines.takeNext();
  showQueueStatus();
}

void MainWindow::showQueueStatus() {
  inputBar->showQueue(queuedLines.status(sequencer->transmitting()));
}

void MainWindow::haltTransmission() {
  sequencer->halt();
  // Halted while the unkeying is still unconfirmed: the queue goes as well.
  if (!queuedLines.empty()) inputBar->showQueue(queuedLines.dropAll());
}

void MainWindow::quitWhenUnkeyed() {
  queuedLines.dropAll();
  sequencer->quitWhenUnkeyed();
}

void MainWindow::unkeyOnceBeforeExit() { sequencer->unkeyOnceBeforeExit(); }

void MainWindow::closeEvent(QCloseEvent *event) {
  if (sequencer->holdsClose()) {
    event->ignore();
    quitWhenUnkeyed();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::showNotice(const QString &title, const QString &text) {
  // Not modal: the window, and its Halt button, stay usable while it shows.
  auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("transmitNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}
