// Sending a typed line: encode it, show it, and hand it to the transmit
// sequencer, whose reports go to the on-air indicator, the input bar and the
// message's bubble.

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <cstdio>

#include "app/chat/chat_bubble.h"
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
    if (outcome.kind != TransmitOutcome::Kind::Sent) {
      if (sendingBubble) sendingBubble->markNotSent(outcome.reason);
      TrafficEntry cutShort = sendingEntry;
      cutShort.outcome = outcome.kind == TransmitOutcome::Kind::Halted
                             ? TrafficEntry::Outcome::Halted
                             : TrafficEntry::Outcome::NotSent;
      logTraffic(cutShort);
    }
    noteTransmissionEnded();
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
        this, tr("VARQ"),
        tr("This message couldn't be encoded for VARQ (it may need more than 16 frames' "
           "worth of compact atoms to send)."));
    return;
  }
  // Keying a transmitter with nothing to send puts a dead carrier on the air.
  if (const QString problem = output->problem(); !problem.isEmpty()) {
    QMessageBox::warning(this, tr("VARQ"),
                         tr("Nothing was sent: %1. Choose the audio output that feeds the "
                            "radio in Settings.")
                             .arg(problem));
    return;
  }
  // The bubble shows what the other station will receive, not what was typed.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  addMessage(message.text, true, sentCaption(now));
  TrafficEntry entry;
  entry.utc = now;
  entry.direction = TrafficEntry::Direction::Sent;
  entry.dialHz = stationControls->dialHz();
  entry.audioHz = static_cast<int>(varq::kBaseFrequencyHz);
  entry.text = message.text;
  logTraffic(entry);
  sendingEntry = entry;
  lastTransmission = SentTransmission{message.text, now, {}};
  inputBar->clear();

  const QList<ChatBubble *> bubbles = chatContainer->findChildren<ChatBubble *>();
  sendingBubble = bubbles.isEmpty() ? nullptr : bubbles.back();
  const RigConfig rig = loadRigConfig();
  stationControls->reportUnknownRigModel(rig);
  sequencer->send(message.samples, rig, transmitWatchdogSeconds());
}

void MainWindow::noteTransmissionEnded() {
  if (lastTransmission && !lastTransmission->end.isValid())
    lastTransmission->end = QDateTime::currentDateTimeUtc();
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
