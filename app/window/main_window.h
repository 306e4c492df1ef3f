#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/chat/own_echo.h"
#include "app/chat/traffic_log.h"
#include "app/receive/capture_sample_stream.h"
#include "app/receive/varq_decoder.h"
#include "app/receive/waterfall_levels.h"
#include "station/rig_control.h"

class AudioCapture;
class ChatBubble;
class FrequencyScale;
class LevelMeter;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QSplitter;
class QVBoxLayout;
class RigWorker;
class SpectrumAnalyzer;
class SpectrumWidget;
class TransmitAudio;
class TransmitIndicator;

// The chat window: a waterfall of the receive band, the conversation as
// bubbles, and an input bar. The window only wires widgets to the parts that
// do the work (message builder, decoder, rig control); those parts can be
// driven without it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kCaptureSampleRate = varq::kInputRate;  // Hz, the decoder's input rate
  // The spectrum strip's band: the decoder's whole search range (its wide
  // passes; the narrow one lies inside them).
  static constexpr int kWaterfallLowHz = static_cast<int>(varq::kSearchLowHz);    // Hz
  static constexpr int kWaterfallHighHz = static_cast<int>(varq::kSearchHighHz);  // Hz

  // The traffic log goes to `logPath` (the user's data folder when empty).
  explicit MainWindow(QWidget *parent = nullptr, const QString &logPath = {});
  ~MainWindow() override;

  // Caption lines of the bubbles: "14:32:05" for a sent message,
  // "14:32:05 · −14 dB · 1502 Hz" for a received one (with "· incomplete"
  // when a frame inside it was lost). Times are UTC; a day other than today
  // (UTC) is written in front.
  static QString sentCaption(const QDateTime &utc);
  static QString receivedCaption(const QDateTime &utc, std::optional<int> snrDb,
                                 std::optional<int> audioHz, bool incomplete);

  const QString &trafficLogPath() const { return trafficLog.path(); }

 public slots:
  // Appends a bubble below the newest one and keeps the newest in view.
  void addMessage(const QString &text, bool isSent, const QString &caption = {});
  // Sends the typed line (Send button, return key).
  void sendMessage();
  void openSettingsDialog();
  // A message the decoder completed: a received bubble with its details and
  // a line in the traffic log, or only the log line when it is our own
  // transmission heard back.
  void onVarqMessageDecoded(const ReceivedMessage &message);
  // Shows the folder that holds the traffic log.
  void openLogFolder();
  // Stops the transmission under way at once: the audio stops and the
  // transmitter is unkeyed (Halt button, Esc).
  void haltTransmission();
  // File > Quit and the quit signals: stops a transmission and emits
  // readyToQuit once the transmitter is confirmed unkeyed, or after
  // kUnkeyOnCloseLimit, warning meanwhile that it may still be keyed.
  void quitWhenUnkeyed();

 signals:
  // Connected to the application's quit.
  void readyToQuit();

 public:
  // Limits every bubble to 70 % of the chat view's width (at least 100 px).
  void updateBubbleWidths();
  // Moves the view to the newest bubble, now and whenever the view grows.
  void scrollToBottom();
  // Tunes the rig to a dial frequency (the Frequency menu); errors in a warning box.
  void tuneRigToFrequency(double frequencyMHz);
  // Opens the configured capture device (else the default) at 12 kHz mono
  // 16 bit, closing a running capture first. While no audio comes (no
  // device, a device that refuses or fails, a sound server that went away)
  // the capture keeps trying and a line under the waterfall says so.
  void startAudioInput();
  void stopAudioInput();
  // The capture handler: one notification's bytes into the waterfall and
  // the decoder, then a decoder poll. A byte left over from a sample cut in
  // two is kept for the next notification.
  void processCaptureBytes(QByteArrayView bytes);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  // Closing the window while the transmitter may be keyed quits through
  // quitWhenUnkeyed.
  void closeEvent(QCloseEvent *event) override;

 public:
  // How often an unconfirmed unkeying is tried again.
  static constexpr std::chrono::milliseconds kUnkeyRetryInterval{1000};
  // How long closing the window keeps trying to unkey the transmitter.
  static constexpr std::chrono::seconds kUnkeyOnCloseLimit{30};

  // The watchdog's limit for the next transmissions in place of the stored
  // one. The settings allow no limit as short as a message; a test that must
  // see the watchdog fire sets one here.
  void setTransmitWatchdogLimit(std::chrono::seconds limit) { watchdogLimit = limit; }

  // The on-air mark and Halt button, for a status area to hold.
  TransmitIndicator *transmitIndicator() const { return indicator; }

 private:
  // Where a transmission stands.
  enum class TransmitStage { Idle, Keying, Playing };
  // The transmission under way; `id` tells its queued steps from those of an
  // earlier transmission that was stopped.
  struct Transmission {
    int id = 0;
    TransmitStage stage = TransmitStage::Idle;
    RigConfig rig;
    bool keyRequested = false;  // a keying request was made
    bool keyConfirmed = false;  // the rig answered it
    bool leadOver = false;      // the fixed lead after the keying request has passed
    QList<int16_t> samples;
    QPointer<ChatBubble> bubble;
  };

  // Plays the encoded audio of one message and keys the transmitter around it.
  void transmitVarq(const QList<int16_t> &samples);
  // The steps of a transmission, each for the transmission `id`.
  void onKeyResult(int id, const RigResult<> &result);
  void onLeadOver(int id);
  void playTransmitAudio(int id);
  void endTransmission(int id);
  void onWatchdog();
  // Ends the transmission under way without completing it; the bubble says why.
  void stopTransmission(const QString &reason);
  // Stamps the end of the last transmission, for telling its echo.
  void noteTransmissionEnded();
  // Unkeying, tried again until the rig confirms it.
  void requestUnkey(const RigConfig &rig);
  void onUnkeyResult(int request, const RigResult<> &result);
  void setInputEnabled(bool enabled);
  void showNotice(const QString &title, const QString &text);
  void warnQuitWhileKeyed();
  // Closing the window: stop the playback and, during a transmission or while
  // the unkeying is not confirmed, unkey the transmitter before the window goes.
  void endTransmissionOnClose();
  void createTransmitIndicator();
  void createFrequencyMenu();
  void updateFrequencyMenu();
  QWidget *createWaterfallPanel(QWidget *parent);
  void createStatusBar();
  // Colours of the chat, input bar and typing field from the palette.
  void applyTheme();
  // Characters left and time on the air of the typed line.
  void updateInputInfo();
  // Callsign in the title and the status bar, from the store.
  void updateStationInfo();
  // Reads the rig's dial frequency and mode into the status bar.
  void readRigStatus();
  // The last conversation from the traffic log, above a separator.
  void showHistory();
  void logTraffic(const TrafficEntry &entry);
  // A warning about the traffic log; the program goes on.
  void reportLogProblem(const QString &problem);
  // Says, once for each stored value, that the stored rig model is not one
  // hamlib knows and the transmitter is therefore not keyed.
  void reportUnknownRigModel(const RigConfig &rig);
  // Says, once for each problem, why stored settings were not taken as they
  // stand (the settings file, the watchdog, the keying method).
  void reportSettingsProblems();

  QScrollArea *chatScrollArea = nullptr;
  QWidget *chatContainer = nullptr;
  QVBoxLayout *chatLayout = nullptr;
  QLineEdit *messageEdit = nullptr;
  QPushButton *sendButton = nullptr;
  VarqDecoder *decoder = nullptr;
  AudioCapture *audioCapture = nullptr;    // the capture; null while stopped
  QLabel *captureStatus = nullptr;         // what is wrong with the capture; hidden while it runs
  TransmitAudio *transmitAudio = nullptr;  // plays each transmission's audio
  SpectrumWidget *spectrum = nullptr;
  std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer;
  bool followNewest = false;
  RigWorker *rigWorker = nullptr;  // runs every rig operation, in order
  TransmitIndicator *indicator = nullptr;
  QMenu *frequencyMenu = nullptr;
  Transmission transmission;
  int lastTransmissionId = 0;
  QTimer playbackTimer;  // lead over, then end of transmission
  QTimer endTimer;
  QTimer watchdog;
  std::optional<std::chrono::seconds> watchdogLimit;  // in place of the stored limit
  // The rig whose unkeying is not confirmed yet, and the latest request for it.
  std::optional<RigConfig> unconfirmedRig;
  int lastUnkeyRequest = 0;
  bool unkeyFailing = false;  // the operator has been told the unkeying failed
  QTimer unkeyRetry;
  bool closing = false;
  bool quitRequested = false;
  bool quitWarned = false;
  QDeadlineTimer quitDeadline;
  CaptureSampleStream captureStream;  // capture bytes to whole samples
  QSplitter *splitter = nullptr;      // waterfall above, chat below; the user moves it
  LevelMeter *levelMeter = nullptr;
  FrequencyScale *frequencyScale = nullptr;
  WaterfallLevels waterfallLevels;  // floor and contrast of the waterfall
  QWidget *inputBar = nullptr;
  QLabel *inputInfoLabel = nullptr;  // characters left and time on the air
  QLabel *rigStatusLabel = nullptr;
  QLabel *callsignLabel = nullptr;
  TrafficLog trafficLog;
  QString logWriteError;     // the traffic log's failure told last; empty while it writes
  int unloggedMessages = 0;  // messages not written since it failed
  std::optional<SentTransmission> lastTransmission;  // for telling our own echo
  std::optional<double> dialHz;                      // the rig's dial frequency, when read

  // The unknown stored rig model already reported to the user.
  std::optional<QString> reportedRigModel;
  QStringList reportedSettingsProblems;
};
