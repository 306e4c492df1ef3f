// Sending a typed line: encode it, show it, key the transmitter, play the
// audio and unkey afterwards, on the timeline of transmitSchedule(). The audio
// starts only once the rig has confirmed the keying, and the transmitter is
// unkeyed until the rig confirms that too; Halt and the watchdog cut a
// transmission short at any step.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <cstdio>

#include "app/chat/chat_bubble.h"
#include "app/transmit/transmit_audio.h"
#include "app/transmit/transmit_indicator.h"
#include "app/transmit/transmit_message.h"
#include "app/transmit/transmit_schedule.h"
#include "app/window/main_window.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

// Why the configured output cannot play a transmission; empty when it can.
QString audioOutputProblem(const QAudioDevice &device) {
  if (device.isNull()) return QStringLiteral("there is no audio output device");
  QAudioFormat format;
  format.setSampleRate(TransmitAudio::kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    return QStringLiteral("the audio output \"%1\" cannot play 48 kHz mono audio")
        .arg(device.description());
  return {};
}

void printNotice(const QString &text) {
  std::fprintf(stderr, "Tallivo: %s\n", qPrintable(text));
  std::fflush(stderr);
}

}  // namespace

void MainWindow::createTransmitIndicator() {
  indicator = new TransmitIndicator(this);
  statusBar()->addPermanentWidget(indicator);
  connect(indicator, &TransmitIndicator::haltRequested, this, &MainWindow::haltTransmission);
  auto *halt = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(halt, &QShortcut::activated, this, &MainWindow::haltTransmission);

  for (QTimer *timer : {&playbackTimer, &endTimer, &watchdog, &unkeyRetry}) {
    timer->setSingleShot(true);
    // A coarse timer (Qt's choice for delays of 2 s and more) may fire up to
    // 5 % early and unkey the transmitter while the audio still plays.
    timer->setTimerType(Qt::PreciseTimer);
  }
  connect(&playbackTimer, &QTimer::timeout, this, [this] { onLeadOver(transmission.id); });
  connect(&endTimer, &QTimer::timeout, this, [this] { endTransmission(transmission.id); });
  connect(&watchdog, &QTimer::timeout, this, &MainWindow::onWatchdog);
  connect(&unkeyRetry, &QTimer::timeout, this, [this] {
    if (unconfirmedRig) requestUnkey(*unconfirmedRig);
  });
}

void MainWindow::sendMessage() {
  const QString typed = messageEdit->text().trimmed();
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
  if (const QString problem = audioOutputProblem(configuredAudioOutput()); !problem.isEmpty()) {
    QMessageBox::warning(this, tr("Tallivo"),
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
  entry.dialHz = dialHz;
  entry.audioHz = static_cast<int>(varq::kBaseFrequencyHz);
  entry.text = message.text;
  logTraffic(entry);
  lastTransmission = SentTransmission{message.text, now, {}};
  messageEdit->clear();
  transmitVarq(message.samples);
}

void MainWindow::transmitVarq(const QList<int16_t> &samples) {
  if (samples.isEmpty()) return;
  // The disabled input is what keeps a second transmission from starting.
  setInputEnabled(false);

  Transmission next;
  next.id = ++lastTransmissionId;
  next.rig = loadRigConfig();
  next.samples = samples;
  const QList<ChatBubble *> bubbles = chatContainer->findChildren<ChatBubble *>();
  if (!bubbles.isEmpty()) next.bubble = bubbles.back();
  const TransmitSchedule schedule = transmitSchedule(samples.size(), next.rig.keysByRequest());
  next.keyRequested = schedule.keyRig;
  next.stage = schedule.keyRig ? TransmitStage::Keying : TransmitStage::Playing;
  transmission = next;

  reportUnknownRigModel(next.rig);
  reportSettingsProblems();
  if (schedule.keyRig) {
    indicator->showKeying();
    const int id = transmission.id;
    rigWorker->key(transmission.rig, this,
                   [this, id](const RigResult<> &result) { onKeyResult(id, result); });
    watchdog.start(watchdogLimit.value_or(std::chrono::seconds(transmitWatchdogSeconds())));
  }
  playbackTimer.start(schedule.playbackMs);
}

void MainWindow::onKeyResult(int id, const RigResult<> &result) {
  if (id != transmission.id || transmission.stage != TransmitStage::Keying) return;
  if (!result.ok()) {
    // A request that may have reached the rig is taken back; one the rig
    // refused left it unkeyed.
    if (!result.reachedRig) transmission.keyRequested = false;
    stopTransmission(tr("Not sent: %1").arg(result.error));
    return;
  }
  transmission.keyConfirmed = true;
  if (transmission.leadOver) playTransmitAudio(id);
}

void MainWindow::onLeadOver(int id) {
  if (id != transmission.id || transmission.stage == TransmitStage::Idle) return;
  transmission.leadOver = true;
  if (!transmission.keyRequested || transmission.keyConfirmed) playTransmitAudio(id);
}

void MainWindow::playTransmitAudio(int id) {
  if (id != transmission.id || transmission.stage == TransmitStage::Idle) return;
  // Looked up at every transmission, so a device chosen in the settings
  // takes effect at the next send.
  const QAudioDevice device = configuredAudioOutput();
  if (const QString problem = audioOutputProblem(device); !problem.isEmpty()) {
    stopTransmission(tr("Not sent: %1").arg(problem));
    return;
  }
  transmission.stage = TransmitStage::Playing;
  transmitAudio->play(device, transmission.samples);
  const int remainingMs =
      static_cast<int>(transmission.samples.size() / kTransmitSamplesPerMs) + kTransmitTailMs;
  indicator->showOnAir(QDeadlineTimer(remainingMs, Qt::PreciseTimer));
  endTimer.start(remainingMs);
}

void MainWindow::endTransmission(int id) {
  if (id != transmission.id || transmission.stage == TransmitStage::Idle) return;
  transmission.stage = TransmitStage::Idle;
  if (transmission.keyRequested) {
    requestUnkey(transmission.rig);
  } else {
    indicator->showOff();
  }
  noteTransmissionEnded();
  setInputEnabled(true);
  messageEdit->setFocus(Qt::OtherFocusReason);
}

void MainWindow::noteTransmissionEnded() {
  if (lastTransmission && !lastTransmission->end.isValid())
    lastTransmission->end = QDateTime::currentDateTimeUtc();
}

void MainWindow::haltTransmission() {
  if (transmission.stage == TransmitStage::Idle) return;
  stopTransmission(transmission.stage == TransmitStage::Keying
                       ? tr("Not sent: halted before the audio started")
                       : tr("Halted: only part of the message went out"));
}

void MainWindow::onWatchdog() {
  // The limit it was started with: the store may have changed since.
  const auto seconds =
      std::chrono::ceil<std::chrono::seconds>(watchdog.intervalAsDuration()).count();
  const QString text =
      tr("The transmitter was still keyed %1 s after keying: Tallivo unkeyed it.").arg(seconds);
  if (transmission.stage != TransmitStage::Idle) {
    stopTransmission(tr("Stopped by the transmit watchdog after %1 s").arg(seconds));
  } else if (unconfirmedRig) {
    requestUnkey(*unconfirmedRig);
  } else {
    return;
  }
  showNotice(tr("PTT"), text);
}

void MainWindow::stopTransmission(const QString &reason) {
  playbackTimer.stop();
  endTimer.stop();
  // Stopped before the unkeying is requested, so no audio follows it out.
  transmitAudio->stop();
  const bool keyed = transmission.keyRequested;
  const RigConfig rig = transmission.rig;
  if (transmission.bubble) transmission.bubble->markNotSent(reason);
  noteTransmissionEnded();
  // Idle: the stopped transmission's queued steps find nothing to do.
  transmission = Transmission{};
  transmission.id = lastTransmissionId;
  if (keyed) {
    requestUnkey(rig);
  } else {
    watchdog.stop();
    indicator->showOff();
  }
  setInputEnabled(true);
  messageEdit->setFocus(Qt::OtherFocusReason);
}

void MainWindow::quitWhenUnkeyed() {
  if (quitRequested) return;
  quitRequested = true;
  if (transmission.stage != TransmitStage::Idle)
    stopTransmission(tr("Halted: Tallivo was quit during the transmission"));
  if (!unconfirmedRig) {
    emit readyToQuit();
    return;
  }
  quitDeadline = QDeadlineTimer(kUnkeyOnCloseLimit);
  QTimer::singleShot(kUnkeyOnCloseLimit, this, &MainWindow::readyToQuit);
  if (unkeyFailing) warnQuitWhileKeyed();
}

void MainWindow::warnQuitWhileKeyed() {
  if (quitWarned) return;
  quitWarned = true;
  showNotice(tr("PTT"), tr("PTT off is not confirmed: the transmitter may still be keyed. "
                           "Tallivo keeps trying to unkey it for up to %1 s before it exits.")
                            .arg(kUnkeyOnCloseLimit.count()));
}

void MainWindow::closeEvent(QCloseEvent *event) {
  const bool mayBeKeyed = unconfirmedRig.has_value() ||
                          (transmission.stage != TransmitStage::Idle && transmission.keyRequested);
  if (mayBeKeyed && !(quitRequested && quitDeadline.hasExpired())) {
    event->ignore();
    quitWhenUnkeyed();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::requestUnkey(const RigConfig &rig) {
  unkeyRetry.stop();
  unconfirmedRig = rig;
  const int request = ++lastUnkeyRequest;
  rigWorker->unkey(rig, this,
                   [this, request](const RigResult<> &result) { onUnkeyResult(request, result); });
}

void MainWindow::onUnkeyResult(int request, const RigResult<> &result) {
  // Only the latest request tells where the transmitter stands.
  if (closing || request != lastUnkeyRequest) return;
  if (result.ok()) {
    unconfirmedRig.reset();
    watchdog.stop();
    if (transmission.stage == TransmitStage::Idle) indicator->showOff();
    if (unkeyFailing) {
      unkeyFailing = false;
      showNotice(tr("PTT"), tr("PTT off is confirmed: the transmitter is unkeyed."));
      setInputEnabled(transmission.stage == TransmitStage::Idle);
    }
    if (quitRequested) emit readyToQuit();
    return;
  }
  // A transmitter left keyed must not go unnoticed: the operator can still
  // unkey it by hand. Told once; the retries go on quietly.
  indicator->showUnkeyUnconfirmed(result.error);
  if (!unkeyFailing) {
    unkeyFailing = true;
    setInputEnabled(false);
    showNotice(tr("PTT"), tr("The transmitter could not be unkeyed: %1\nTallivo keeps trying; "
                             "unkey it by hand if you can.")
                              .arg(result.error));
  }
  if (quitRequested) warnQuitWhileKeyed();
  unkeyRetry.start(kUnkeyRetryInterval);
}

void MainWindow::setInputEnabled(bool enabled) {
  // No new transmission while the last one's transmitter may still be keyed.
  enabled = enabled && !unkeyFailing;
  messageEdit->setEnabled(enabled);
  sendButton->setEnabled(enabled);
}

void MainWindow::showNotice(const QString &title, const QString &text) {
  // Not modal: the window, and its Halt button, stay usable while it shows.
  auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("transmitNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void MainWindow::endTransmissionOnClose() {
  closing = true;
  for (QTimer *timer : {&playbackTimer, &endTimer, &watchdog, &unkeyRetry}) timer->stop();
  transmitAudio->stop();
  // The steps still scheduled die with the window; the transmitter must not
  // stay keyed because of that.
  std::optional<RigConfig> rig = unconfirmedRig;
  if (transmission.stage != TransmitStage::Idle && transmission.keyRequested)
    rig = transmission.rig;
  transmission = Transmission{};
  if (!rig) return;

  // After a quit that already waited, one last short try.
  const QDeadlineTimer deadline =
      quitRequested ? QDeadlineTimer(std::max<qint64>(quitDeadline.remainingTime(), 2000))
                    : QDeadlineTimer(kUnkeyOnCloseLimit);
  const auto warn = [&deadline](const QString &why) {
    printNotice(QStringLiteral("PTT off is not confirmed (%1); the transmitter may still be "
                               "keyed. Trying to unkey it for up to %2 s before exiting.")
                    .arg(why)
                    .arg((deadline.remainingTime() + 999) / 1000));
  };
  const bool wasFailing = unkeyFailing;
  if (wasFailing) warn(QStringLiteral("an earlier attempt failed"));
  bool warned = wasFailing;
  for (;;) {
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    const std::optional<RigResult<>> result = rigWorker->unkeyAndWait(*rig, left);
    if (result && result->ok()) {
      if (warned) printNotice(QStringLiteral("PTT off is confirmed: the transmitter is unkeyed."));
      return;
    }
    if (!warned) {
      warn(result ? result->error : QStringLiteral("the rig does not answer"));
      warned = true;
    }
    if (deadline.hasExpired() ||
        deadline.remainingTimeAsDuration() < std::chrono::milliseconds(kUnkeyRetryInterval))
      break;
    QThread::msleep(static_cast<unsigned long>(kUnkeyRetryInterval.count()));
  }
  printNotice(QStringLiteral("PTT off could not be confirmed: unkey the transmitter by hand."));
}
