#pragma once
// One transmission at a time: key the transmitter, wait for the rig to confirm
// it and for the lead to pass, play the audio, unkey a tail after its end, and
// unkey again every second until the rig confirms that too. Halt, the
// watchdog and quitting cut it short at any step, and so does an audio output
// that fails, goes away or stalls while it plays: a keyed transmitter with no
// audio going to it is a dead carrier on the air. The rig's keying, the audio
// output and the clock are the three parts below, so the rules run the same
// against a real rig and sound card and against stand-ins in a test.

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/transmit/transmit_schedule.h"
#include "station/rig_control.h"

// The rig's keying. Results come back later, on the sequencer's thread.
class TransmitKeying {
 public:
  using Done = std::function<void(const RigResult<> &)>;
  virtual ~TransmitKeying() = default;
  virtual void key(const RigConfig &rig, Done done) = 0;
  virtual void unkey(const RigConfig &rig, Done done) = 0;
  // Unkeys and waits for the answer up to `limit`; nothing when none came in time.
  virtual std::optional<RigResult<>> unkeyAndWait(const RigConfig &rig,
                                                  std::chrono::milliseconds limit) = 0;
};

// The audio output that feeds the radio.
class TransmitOutput {
 public:
  // How the playback under way is going.
  struct Progress {
    enum class Fault { None, Failed, Gone };
    std::chrono::milliseconds played{0};  ///< audio handed to the device so far
    Fault fault = Fault::None;
    QString detail;  ///< Failed: what went wrong; Gone: the device's name
  };
  virtual ~TransmitOutput() = default;
  // Why the output cannot play a transmission now; empty when it can.
  virtual QString problem() const = 0;
  // Starts playing `samples` (48 kHz mono) and returns at once; returns why
  // it could not, empty when it started.
  virtual QString play(const QList<int16_t> &samples) = 0;
  // Stops the playback, and returns once no more audio goes out.
  virtual void stop() = 0;
  // Where the playback started by the latest play() stands.
  virtual Progress progress() const = 0;
};

// The sequencer's time: one-shot timers by role, a monotonic clock and a
// blocking pause (used only while the program exits).
class TransmitClock {
 public:
  enum class Timer { Lead, End, Watchdog, WatchdogAnswer, UnkeyRetry, QuitLimit, OutputCheck };
  using Fired = std::function<void(Timer)>;
  virtual ~TransmitClock() = default;
  // `fired` is called for each timer that runs out.
  virtual void setFired(Fired fired) = 0;
  // Starts `timer` anew to run out `after` from now.
  virtual void start(Timer timer, std::chrono::milliseconds after) = 0;
  virtual void stop(Timer timer) = 0;
  virtual std::chrono::milliseconds now() const = 0;
  virtual void sleep(std::chrono::milliseconds pause) = 0;
};

// How a transmission ended, for its bubble.
struct TransmitOutcome {
  enum class Kind { Sent, Halted, NotSent };
  Kind kind = Kind::Sent;
  QString reason;      ///< what the bubble says; empty when sent
  int framesSent = 0;  ///< whole frames that had played when it ended
  int frames = 0;      ///< frames of the message
};

class TransmitSequencer : public QObject {
  Q_OBJECT

 public:
  // How often an unconfirmed unkeying is tried again.
  static constexpr std::chrono::milliseconds kUnkeyRetryInterval{1000};
  // How long quitting keeps trying to unkey the transmitter.
  static constexpr std::chrono::seconds kUnkeyOnCloseLimit{30};
  // After a quit that already waited, the last try before exiting gets this.
  static constexpr std::chrono::milliseconds kLastUnkeyAttempt{2000};
  // How often the playing output is looked at: a failed or vanished output
  // unkeys the transmitter within this.
  static constexpr std::chrono::milliseconds kOutputCheckInterval{100};
  // Audio that has not moved on for this long, short of its end, has stalled.
  // Far longer than a stream takes to start on a loaded machine, short
  // against the dead carrier a stalled message would otherwise leave keyed.
  static constexpr std::chrono::milliseconds kOutputStallLimit{2000};

  // The parts must outlive the sequencer.
  TransmitSequencer(TransmitKeying &keying, TransmitOutput &output, TransmitClock &clock,
                    QObject *parent = nullptr);

  // Starts sending `samples`, keying `rig` when it keys by request, with a
  // watchdog of `watchdogSeconds`. Nothing happens while a transmission runs.
  void send(const QList<int16_t> &samples, const RigConfig &rig, int watchdogSeconds);
  // Stops the transmission under way at once (Halt button, Esc).
  void halt();
  // Stops a transmission and emits readyToQuit once the transmitter is
  // confirmed unkeyed, or after kUnkeyOnCloseLimit, warning meanwhile that it
  // may still be keyed.
  void quitWhenUnkeyed();
  // The program exits: stops the playback and, while the transmitter may be
  // keyed, unkeys it and waits for the rig's answer (retrying every second up
  // to the quit's limit), telling standard error through exitNotice.
  void unkeyBeforeExit();
  // A second quit signal: stops the playback and, while the transmitter may
  // be keyed, makes one attempt to unkey it of at most kLastUnkeyAttempt,
  // telling standard error how it went. The program exits after it.
  void unkeyOnceBeforeExit();

  bool transmitting() const { return stage != Stage::Idle; }
  // Whether closing the window must wait: the transmitter may be keyed and
  // the quit's limit has not run out.
  bool holdsClose() const;

 signals:
  // The keying request went out; the audio has not started.
  void keyingStarted();
  // On the air, `msLeft` until the transmission ends.
  void onAir(int msLeft);
  // The transmission is over (the unkeying may still be unconfirmed).
  void finished(const TransmitOutcome &outcome);
  // The transmitter is off: confirmed, or never keyed.
  void unkeyed();
  // The rig has not confirmed the unkeying; tried again every second.
  void unkeyUnconfirmed(const QString &why);
  // Whether a new transmission may be typed and sent.
  void inputAllowed(bool allowed);
  // A notice for the operator, who must not miss it.
  void notice(const QString &text);
  // A line for standard error while the program exits.
  void exitNotice(const QString &text);
  void readyToQuit();

 private:
  enum class Stage { Idle, Keying, Playing };

  void onTimer(TransmitClock::Timer timer);
  void onKeyResult(int id, const RigResult<> &result);
  void onLeadOver();
  void play();
  // Halts the transmission when its audio output failed, went away or stalled.
  void checkOutput();
  void haltForOutput(const QString &why);
  void complete();
  void onWatchdog();
  // The rig has not answered the watchdog's unkeying in time.
  void onWatchdogUnanswered();
  // Ends the transmission under way without completing it.
  void stop(TransmitOutcome::Kind kind, const QString &reason);
  void requestUnkey(const RigConfig &rig);
  void onUnkeyResult(int request, const RigResult<> &result);
  void allowInput(bool allowed);
  void warnQuitWhileKeyed();
  int framesPlayed() const;
  void printWhileExiting(const QString &why, std::chrono::milliseconds deadline);
  // Stops every timer and the playback for good; the rig that may still be keyed.
  std::optional<RigConfig> stopForExit();

  TransmitKeying &rigKeying;
  TransmitOutput &output;
  TransmitClock &clock;

  // The transmission under way; `id` tells its answers from those of an
  // earlier transmission that was stopped.
  int id = 0;
  Stage stage = Stage::Idle;
  RigConfig rig;
  QList<int16_t> samples;
  TransmitSchedule schedule;
  int watchdogSeconds = 0;
  bool keyRequested = false;  // a keying request may have reached the rig
  bool keyConfirmed = false;  // the rig answered it
  bool leadOver = false;
  std::optional<std::chrono::milliseconds> playStart;  // when the audio started
  std::chrono::milliseconds audioPlayed{0};            // as the output last reported it
  std::chrono::milliseconds audioMovedAt{0};           // when that last grew

  // The rig whose unkeying is not confirmed yet, and the latest request for it.
  std::optional<RigConfig> unconfirmedRig;
  int lastUnkeyRequest = 0;
  bool unkeyFailing = false;  // the operator has been told the unkeying failed
  // The watchdog acted; what it says waits for the rig's answer to its unkeying.
  bool watchdogNoticeDue = false;
  bool exiting = false;
  bool quitRequested = false;
  bool quitWarned = false;
  std::chrono::milliseconds quitDeadline{0};
};
