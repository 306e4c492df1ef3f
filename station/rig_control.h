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

// The model number a stored "rigModel" value names, when it is one of
// rigModels(). Anything else (text, 0, a number out of range, a model hamlib
// does not have) must never reach hamlib: a second rig_init of model 0 ends
// the process.
std::optional<int> knownRigModel(const QVariant &stored);

// The rig part of the station settings, or the same parameters taken from the
// settings dialog's current entries.
struct RigConfig {
  bool valid = false;  ///< a known model is stored and the port is not empty
  int model = 0;       ///< hamlib rig model number (0 when absent or not a known model)
  QString port;        ///< device path or "host:port", trimmed
  QString baudRate;    ///< "Default" or a number such as "9600"
  /// A "rigModel" is stored but names no known model; it reads as none chosen.
  bool modelUnknown = false;
  QString storedModel;  ///< the stored "rigModel" text, as found
};

// Reads the rig settings from the store ("Transceiver" group).
RigConfig loadRigConfig();

// Result of a connection test.
struct RigStatus {
  bool ok = false;
  QString text;  ///< frequency and mode on success, the error text otherwise
};

// Closes and releases an open hamlib handle.
struct OpenRigCloser {
  void operator()(s_rig *rig) const;
};
using OpenRig = std::unique_ptr<s_rig, OpenRigCloser>;

// Opens a connection. Returns null and sets `error` on failure; nothing is
// left behind then. A model that is not one of rigModels() fails without
// reaching hamlib.
OpenRig openRig(int model, const QString &port, const QString &baudRate, QString &error);

// Each returns an error text, empty on success.
QString setRigFrequency(int model, const QString &port, const QString &baudRate,
                        double frequencyHz);
QString setRigPtt(int model, const QString &port, const QString &baudRate, bool on);

RigStatus queryRig(int model, const QString &port, const QString &baudRate);

// Dial frequencies of the Frequency menu, one per HF band from 160 m to 10 m.
inline constexpr std::array<double, 9> kDialFrequenciesMHz{1.838,  3.575,  7.090,  10.140, 14.090,
                                                           18.100, 21.090, 24.920, 28.090};

// Menu text of a dial frequency: "7.090 MHz".
QString dialFrequencyText(double frequencyMHz);
