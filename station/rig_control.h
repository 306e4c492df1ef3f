#pragma once

// Rig control through hamlib. Every operation is self-contained: it creates a
// handle, opens the connection, does one thing, closes and releases the handle.
// No handle outlives an operation. The operations block (a missing rig can take
// seconds to give up), so the program runs them on the rig worker
// (rig_worker.h), never on the GUI thread.

#include <QString>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct s_rig;

// One entry of the rig-model list offered by the settings dialog.
struct RigModelEntry {
  int model = 0;  ///< hamlib rig model number
  QString label;  ///< "<manufacturer> <model name>" as hamlib's capability record gives them
};

// Turns hamlib's diagnostics on standard error off for the whole process.
// Called once at start-up, before anything reaches hamlib.
void silenceRigDiagnostics();

// Every rig model hamlib knows, sorted by label with locale-aware comparison.
// Built on the first call and kept, read-only, until the process ends.
const std::vector<RigModelEntry> &rigModels();

// The model number that means "no rig control at all": the transmitter is
// keyed by its VOX and the program never talks to the rig. It is hamlib's own
// "no rig" number, which no backend registers.
inline constexpr int kNoRigModel = 0;
// Its entry, first in the model list.
inline constexpr auto kNoRigLabel = "None (no rig control, VOX)";

// How the transmitter is keyed. CAT leaves it to the rig's backend (a command
// over its control link); RTS and DTR raise that line of a serial port; None
// sends no keying request at all (the rig's VOX keys on the audio).
enum class PttMethod { Cat, Rts, Dtr, None };

// The settings texts of the methods, in the order the settings dialog offers them.
inline constexpr std::array<const char *, 4> kPttMethodNames{"CAT", "RTS", "DTR", "None"};
QString pttMethodName(PttMethod method);
// The method a settings text names; CAT for anything else.
PttMethod pttMethodFromName(const QString &name);
// The method a settings text names exactly ("rts" is none of them).
std::optional<PttMethod> knownPttMethod(const QString &name);

// The model number a stored "rigModel" value names, when it is one of
// rigModels(), None (0) included. Anything else (text, a number out of
// range, a model hamlib does not have) reads as no model chosen and must never
// reach hamlib: a second rig_init of model 0 ends the process.
std::optional<int> knownRigModel(const QVariant &stored);

// The rig part of the station settings, or the same parameters taken from the
// settings dialog's current entries.
struct RigConfig {
  bool valid = false;  ///< a known model is stored and the port is not empty
  int model = 0;       ///< hamlib rig model number (0 when absent or not a known model)
  QString port;        ///< device path or "host:port", trimmed
  QString baudRate;    ///< "Default" or a number such as "9600"
  PttMethod pttMethod = PttMethod::Cat;
  QString pttPort;           ///< serial device for RTS or DTR keying; empty: the rig's own port
  bool modelStored = false;  ///< a known "rigModel" (None included) is in the store

  // Whether the program talks to the rig at all (Frequency menu, connection test).
  bool controlsRig() const { return valid && model != kNoRigModel; }
  // Whether a transmission sends keying requests.
  bool keysByRequest() const { return controlsRig() && pttMethod != PttMethod::None; }
  // The model None was chosen: the operator keys by VOX.
  bool noRigControl() const { return modelStored && model == kNoRigModel; }
  /// A "rigModel" is stored but names no known model; it reads as none chosen.
  bool modelUnknown = false;
  QString storedModel;  ///< the stored "rigModel" text, as found
  /// A "pttMethod" is stored but names no method; it reads as none stored (CAT).
  bool pttMethodUnknown = false;
  QString storedPttMethod;  ///< the stored "pttMethod" text, when it names no method
};

// Why the stored keying method was not taken, in plain words; empty when it was.
QString unknownPttMethodProblem(const RigConfig &rig);

// Reads the rig settings from the store ("Transceiver" group).
RigConfig loadRigConfig();
// A rig keyed through its control link (CAT), as entered by hand.
RigConfig catRigConfig(int model, const QString &port, const QString &baudRate);

// The outcome of every rig operation: what the rig answered, or why the
// operation failed, in words the operator can act on. `Value` is what the
// operation reads from the rig; std::monostate for one that only sets something.
template <typename Value = std::monostate>
struct RigResult {
  QString error;            ///< empty on success
  bool reachedRig = false;  ///< on failure: the request may have been carried out all the same
  Value value{};            ///< what the rig answered; only meaningful on success

  bool ok() const { return error.isEmpty(); }
};

// What a query reads from the rig.
struct RigReading {
  double frequencyHz = 0;  ///< the dial frequency
  QString text;            ///< frequency and mode as the window shows them
  QString warning;         ///< what the operator should change (a mode unfit for Varq), or empty
};

// hamlib's limits for one exchange with the rig: a read that gets no answer
// is given up after kRigTimeoutMs and tried kRigRetries more times, instead
// of hamlib's own defaults (20 s for a silent network peer). A rig answers in
// well under 100 ms; an operation that makes several exchanges (opening an
// Icom rig makes about seven) gives up after that many timeouts.
inline constexpr int kRigTimeoutMs = 500;
inline constexpr int kRigRetries = 1;

// Closes and releases an open hamlib handle.
struct OpenRigCloser {
  void operator()(s_rig *rig) const;
};
using OpenRig = std::unique_ptr<s_rig, OpenRigCloser>;

// Opens a connection; on failure nothing is left behind. A model that is not
// one of rigModels(), or None, fails without reaching hamlib.
RigResult<OpenRig> openRig(const RigConfig &rig);
RigResult<OpenRig> openRig(int model, const QString &port, const QString &baudRate);

// Applies the port, speed, keying method and time limits of `rig` to a
// handle that is not open yet, through hamlib's configuration.
void configureRig(s_rig *handle, const RigConfig &rig);

RigResult<> setRigFrequency(int model, const QString &port, const QString &baudRate,
                            double frequencyHz);
RigResult<> setRigPtt(int model, const QString &port, const QString &baudRate, bool on);
RigResult<> setRigPtt(const RigConfig &rig, bool on);
// Tunes the dial and puts the rig in its data sideband mode (PKTUSB) where it
// has one, else USB.
RigResult<> tuneRig(const RigConfig &rig, double frequencyHz);

RigResult<RigReading> queryRig(const RigConfig &rig);
RigResult<RigReading> queryRig(int model, const QString &port, const QString &baudRate);

// Dial frequencies of the Frequency menu, one per HF band from 160 m to 10 m.
inline constexpr std::array<double, 9> kDialFrequenciesMHz{1.838,  3.575,  7.090,  10.140, 14.090,
                                                           18.100, 21.090, 24.920, 28.090};

// Menu text of a dial frequency: "7.090 MHz".
QString dialFrequencyText(double frequencyMHz);
