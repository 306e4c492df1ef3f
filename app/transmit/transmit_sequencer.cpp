#include "app/transmit/transmit_sequencer.h"

#include <algorithm>

#include "varq_codec/common/varq_format.h"

namespace {

using std::chrono::milliseconds;
using Timer = TransmitClock::Timer;

constexpr qsizetype kSamplesPerFrame =
    qsizetype{varq::kFrameSymbols} * varq::kTransmitSamplesPerSymbol;
constexpr milliseconds kFrameDuration{kSamplesPerFrame / kTransmitSamplesPerMs};  // 1888 ms
// An output that reports its position in whole periods may stop a little
// short of the audio's length at the end without having stalled.
constexpr milliseconds kOutputEndSlack{50};

}  // namespace

TransmitSequencer::TransmitSequencer(TransmitKeying &keying, TransmitOutput &output,
                                     TransmitClock &clock, QObject *parent)
    : QObject(parent), rigKeying(keying), output(output), clock(clock) {
  clock.setFired([this](Timer timer) { onTimer(timer); });
}

void TransmitSequencer::onTimer(Timer timer) {
  switch (timer) {
    case Timer::Lead:
      onLeadOver();
      break;
    case Timer::End:
      complete();
      break;
    case Timer::Watchdog:
      onWatchdog();
      break;
    case Timer::WatchdogAnswer:
      onWatchdogUnanswered();
      break;
    case Timer::UnkeyRetry:
      if (unconfirmedRig) requestUnkey(*unconfirmedRig);
      break;
    case Timer::QuitLimit:
      emit readyToQuit();
      break;
    case Timer::OutputCheck:
      checkOutput();
      break;
  }
}

void TransmitSequencer::send(const QList<int16_t> &audio, const RigConfig &station,
                             int watchdogLimitSeconds) {
  if (audio.isEmpty() || stage != Stage::Idle || exiting) return;
  // Disabled input is what keeps a second transmission from being started.
  allowInput(false);
  ++id;
  rig = station;
  samples = audio;
  schedule = transmitSchedule(samples.size(), rig.keysByRequest());
  watchdogSeconds = watchdogLimitSeconds;
  keyRequested = schedule.keyRig;
  keyConfirmed = false;
  leadOver = false;
  playStart.reset();
  stage = schedule.keyRig ? Stage::Keying : Stage::Playing;
  if (schedule.keyRig) {
    emit keyingStarted();
    rigKeying.key(rig, [this, key = id](const RigResult<> &result) { onKeyResult(key, result); });
    clock.start(Timer::Watchdog, std::chrono::seconds(watchdogSeconds));
  }
  clock.start(Timer::Lead, milliseconds(schedule.playbackMs));
}

void TransmitSequencer::onKeyResult(int key, const RigResult<> &result) {
  if (key != id || stage != Stage::Keying) return;
  if (!result.ok()) {
    // A request that may have reached the rig is taken back; one the rig
    // refused left it unkeyed.
    if (!result.reachedRig) keyRequested = false;
    stop(TransmitOutcome::Kind::NotSent, tr("Not sent: %1").arg(result.error));
    return;
  }
  keyConfirmed = true;
  if (leadOver) play();
}

void TransmitSequencer::onLeadOver() {
  if (stage == Stage::Idle) return;
  leadOver = true;
  // The audio waits for the rig's word that it is keyed.
  if (!keyRequested || keyConfirmed) play();
}

void TransmitSequencer::play() {
  if (const QString problem = output.play(samples); !problem.isEmpty()) {
    stop(TransmitOutcome::Kind::NotSent, tr("Not sent: %1").arg(problem));
    return;
  }
  stage = Stage::Playing;
  playStart = clock.now();
  audioPlayed = milliseconds(0);
  audioMovedAt = *playStart;
  // From the start of the audio, however late the keying was confirmed.
  const int msLeft = schedule.endMs - schedule.playbackMs;
  emit onAir(msLeft);
  clock.start(Timer::End, milliseconds(msLeft));
  clock.start(Timer::OutputCheck, kOutputCheckInterval);
}

void TransmitSequencer::checkOutput() {
  if (stage != Stage::Playing) return;
  // A keyed transmitter with no audio going to it sends a dead carrier.
  const TransmitOutput::Progress progress = output.progress();
  using Fault = TransmitOutput::Progress::Fault;
  if (progress.fault == Fault::Failed) {
    haltForOutput(tr("the audio output failed (%1)").arg(progress.detail));
    return;
  }
  if (progress.fault == Fault::Gone) {
    // PulseAudio moves the stream of a removed device to another one, which
    // is not the radio.
    haltForOutput(tr("the audio output \"%1\" went away").arg(progress.detail));
    return;
  }
  const milliseconds audioLength(samples.size() / kTransmitSamplesPerMs);
  if (progress.played > audioPlayed) {
    audioPlayed = progress.played;
    audioMovedAt = clock.now();
  } else if (audioPlayed + kOutputEndSlack < audioLength &&
             clock.now() - audioMovedAt >= kOutputStallLimit) {
    haltForOutput(
        tr("the audio output stopped playing for %1 s")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kOutputStallLimit).count()));
    return;
  }
  clock.start(Timer::OutputCheck, kOutputCheckInterval);
}

void TransmitSequencer::haltForOutput(const QString &why) {
  stop(TransmitOutcome::Kind::Halted, tr("Halted: %1").arg(why));
  // What the rig did with the unkeying has notices of its own.
  emit notice(tr("The transmission was stopped: %1, so no more audio went to the radio. "
                 "Tallivo is unkeying the transmitter; check the audio output in Settings.")
                  .arg(why));
}

void TransmitSequencer::complete() {
  if (stage == Stage::Idle) return;
  const int frames = static_cast<int>(samples.size() / kSamplesPerFrame);
  const TransmitOutcome outcome{TransmitOutcome::Kind::Sent, {}, frames, frames};
  clock.stop(Timer::OutputCheck);
  stage = Stage::Idle;
  if (keyRequested)
    requestUnkey(rig);
  else
    emit unkeyed();
  allowInput(true);
  emit finished(outcome);
}

void TransmitSequencer::halt() {
  if (stage == Stage::Idle) return;
  // Without keying the audio still waits for its lead timer: until it plays,
  // nothing has gone out.
  if (stage == Stage::Keying || !playStart)
    stop(TransmitOutcome::Kind::NotSent, tr("Not sent: halted before the audio started"));
  else
    stop(TransmitOutcome::Kind::Halted, tr("Halted: only part of the message went out"));
}

void TransmitSequencer::onWatchdog() {
  if (stage != Stage::Idle) {
    stop(TransmitOutcome::Kind::Halted,
         tr("Stopped by the transmit watchdog after %1 s").arg(watchdogSeconds));
  } else if (unconfirmedRig) {
    requestUnkey(*unconfirmedRig);
  } else {
    return;
  }
  // Whether it is unkeyed only the rig can say; an operator already told
  // that the unkeying fails hears again when it is confirmed.
  if (unkeyFailing) return;
  watchdogNoticeDue = true;
  clock.start(Timer::WatchdogAnswer, kUnkeyRetryInterval);
}

void TransmitSequencer::onWatchdogUnanswered() {
  if (!watchdogNoticeDue) return;
  watchdogNoticeDue = false;
  emit unkeyUnconfirmed(tr("the rig has not answered"));
  unkeyFailing = true;
  allowInput(false);
  emit notice(tr("The transmitter was still keyed %1 s after keying. Tallivo is unkeying it, "
                 "but the rig has not confirmed PTT off yet; unkey it by hand if you can.")
                  .arg(watchdogSeconds));
}

void TransmitSequencer::stop(TransmitOutcome::Kind kind, const QString &reason) {
  clock.stop(Timer::Lead);
  clock.stop(Timer::End);
  clock.stop(Timer::OutputCheck);
  // Stopped before the unkeying is requested, so no audio follows it out.
  output.stop();
  const TransmitOutcome outcome{kind, reason, framesPlayed(),
                                static_cast<int>(samples.size() / kSamplesPerFrame)};
  // Idle: the stopped transmission's answers still under way find nothing to do.
  stage = Stage::Idle;
  if (keyRequested) {
    requestUnkey(rig);
  } else {
    clock.stop(Timer::Watchdog);
    emit unkeyed();
  }
  allowInput(true);
  emit finished(outcome);
}

void TransmitSequencer::quitWhenUnkeyed() {
  if (quitRequested) return;
  quitRequested = true;
  if (stage != Stage::Idle)
    stop(TransmitOutcome::Kind::Halted, tr("Halted: Tallivo was quit during the transmission"));
  if (!unconfirmedRig) {
    emit readyToQuit();
    return;
  }
  quitDeadline = clock.now() + kUnkeyOnCloseLimit;
  clock.start(Timer::QuitLimit, kUnkeyOnCloseLimit);
  if (unkeyFailing) warnQuitWhileKeyed();
}

bool TransmitSequencer::holdsClose() const {
  const bool mayBeKeyed = unconfirmedRig.has_value() || (stage != Stage::Idle && keyRequested);
  return mayBeKeyed && !(quitRequested && clock.now() >= quitDeadline);
}

void TransmitSequencer::warnQuitWhileKeyed() {
  if (quitWarned) return;
  quitWarned = true;
  emit notice(tr("PTT off is not confirmed: the transmitter may still be keyed. "
                 "Tallivo keeps trying to unkey it for up to %1 s before it exits.")
                  .arg(kUnkeyOnCloseLimit.count()));
}

void TransmitSequencer::requestUnkey(const RigConfig &keyed) {
  clock.stop(Timer::UnkeyRetry);
  unconfirmedRig = keyed;
  const int request = ++lastUnkeyRequest;
  rigKeying.unkey(keyed,
                  [this, request](const RigResult<> &result) { onUnkeyResult(request, result); });
}

void TransmitSequencer::onUnkeyResult(int request, const RigResult<> &result) {
  // Only the latest request tells where the transmitter stands.
  if (exiting || request != lastUnkeyRequest) return;
  if (result.ok()) {
    unconfirmedRig.reset();
    clock.stop(Timer::Watchdog);
    if (stage == Stage::Idle) emit unkeyed();
    if (watchdogNoticeDue) {
      watchdogNoticeDue = false;
      clock.stop(Timer::WatchdogAnswer);
      emit notice(tr("The transmitter was still keyed %1 s after keying: Tallivo unkeyed it.")
                      .arg(watchdogSeconds));
    }
    if (unkeyFailing) {
      unkeyFailing = false;
      emit notice(tr("PTT off is confirmed: the transmitter is unkeyed."));
      allowInput(stage == Stage::Idle);
    }
    if (quitRequested) emit readyToQuit();
    return;
  }
  // A transmitter left keyed must not go unnoticed: the operator can still
  // unkey it by hand. Told once; the retries go on quietly.
  emit unkeyUnconfirmed(result.error);
  if (!unkeyFailing) {
    unkeyFailing = true;
    allowInput(false);
    const QString keyedTooLong =
        tr("The transmitter was still keyed %1 s after keying and could not be unkeyed: %2\n"
           "Tallivo keeps trying; unkey it by hand if you can.");
    emit notice(watchdogNoticeDue ? keyedTooLong.arg(watchdogSeconds).arg(result.error)
                                  : tr("The transmitter could not be unkeyed: %1\nTallivo keeps "
                                       "trying; unkey it by hand if you can.")
                                        .arg(result.error));
  }
  watchdogNoticeDue = false;
  clock.stop(Timer::WatchdogAnswer);
  if (quitRequested) warnQuitWhileKeyed();
  clock.start(Timer::UnkeyRetry, kUnkeyRetryInterval);
}

void TransmitSequencer::allowInput(bool allowed) {
  // No new transmission while the last one's transmitter may still be keyed.
  emit inputAllowed(allowed && !unkeyFailing);
}

int TransmitSequencer::framesPlayed() const {
  if (stage != Stage::Playing || !playStart) return 0;
  const auto frames = static_cast<int>(samples.size() / kSamplesPerFrame);
  return std::min(frames, static_cast<int>((clock.now() - *playStart) / kFrameDuration));
}

std::optional<RigConfig> TransmitSequencer::stopForExit() {
  exiting = true;
  for (Timer timer : {Timer::Lead, Timer::End, Timer::Watchdog, Timer::WatchdogAnswer,
                      Timer::UnkeyRetry, Timer::QuitLimit, Timer::OutputCheck})
    clock.stop(timer);
  output.stop();
  // The steps still to come die with the program; the transmitter must not
  // stay keyed because of that.
  std::optional<RigConfig> keyed = unconfirmedRig;
  if (stage != Stage::Idle && keyRequested) keyed = rig;
  stage = Stage::Idle;
  return keyed;
}

void TransmitSequencer::unkeyOnceBeforeExit() {
  const std::optional<RigConfig> keyed = stopForExit();
  if (!keyed) return;
  emit exitNotice(
      QStringLiteral("A second signal: one last attempt to unkey the transmitter "
                     "before exiting."));
  const std::optional<RigResult<>> result = rigKeying.unkeyAndWait(*keyed, kLastUnkeyAttempt);
  if (result && result->ok()) {
    emit exitNotice(QStringLiteral("PTT off is confirmed: the transmitter is unkeyed."));
    return;
  }
  emit exitNotice(QStringLiteral("PTT off could not be confirmed (%1): unkey the transmitter by "
                                 "hand.")
                      .arg(result ? result->error : QStringLiteral("the rig does not answer")));
}

void TransmitSequencer::unkeyBeforeExit() {
  const std::optional<RigConfig> keyed = stopForExit();
  if (!keyed) return;

  // After a quit that already waited, one last short try.
  const milliseconds deadline =
      clock.now() + (quitRequested ? std::max(quitDeadline - clock.now(), kLastUnkeyAttempt)
                                   : milliseconds(kUnkeyOnCloseLimit));
  const auto left = [&] { return std::max(deadline - clock.now(), milliseconds(0)); };
  bool warned = unkeyFailing;
  if (warned) printWhileExiting(QStringLiteral("an earlier attempt failed"), left());
  for (;;) {
    const std::optional<RigResult<>> result = rigKeying.unkeyAndWait(*keyed, left());
    if (result && result->ok()) {
      if (warned)
        emit exitNotice(QStringLiteral("PTT off is confirmed: the transmitter is unkeyed."));
      return;
    }
    if (!warned) {
      printWhileExiting(result ? result->error : QStringLiteral("the rig does not answer"), left());
      warned = true;
    }
    if (left() < kUnkeyRetryInterval) break;
    clock.sleep(kUnkeyRetryInterval);
  }
  emit exitNotice(QStringLiteral("PTT off could not be confirmed: unkey the transmitter by hand."));
}

void TransmitSequencer::printWhileExiting(const QString &why, milliseconds left) {
  emit exitNotice(QStringLiteral("PTT off is not confirmed (%1); the transmitter may still be "
                                 "keyed. Trying to unkey it for up to %2 s before exiting.")
                      .arg(why)
                      .arg((left.count() + 999) / 1000));
}
