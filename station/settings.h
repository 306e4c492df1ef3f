#pragma once

// The station settings live in Qt's settings store (organisation and
// application "Tallivo"). Nothing keeps a copy: every user reads the store when
// it needs a value, so a change in the settings dialog takes effect at the next
// use.

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace settings_keys {
inline constexpr auto kCallsign = "callsign";    // top level
inline constexpr auto kMyLocator = "myLocator";  // top level: the station's own grid locator
inline constexpr auto kTransmitOffsetHz = "transmitOffsetHz";  // top level: audio Hz of tone 0
inline constexpr auto kAlertSoundForMe = "alertSoundForMe";    // top level, bool, default off
inline constexpr auto kQuickLines = "quickLines";  // top level: the lines of F1 to F8, in order
inline constexpr auto kStationsPanelShown = "stationsPanelShown";  // top level: bool, default on
inline constexpr auto kTransceiverGroup = "Transceiver";
inline constexpr auto kAudioInputDeviceId = "audioInputDeviceId";
inline constexpr auto kAudioOutputDeviceId = "audioOutputDeviceId";
inline constexpr auto kRigModel = "rigModel";
inline constexpr auto kRigPort = "rigPort";
inline constexpr auto kRigBaudRate = "rigBaudRate";
inline constexpr auto kPttMethod = "pttMethod";  // "CAT", "RTS", "DTR" or "None"
inline constexpr auto kPttPort = "pttPort";      // serial device for RTS or DTR keying
inline constexpr auto kTransmitWatchdog = "transmitWatchdogSeconds";
// Whether a line goes out with no rig to key the transmitter (a rig on VOX
// keys itself on the audio): the operator's answer, asked once; absent until then.
inline constexpr auto kSendByVox = "sendByVoxWithoutRig";
}  // namespace settings_keys

// The first device whose identifier equals `id` exactly, else `fallback`.
QAudioDevice findAudioDevice(const QList<QAudioDevice> &devices, const QByteArray &id,
                             const QAudioDevice &fallback);

// Stored device identifiers; empty when absent.
QByteArray storedAudioInputDeviceId();
QByteArray storedAudioOutputDeviceId();

// How long after keying the transmitter is unkeyed whatever the transmission
// is doing, in seconds: stored value, else the default. The longest message
// keys the transmitter for about 31 s; the shortest watchdog still lets it out.
inline constexpr int kDefaultTransmitWatchdogSeconds = 60;
inline constexpr int kMinimumTransmitWatchdogSeconds = 35;
inline constexpr int kMaximumTransmitWatchdogSeconds = 600;

// The watchdog a stored value sets.
struct TransmitWatchdog {
  int seconds = kDefaultTransmitWatchdogSeconds;
  QString problem;  ///< why the stored value was not taken, in plain words; empty when it was
};
// A stored value outside kMinimum..kMaximumTransmitWatchdogSeconds, or not a
// whole number, sets the default: a wrapped or huge interval would cut every
// message or turn the watchdog off. No value (invalid or empty) is no problem.
TransmitWatchdog transmitWatchdogFrom(const QVariant &stored);
TransmitWatchdog storedTransmitWatchdog();
int transmitWatchdogSeconds();

// What is wrong with the settings file itself (a folder in its place, a file
// that cannot be read, one that is not a settings file), in plain words;
// empty when it reads. Tallivo then starts with no settings and no rig.
QString settingsStoreProblem();

// The configured playback and capture devices among those present now, or the
// system default of that direction (a null device when there is none).
QAudioDevice configuredAudioOutput();
QAudioDevice configuredAudioInput();

// A callsign as stored: trimmed and upper-cased.
QString normalizedCallsign(const QString &typed);
// Why a normalised callsign cannot be stored, in plain words; empty when it
// can. Letters and digits, with at least one of each, and at most one "/"
// joining two such parts (a prefix or a suffix such as "/P"); an empty
// callsign (none set) is allowed.
QString callsignProblem(const QString &callsign);
// The stored callsign; empty when none is set.
QString storedCallsign();

// Whether a message for this station, arriving while the window is not
// active, also plays a short sound on the computer's own output; off unless set.
bool storedAlertSoundForMe();
// Whether the stations heard are shown below the chat; on unless hidden.
bool storedStationsPanelShown();
void storeStationsPanelShown(bool shown);

// The operator's answer to sending by VOX with no rig configured; none
// before they were asked.
std::optional<bool> storedSendByVox();
void storeSendByVox(bool send);

// Quick lines: the lines sent with F1 to F8, fields such as {MYCALL} still in
// them. None stored: a call, a reply with a report, and a goodbye.
inline constexpr int kQuickLineCount = 8;
QStringList defaultQuickLines();
// The stored lines (empty ones included, so each keeps its key), at most
// kQuickLineCount; the defaults when none are stored.
QStringList storedQuickLines();

// The station's own locator as shown ("JO22", "FN42ax"); empty when none is
// set or the stored text is not a locator.
QString storedMyLocator();
