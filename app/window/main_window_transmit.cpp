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
  connect(s, &TransmitSequencer::unkeyUnconfirmed, indicator,
          &TransmitIndicator::showUnkeyUnconfirmed);
  connect(s, &TransmitSequencer::inputAllowed, inputBar, &InputBar::setSendingAllowed);
  connect(s, &TransmitSequencer::finished, this, [this](const TransmitOutcome &outcome) {
    chat->transmissionFinished(outcome);
    inputBar->focusTyping();
  });
  connect(s, &TransmitSequencer::notice, this,
          [this](const QString &text) { showNotice(tr("PTT"), text); });
  connect(s, &TransmitSequencer::exitNotice, this, &printNotice);
  connect(s, &TransmitSequencer::readyToQuit, this, &MainWindow::readyToQuit);
}

void MainWindow::sendMessage() {
  const QString typed = inputBar->typed();
  if (typed.isEmpty()) return;

  const TransmitMessage message = buildTransmitMessage(typed, varq::kBaseFrequencyHz);
  if (!message.ok) {
    QMessageBox::warning(
        this, tr("Tallivo"),
        tr("This message couldn't be encoded for Varq (it may need more than 16 frames' "
           "worth of compact atoms to send)."));
    return;
  }
  // Keying a transmitter with nothing to send puts a dead carrier on the air.
  if (const QString problem = output->problem(); !problem.isEmpty()) {
    QMessageBox::warning(this, tr("Tallivo"),
                         tr("Nothing was sent: %1. Choose the audio output that feeds the "
                            "radio in Settings.")
                             .arg(problem));
    return;
  }
  // The bubble shows what the other station will receive, not what was typed.
  chat->messageSent(message.text, static_cast<int>(varq::kBaseFrequencyHz));
  inputBar->clear();

  const RigConfig rig = loadRigConfig();
  stationControls->reportUnknownRigModel(rig);
  stationControls->reportSettingsProblems();
  sequencer->send(
      message.samples, rig,
      static_cast<int>(
          watchdogLimit.value_or(std::chrono::seconds(transmitWatchdogSeconds())).count()));
}

void MainWindow::haltTransmission() { sequencer->halt(); }

void MainWindow::quitWhenUnkeyed() { sequencer->quitWhenUnkeyed(); }

void MainWindow::unkeyOnceBeforeExit() { sequencer->unkeyOnceBeforeExit(); }

void MainWindow::closeEvent(QCloseEvent *event) {
  if (sequencer->holdsClose()) {
    event->ignore();
    sequencer->quitWhenUnkeyed();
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
