// The transmit sequencer's rules among stand-ins for the rig's keying, the
// audio output and the clock: every case is a script of what the rig answers
// and what the operator does, at given milliseconds, and the whole log of
// what the sequencer did and reported, in order, with its times.

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/transmit/transmit_sequencer.h"

namespace {

using std::chrono::milliseconds;
using Timer = TransmitClock::Timer;

constexpr qsizetype kFrameSamples = 59 * 1536;  // 1888 ms at 48 kHz

// Collects one line per event, each starting with the time in milliseconds. It holds a reference
// to the clock's time, not a copy, so a line added after the clock has moved carries the new time,
// and the clock must outlive the log.
class Log {
 public:
  explicit Log(const milliseconds &now) : now(now) {}
  void add(const std::string &what) { lines.push_back(std::to_string(now.count()) + " " + what); }
  std::vector<std::string> lines;

 private:
  const milliseconds &now;
};

// Timers that run out only when the test moves the time on.
class ManualClock : public TransmitClock {
 public:
  void setFired(Fired fired) override { onFired = std::move(fired); }
  // Starting a timer that already runs replaces its deadline, since the map holds one entry per
  // timer. It also gets a new order number and so queues behind others due at the same
  // millisecond.
  void start(Timer timer, milliseconds after) override {
    deadlines[timer] = {current + after, ++started};
  }
  void stop(Timer timer) override { deadlines.erase(timer); }
  milliseconds now() const override { return current; }
  // Moves the time without firing anything; a timer that comes due during the pause waits for the
  // next runUntil. The retries while the window goes pass their second this way, as from 1100 to
  // 2100.
  void sleep(milliseconds pause) override { current += pause; }

  // Fires every timer due up to `until`, earliest first, at its own time.
  void runUntil(milliseconds until) {
    // Each pass searches the map anew, because the handler just fired may have started or stopped
    // timers, some of them due before `until`. Of two due at the same millisecond the one started
    // first wins, as the pair compares the due time before the order number.
    for (;;) {
      auto next = deadlines.end();
      for (auto it = deadlines.begin(); it != deadlines.end(); ++it)
        if (it->second.first <= until && (next == deadlines.end() || it->second < next->second))
          next = it;
      if (next == deadlines.end()) break;
      const Timer timer = next->first;
      // A deadline can already be past when a sleep or a blocking unkey has moved the time on.
      // Such a timer fires at the present time; the clock never goes back.
      current = std::max(current, next->second.first);
      // The entry goes before the handler runs, because the handler may start the same timer
      // again, and erasing afterwards would drop the new deadline. The erase also makes `next`
      // invalid, which is why the timer was copied first.
      deadlines.erase(next);
      onFired(timer);
    }
    // With no timer left to fire, the time still moves on to `until`, so the act that follows is
    // logged at its scripted millisecond.
    current = std::max(current, until);
  }

  // Public because the log reads it by reference and the scripted rig moves it on during a
  // blocking call.
  milliseconds current{0};

 private:
  std::map<Timer, std::pair<milliseconds, int>> deadlines;  // due, order started
  int started = 0;
  Fired onFired;
};

// A rig whose answers the script gives; unkeyAndWait answers from a list.
class ScriptedKeying : public TransmitKeying {
 public:
  // One answer to a blocking unkey: how long it takes and what it brings. An empty result means
  // the rig stayed silent for that time, which must be reported as unconfirmed and not as success.
  struct WaitAnswer {
    milliseconds takes;
    std::optional<RigResult<>> result;
  };

  ScriptedKeying(Log &log, ManualClock &clock) : log(log), clock(clock) {}
  // Only queues the callback, so the request stays open until a KeyAnswer step takes it. A script
  // can act in between: one case halts at 50 and has the confirmation arrive at 100, where it must
  // start nothing.
  void key(const RigConfig &, Done done) override {
    log.add("key");
    keys.push_back(std::move(done));
  }
  void unkey(const RigConfig &, Done done) override {
    log.add("unkey");
    unkeys.push_back(std::move(done));
  }
  // The logged limit shows how much waiting time the sequencer has left. With the window going at
  // 1000 the first limit is 30000 ms; an answer at 1100 and a second's pause leave 28900 ms at
  // 2100.
  std::optional<RigResult<>> unkeyAndWait(const RigConfig &, milliseconds limit) override {
    log.add("unkey and wait " + std::to_string(limit.count()) + " ms");
    // With no answers left the rig is silent at once and no time passes. A case in which the limit
    // is to be waited out needs an empty result with its duration, such as 2000 ms.
    if (waitAnswers.empty()) return std::nullopt;
    const WaitAnswer answer = waitAnswers.front();
    waitAnswers.pop_front();
    // The time moves before the return, so what the sequencer logs next carries the time of the
    // answer. No timer fires meanwhile, just as none could while a real call blocks the thread.
    clock.current += answer.takes;
    return answer.result;
  }

  // A keying and an unkeying request can be open together, hence two queues. Two unkeyings can be
  // open as well: with requests at 2238 and 3000, the answer at 3050 goes to the first and must be
  // ignored, and the one at 3060 confirms.
  std::deque<Done> keys, unkeys;  // unanswered, oldest first
  std::deque<WaitAnswer> waitAnswers;

 private:
  Log &log;
  ManualClock &clock;
};

// Plays in real time from play() on, unless the script makes it fail, go
// away or stall.
class LoggedOutput : public TransmitOutput {
 public:
  LoggedOutput(Log &log, const ManualClock &clock) : log(log), clock(clock) {}
  QString problem() const override { return refusal; }
  QString play(const QList<int16_t> &samples) override {
    // A refusal returns before anything is logged or started, so such a case has no "play" line.
    // An empty return value means the audio has started.
    if (!refusal.isEmpty()) return refusal;
    log.add("play");
    startedAt = clock.now();
    // 48 samples make a millisecond at 48 kHz, so a frame of 90 624 samples lasts 1888 ms.
    length = milliseconds(samples.size() / 48);
    // A new start clears an earlier stall or fault, so a step that brings one about has to come
    // after "play" to have any effect.
    stalledAt.reset();
    fault = {};
    return {};
  }
  // Only logs: the position goes on with the clock, so a stop shows in the log and nowhere else.
  void stop() override { log.add("stop audio"); }
  // The position is the time since play(), capped at the audio's length, so one frame stays at
  // 1888 ms throughout the tail. A stall fixes the end of that span at the moment it began; a
  // fault is passed along and leaves the position as it is.
  Progress progress() const override {
    const milliseconds until = stalledAt.value_or(clock.now());
    return {std::min(length, until - startedAt), fault.fault, fault.detail};
  }
  // Holds the position from now on. Stalled at 3000 after a start at 150 it stays at 2850; the
  // look at 3050 is the first to see that value, and the halt follows 2 s later, at 5050.
  void stall() { stalledAt = clock.now(); }

  QString refusal;
  Progress fault;

 private:
  Log &log;
  const ManualClock &clock;
  milliseconds startedAt{0};
  milliseconds length{0};
  std::optional<milliseconds> stalledAt;
};

RigResult<> ok() { return {}; }
// By default the request may have reached the rig, so after a failed keying the transmitter could
// be keyed and an unkeying must follow. With `reachedRig` false the expected log goes straight to
// "off" without an "unkey".
RigResult<> failure(const char *error, bool reachedRig = true) {
  RigResult<> result;
  result.error = QString::fromLatin1(error);
  result.reachedRig = reachedRig;
  return result;
}

// Keyed asks the rig for PTT over CAT. Vox sets no PTT method: the audio alone keys the
// transmitter, so those logs have no "key" or "unkey" line and the audio starts without a lead.
enum class Rig { Keyed, Vox };

// The acts are calls to the sequencer, answers from the rig and faults of the output. A fault adds
// no line by itself; it shows once the sequencer next looks at the output's progress.
enum class Act {
  Send,         // frames of audio in `frames`
  KeyAnswer,    // the oldest unanswered keying request gets `answer`
  UnkeyAnswer,  // the oldest unanswered unkeying request gets `answer`
  Halt,
  Quit,
  Exit,          // the window goes: unkeyBeforeExit
  LastTry,       // a second quit signal: unkeyOnceBeforeExit
  AskClose,      // logs whether closing the window would wait
  Nothing,       // only lets the time run
  OutputFails,   // the audio output reports an error
  OutputGone,    // the audio output's device went away
  OutputStalls,  // the audio output stops moving on
};

// One act at its time. Steps have to be listed in time order, because the clock does not go back;
// several may share a millisecond and then run as listed. `answer` is read for KeyAnswer and
// UnkeyAnswer alone.
struct Step {
  int atMs;
  Act act;
  RigResult<> answer = {};
};

// A script and the complete log it must produce. `waitAnswers` serves the blocking unkeys in
// order. The last two members have defaults, so a case that sets only `outputRefusal` writes {}
// for `waitAnswers` before it.
struct Case {
  const char *name;
  Rig rig;
  int frames;
  int watchdogSeconds;
  std::vector<Step> steps;
  std::vector<std::string> expected;
  std::deque<ScriptedKeying::WaitAnswer> waitAnswers = {};
  const char *outputRefusal = "";
};

std::string kindText(TransmitOutcome::Kind kind) {
  switch (kind) {
    case TransmitOutcome::Kind::Sent:
      return "sent";
    case TransmitOutcome::Kind::Halted:
      return "halted";
    case TransmitOutcome::Kind::NotSent:
      return "not sent";
  }
  return {};
}

// The sequencer among the stand-ins, everything it does in one log.
struct Station {
  // Connects the sequencer's signals to the log. The lambdas are connected without a receiver
  // object, so they run inside the call that emits, and the order of the lines is the order in
  // which the sequencer acted.
  explicit Station(const Case &c) : log(clock.current), keying(log, clock), output(log, clock) {
    // A copy, because unkeyAndWait takes answers off the front while the table of cases is const.
    keying.waitAnswers = c.waitAnswers;
    output.refusal = QString::fromLatin1(c.outputRefusal);
    rig.valid = true;
    rig.model = 2;
    rig.modelStored = true;
    rig.pttMethod = c.rig == Rig::Keyed ? PttMethod::Cat : PttMethod::None;
    auto text = [](const QString &s) { return s.toStdString(); };
    QObject::connect(&sequencer, &TransmitSequencer::keyingStarted, [this] { log.add("keying"); });
    QObject::connect(&sequencer, &TransmitSequencer::onAir,
                     [this](int ms) { log.add("on air " + std::to_string(ms)); });
    // Gives lines such as "halted 1/3: reason", the frames sent out of all frames; without a
    // reason the line ends after the numbers, as in "sent 1/1".
    QObject::connect(&sequencer, &TransmitSequencer::finished, [this](const TransmitOutcome &o) {
      std::string line =
          kindText(o.kind) + " " + std::to_string(o.framesSent) + "/" + std::to_string(o.frames);
      if (!o.reason.isEmpty()) line += ": " + o.reason.toStdString();
      log.add(line);
    });
    QObject::connect(&sequencer, &TransmitSequencer::unkeyed, [this] { log.add("off"); });
    QObject::connect(&sequencer, &TransmitSequencer::unkeyUnconfirmed,
                     [this, text](const QString &why) { log.add("unconfirmed: " + text(why)); });
    QObject::connect(&sequencer, &TransmitSequencer::inputAllowed,
                     [this](bool on) { log.add(on ? "input on" : "input off"); });
    QObject::connect(&sequencer, &TransmitSequencer::notice,
                     [this, text](const QString &s) { log.add("notice: " + text(s)); });
    // A prefix of its own lets a case tell a message from the blocking exit paths from a notice
    // meant for the window.
    QObject::connect(&sequencer, &TransmitSequencer::exitNotice,
                     [this, text](const QString &s) { log.add("stderr: " + text(s)); });
    QObject::connect(&sequencer, &TransmitSequencer::readyToQuit,
                     [this] { log.add("ready to quit"); });
  }

  // Time stands still after the last step, so a timer due later never fires. Many cases therefore
  // end with a Nothing step, such as one at 5000 or 9000, to show that nothing more happens until
  // then.
  void run(const Case &c) {
    for (const Step &step : c.steps) {
      // Timers due at the very millisecond of a step fire before its act. In the case that quits
      // at 2500 and exits at 32500, the 30 s limit first gives "ready to quit", and only then does
      // the exit begin.
      clock.runUntil(milliseconds(step.atMs));
      switch (step.act) {
        case Act::Send:
          sequencer.send(QList<int16_t>(c.frames * kFrameSamples), rig, c.watchdogSeconds);
          break;
        case Act::KeyAnswer:
          answer(keying.keys, step.answer);
          break;
        case Act::UnkeyAnswer:
          answer(keying.unkeys, step.answer);
          break;
        case Act::Halt:
          // A halt counts whole frames: at 2138 the audio has run for 1988 ms, more than one frame
          // of 1888, so 1 of 3. In the tail, at 2100, the whole frame is out, yet the outcome is
          // still "halted", with 1/1.
          sequencer.halt();
          break;
        case Act::Quit:
          // Returns while the unkeying is still open. "ready to quit" follows at the confirmation
          // or 30 s after the quit, whichever comes first, and at once when nothing is being sent.
          sequencer.quitWhenUnkeyed();
          break;
        case Act::Exit:
          // Goes through the blocking unkey and tries again after a pause of a second, for up to
          // 30 s in all. After a quit that has already waited its 30 s, the limit is 2 s.
          sequencer.unkeyBeforeExit();
          break;
        case Act::LastTry:
          // Makes a single attempt of at most 2 s, with no retry, even when a quit is still
          // waiting. With VOX there is nothing to unkey, so it only stops the audio.
          sequencer.unkeyOnceBeforeExit();
          break;
        case Act::AskClose:
          log.add(sequencer.holdsClose() ? "close waits" : "close goes");
          break;
        case Act::Nothing:
          break;
        case Act::OutputFails:
          // progress() passes on the fault and its detail but works out the position itself, so
          // the empty first member is not used. A fault set at 4000 is noticed at the next look,
          // at 4050.
          output.fault = {{}, TransmitOutput::Progress::Fault::Failed, "the device stopped"};
          break;
        case Act::OutputGone:
          output.fault = {{}, TransmitOutput::Progress::Fault::Gone, "TestSink"};
          break;
        case Act::OutputStalls:
          output.stall();
          break;
      }
    }
  }

  // Hands the result to the oldest open request, so a script answers requests in the order they
  // were made, even when a newer one has replaced the first.
  static void answer(std::deque<TransmitKeying::Done> &pending, const RigResult<> &result) {
    // A script with more answers than requests fails here instead of reading the front of an empty
    // queue. ASSERT returns from the function, which is why this is a void function.
    ASSERT_FALSE(pending.empty()) << "no request to answer";
    // The callback is copied and taken off the queue before it is called, because the call may
    // lead the sequencer to make a new request, which would join the same queue.
    const TransmitKeying::Done done = pending.front();
    pending.pop_front();
    done(result);
  }

  ManualClock clock;
  Log log;
  ScriptedKeying keying;
  LoggedOutput output;
  TransmitSequencer sequencer{keying, output, clock};
  RigConfig rig;
};

// These strings must stay above kCases, which is built from them at start-up, partly through
// c_str(): objects in one source file are initialised from top to bottom.
const std::string kRefused = "Connection failed: nothing answers at 127.0.0.1:4532";
const std::string kCouldNotUnkey = "notice: The transmitter could not be unkeyed: " + kRefused +
                                   "\nTallivo keeps trying; unkey it by hand if you can.";
const std::string kPartly = "Halted: only part of the message went out";
// The same `why` also ends the reason in the "halted" line, after "Halted: ". The notice belongs
// to faults of the output; a halt by the operator has none.
std::string outputNotice(const std::string &why) {
  return "notice: The transmission was stopped: " + why +
         ", so no more audio went to the radio. Tallivo is unkeying the transmitter; check the "
         "audio output in Settings.";
}

// The times follow from a few figures. Audio starts 150 ms after keying, or at the confirmation if
// that comes later; a frame lasts 1888 ms and the tail 200. One frame keyed at 0 thus ends at 150
// + 1888 + 200 = 2238, or at 2488 when confirmed at 400. By VOX there is no lead, and it ends at
// 2088. The output is looked at every 100 ms from the start of playback. A failed unkeying is
// repeated a second after the failure. The watchdog counts from the keying, so 3 s means 3000 and
// not 3150.
const Case kCases[] = {
    {"audio waits for the lead after a quick confirmation",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {20, Act::KeyAnswer, ok()}, {2300, Act::UnkeyAnswer, ok()}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "2300 off"}},
    {"audio waits for a confirmation that comes after the lead",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {400, Act::KeyAnswer, ok()}, {2600, Act::UnkeyAnswer, ok()}},
     {"0 input off", "0 keying", "0 key", "400 play", "400 on air 2088", "2488 unkey",
      "2488 input on", "2488 sent 1/1", "2600 off"}},
    {"keying by VOX plays at once and sends no request",
     Rig::Vox,
     1,
     120,
     {{0, Act::Send}, {5000, Act::Nothing}},
     {"0 input off", "0 play", "0 on air 2088", "2088 off", "2088 input on", "2088 sent 1/1"}},
    {"a keying the rig refused is not taken back and nothing plays",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {30, Act::KeyAnswer, failure("PTT on failed: Invalid parameter", false)},
      {5000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "30 stop audio", "30 off", "30 input on",
      "30 not sent 0/1: Not sent: PTT on failed: Invalid parameter"}},
    {"a keying that may have reached the rig is taken back",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {30, Act::KeyAnswer, failure("Connection failed: no answer from 127.0.0.1:4532")},
      {60, Act::UnkeyAnswer, ok()},
      {5000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "30 stop audio", "30 unkey", "30 input on",
      "30 not sent 0/1: Not sent: Connection failed: no answer from 127.0.0.1:4532", "60 off"}},
    {"an output that cannot play stops before any audio",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {20, Act::KeyAnswer, ok()}, {200, Act::UnkeyAnswer, ok()}},
     {"0 input off", "0 keying", "0 key", "150 stop audio", "150 unkey", "150 input on",
      "150 not sent 0/1: Not sent: there is no audio output device", "200 off"},
     {},
     "there is no audio output device"},
    {"halt while keying, and the late confirmation starts nothing",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {50, Act::Halt},
      {100, Act::KeyAnswer, ok()},
      {120, Act::UnkeyAnswer, ok()},
      {5000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "50 stop audio", "50 unkey", "50 input on",
      "50 not sent 0/1: Not sent: halted before the audio started", "120 off"}},
    {"halt while playing, after one of three frames",
     Rig::Keyed,
     3,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2138, Act::Halt},
      {2200, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "2138 stop audio",
      "2138 unkey", "2138 input on", "2138 halted 1/3: " + kPartly, "2200 off"}},
    {"halt in the tail",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2100, Act::Halt},
      {2150, Act::UnkeyAnswer, ok()},
      {5000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2100 stop audio",
      "2100 unkey", "2100 input on", "2100 halted 1/1: " + kPartly, "2150 off"}},
    {"halt by VOX unkeys nothing",
     Rig::Vox,
     1,
     120,
     {{0, Act::Send}, {500, Act::Halt}, {5000, Act::Nothing}},
     {"0 input off", "0 play", "0 on air 2088", "500 stop audio", "500 off", "500 input on",
      "500 halted 0/1: " + kPartly}},
    {"the watchdog stops a long transmission",
     Rig::Keyed,
     3,
     3,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {3100, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "3000 stop audio",
      "3000 unkey", "3000 input on", "3000 halted 1/3: Stopped by the transmit watchdog after 3 s",
      "3100 off",
      "3100 notice: The transmitter was still keyed 3 s after keying: Tallivo unkeyed it."}},
    {"the watchdog unkeys again when the unkeying went unanswered; only the latest answer counts",
     Rig::Keyed,
     1,
     3,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {3050, Act::UnkeyAnswer, ok()},
      {3060, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "3000 unkey", "3060 off",
      "3060 notice: The transmitter was still keyed 3 s after keying: Tallivo unkeyed it."}},
    // The watchdog says it unkeyed the transmitter only once the rig said so.
    {"the watchdog's unkeying refused says it is still keyed",
     Rig::Keyed,
     3,
     3,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {3100, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {4200, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "3000 stop audio",
      "3000 unkey", "3000 input on", "3000 halted 1/3: Stopped by the transmit watchdog after 3 s",
      "3100 unconfirmed: " + kRefused, "3100 input off",
      "3100 notice: The transmitter was still keyed 3 s after keying and could not be unkeyed: " +
          kRefused + "\nTallivo keeps trying; unkey it by hand if you can.",
      "4100 unkey", "4200 off", "4200 notice: PTT off is confirmed: the transmitter is unkeyed.",
      "4200 input on"}},
    {"the watchdog's unkeying unanswered says it is not confirmed, then that it is",
     Rig::Keyed,
     3,
     3,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {9000, Act::UnkeyAnswer, ok()},
      {12000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "3000 stop audio",
      "3000 unkey", "3000 input on", "3000 halted 1/3: Stopped by the transmit watchdog after 3 s",
      "4000 unconfirmed: the rig has not answered", "4000 input off",
      "4000 notice: The transmitter was still keyed 3 s after keying. Tallivo is unkeying it, but "
      "the rig has not confirmed PTT off yet; unkey it by hand if you can.",
      "9000 off", "9000 notice: PTT off is confirmed: the transmitter is unkeyed.",
      "9000 input on"}},
    {"a failed unkeying is told once and tried every second until confirmed",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2300, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {3400, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {4500, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "2300 unconfirmed: " + kRefused, "2300 input off",
      "2300 " + kCouldNotUnkey, "3300 unkey", "3400 unconfirmed: " + kRefused, "4400 unkey",
      "4500 off", "4500 notice: PTT off is confirmed: the transmitter is unkeyed.",
      "4500 input on"}},
    {"quitting while idle is at once",
     Rig::Keyed,
     1,
     120,
     {{0, Act::AskClose}, {0, Act::Quit}},
     {"0 close goes", "0 ready to quit"}},
    {"quitting during a transmission waits for the unkeying",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {1000, Act::AskClose},
      {1000, Act::Quit},
      {1100, Act::UnkeyAnswer, ok()}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "1000 close waits",
      "1000 stop audio", "1000 unkey", "1000 input on",
      "1000 halted 0/1: Halted: Tallivo was quit during the transmission", "1100 off",
      "1100 ready to quit"}},
    {"quitting while the unkeying fails warns and gives up after 30 s",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2300, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {2500, Act::Quit},
      {2600, Act::AskClose},
      {32600, Act::AskClose}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "2300 unconfirmed: " + kRefused, "2300 input off",
      "2300 " + kCouldNotUnkey,
      "2500 notice: PTT off is not confirmed: the transmitter may still be keyed. Tallivo keeps "
      "trying to unkey it for up to 30 s before it exits.",
      "2600 close waits", "3300 unkey", "32500 ready to quit", "32600 close goes"}},
    {"the window going while keyed unkeys and waits for the answer",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {20, Act::KeyAnswer, ok()}, {1000, Act::Exit}, {5000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "1000 stop audio",
      "1000 unkey and wait 30000 ms"},
     {{milliseconds(40), ok()}}},
    {"the window going retries every second and says so",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {20, Act::KeyAnswer, ok()}, {1000, Act::Exit}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "1000 stop audio",
      "1000 unkey and wait 30000 ms",
      "1100 stderr: PTT off is not confirmed (" + kRefused +
          "); the transmitter may still be keyed. Trying to unkey it for up to 30 s before "
          "exiting.",
      "2100 unkey and wait 28900 ms", "3200 unkey and wait 27800 ms",
      "3300 stderr: PTT off is confirmed: the transmitter is unkeyed."},
     {{milliseconds(100), failure(kRefused.c_str())},
      {milliseconds(100), failure(kRefused.c_str())},
      {milliseconds(100), ok()}}},
    {"the window going after a quit that waited makes one short last try",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2300, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {2500, Act::Quit},
      {32500, Act::Exit}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "2300 unconfirmed: " + kRefused, "2300 input off",
      "2300 " + kCouldNotUnkey,
      "2500 notice: PTT off is not confirmed: the transmitter may still be keyed. Tallivo keeps "
      "trying to unkey it for up to 30 s before it exits.",
      "3300 unkey", "32500 ready to quit", "32500 stop audio",
      "32500 stderr: PTT off is not confirmed (an earlier attempt failed); the transmitter may "
      "still be keyed. Trying to unkey it for up to 2 s before exiting.",
      "32500 unkey and wait 2000 ms",
      "34500 stderr: PTT off could not be confirmed: unkey the transmitter by hand."},
     {{milliseconds(2000), std::nullopt}}},
    {"a second signal makes one attempt to unkey, and says how it went",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send}, {20, Act::KeyAnswer, ok()}, {1000, Act::LastTry}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "1000 stop audio",
      "1000 stderr: A second signal: one last attempt to unkey the transmitter before exiting.",
      "1000 unkey and wait 2000 ms",
      "1030 stderr: PTT off is confirmed: the transmitter is unkeyed."},
     {{milliseconds(30), ok()}}},
    {"a second signal waits no longer than its one attempt",
     Rig::Keyed,
     1,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {2300, Act::UnkeyAnswer, failure(kRefused.c_str())},
      {2500, Act::Quit},
      {2600, Act::LastTry}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 2088", "2238 unkey",
      "2238 input on", "2238 sent 1/1", "2300 unconfirmed: " + kRefused, "2300 input off",
      "2300 " + kCouldNotUnkey,
      "2500 notice: PTT off is not confirmed: the transmitter may still be keyed. Tallivo keeps "
      "trying to unkey it for up to 30 s before it exits.",
      "2600 stop audio",
      "2600 stderr: A second signal: one last attempt to unkey the transmitter before exiting.",
      "2600 unkey and wait 2000 ms",
      "4600 stderr: PTT off could not be confirmed (the rig does not answer): unkey the "
      "transmitter by hand."},
     {{milliseconds(2000), std::nullopt}}},
    // A lost output halts at the next look at it (every 100 ms).
    {"an output error halts and unkeys at once",
     Rig::Keyed,
     3,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {4000, Act::OutputFails},
      {4150, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "4050 stop audio",
      "4050 unkey", "4050 input on",
      "4050 halted 2/3: Halted: the audio output failed (the device stopped)",
      "4050 " + outputNotice("the audio output failed (the device stopped)"), "4150 off"}},
    {"an output device that went away halts and unkeys at once",
     Rig::Keyed,
     3,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {1000, Act::OutputGone},
      {1150, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "1050 stop audio",
      "1050 unkey", "1050 input on",
      "1050 halted 0/3: Halted: the audio output \"TestSink\" went away",
      "1050 " + outputNotice("the audio output \"TestSink\" went away"), "1150 off"}},
    {"a stalled output halts after 2 s without progress",
     Rig::Keyed,
     3,
     120,
     {{0, Act::Send},
      {20, Act::KeyAnswer, ok()},
      {3000, Act::OutputStalls},
      {5100, Act::UnkeyAnswer, ok()},
      {9000, Act::Nothing}},
     {"0 input off", "0 keying", "0 key", "150 play", "150 on air 5864", "5050 stop audio",
      "5050 unkey", "5050 input on",
      "5050 halted 2/3: Halted: the audio output stopped playing for 2 s",
      "5050 " + outputNotice("the audio output stopped playing for 2 s"), "5100 off"}},
    // All of the audio handed over, the output stops moving on: that is its end.
    {"an output that has played everything is not stalled in the tail",
     Rig::Vox,
     1,
     120,
     {{0, Act::Send}, {5000, Act::Nothing}},
     {"0 input off", "0 play", "0 on air 2088", "2088 off", "2088 input on", "2088 sent 1/1"}},
    {"an output fault while keying by VOX halts with nothing to unkey",
     Rig::Vox,
     2,
     120,
     {{0, Act::Send}, {550, Act::OutputGone}, {5000, Act::Nothing}},
     {"0 input off", "0 play", "0 on air 3976", "600 stop audio", "600 off", "600 input on",
      "600 halted 0/2: Halted: the audio output \"TestSink\" went away",
      "600 " + outputNotice("the audio output \"TestSink\" went away")}},
    {"a second signal while nothing is keyed only ends",
     Rig::Vox,
     1,
     120,
     {{0, Act::Send}, {500, Act::LastTry}},
     {"0 input off", "0 play", "0 on air 2088", "500 stop audio"}},
};

// GoogleTest finds this through argument-dependent lookup and shows the name where it prints the
// parameter; otherwise it would print the bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class TransmitSequencerRules : public testing::TestWithParam<Case> {};

TEST_P(TransmitSequencerRules, FollowTheTimeline) {
  const Case &c = GetParam();
  // Each case gets a new station, so no open request, running timer or log line carries over from
  // another.
  Station station(c);
  station.run(c);
  // The whole log is compared, so an event that is extra, missing, out of order or a millisecond
  // off fails the case. A change to a delay or to the wording of a message has to be carried into
  // the expected lines.
  EXPECT_EQ(station.log.lines, c.expected);
}

// GoogleTest takes only letters, digits and underscores here and does not accept the same name
// twice, so two cases must differ in more than spaces or punctuation. "halt in the tail" becomes
// halt_in_the_tail.
std::string caseName(const testing::TestParamInfo<Case> &info) {
  std::string name;
  // The cast is needed because isalnum is undefined for a negative value, which a plain char can
  // hold.
  for (const char *p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sequencer, TransmitSequencerRules, testing::ValuesIn(kCases), caseName);

}  // namespace
