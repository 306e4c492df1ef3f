#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "app/chat/own_echo.h"
#include "app/chat/traffic_log.h"
#include "app/receive/varq_decoder.h"
#include "app/window/typed_lines.h"
#include "app/window/window_services.h"

class ChatModel;
class ChatPanel;
class InputBar;
class QCloseEvent;
class QLabel;
class QSplitter;
class QtTransmitClock;
class ReceiverPanel;
class RigWorker;
class StationControls;
class TransmitIndicator;
class TransmitKeying;
class TransmitOutput;
struct TransmitOutcome;
class TransmitSequencer;

// The chat window: a waterfall of the receive band, the conversation as
// bubbles, and an input bar. The window only wires widgets to the parts that
// do the work (message builder, transmit sequencer, receiver, station); those
// parts can be driven without it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // px: room for the waterfall, a conversation and the status bar's parts whole.
  static constexpr int kDefaultWidth = 480;
  static constexpr int kDefaultHeight = 720;
  static constexpr int kMinimumHeight = 480;

  // Takes over `services`: the rig worker, audio output and decoder become
  // the window's children.
  explicit MainWindow(WindowServices services, QWidget *parent = nullptr);
  ~MainWindow() override;

  // Caption lines of the bubbles: "14:32:05" for a sent message,
  // "14:32:05 · −14 dB · 1502 Hz" for a received one (with "· start lost"
  // when its first frames were lost, "· incomplete" when a frame inside it
  // was). Times are UTC; a day other than today
  // (UTC) is written in front.
  static QString sentCaption(const QDateTime &utc);
  static QString receivedCaption(const QDateTime &utc, std::optional<int> snrDb,
                                 std::optional<int> audioHz, bool incomplete,
                                 bool startLost = false);

  const QString &trafficLogPath() const { return trafficLog->path(); }

 public slots:
  // Adds a message to the chat: at the bottom, or above this session's
  // messages that began more than a frame after `start` (UTC; invalid when
  // unknown). A sent message brings the view down to the newest; a received
  // one does so only while the view is at the bottom. Returns its id in the
  // chat model.
  quint64 addMessage(const QString &text, bool isSent, const QString &caption = {},
                     const QDateTime &start = {});
  // Sends the typed line (Send button, return key), or queues it while a
  // transmission is under way or others wait.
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
  // TransmitSequencer::kUnkeyOnCloseLimit, warning meanwhile that it may
  // still be keyed.
  void quitWhenUnkeyed();
  // A second quit signal: one bounded attempt to unkey before the program exits.
  void unkeyOnceBeforeExit();

 signals:
  // Connected to the application's quit.
  void readyToQuit();

 public:
  // The watchdog's limit for the next transmissions in place of the stored
  // one. The settings allow no limit as short as a message; a test that must
  // see the watchdog fire sets one here.
  void setTransmitWatchdogLimit(std::chrono::seconds limit) { watchdogLimit = limit; }

  // The on-air mark and Halt button, for a status area to hold.
  TransmitIndicator *transmitIndicator() const { return indicator; }
  // The waterfall, the capture and the decoder's feed.
  ReceiverPanel *receiver() const { return receiverPanel; }
  // The Frequency menu, rig status and callsign.
  StationControls *station() const { return stationControls; }

 protected:
  void changeEvent(QEvent *event) override;
  // Closing the window while the transmitter may be keyed quits through
  // quitWhenUnkeyed.
  void closeEvent(QCloseEvent *event) override;

 private:
  void createMenus();
  // The sequencer's reports into the indicator, the input bar and the chat.
  void connectTransmitSequencer();
  // Shows, logs and hands one line to the sequencer; false when it could
  // not go out (the operator has been told why).
  bool transmitLine(const QString &line);
  // The transmitter is confirmed off: the oldest queued line goes out.
  void sendQueuedLine();
  void showQueueStatus();
  // Stamps the end of the last transmission, for telling its echo.
  void noteTransmissionEnded();
  void showNotice(const QString &title, const QString &text);
  // A minimum size at which the status bar's parts stay whole in every state.
  void fitMinimumSize();
  // Colours of the chat, input bar and typing field from the palette.
  void applyTheme();
  // The last conversation from the traffic log, above a separator.
  void showHistory();
  void logTraffic(const TrafficEntry &entry);
  // The second log line of a sent message that did not wholly go out, with
  // how it ended.
  void logSendOutcome(const TransmitOutcome &outcome);
  // A warning about the traffic log; the program goes on.
  void reportLogProblem(const QString &problem);

  ChatPanel *chatPanel = nullptr;  // the conversation and its find bar
  ChatModel *chatModel = nullptr;
  QSplitter *splitter = nullptr;   // waterfall above, chat below; the user moves it
  InputBar *inputBar = nullptr;    // the typing field and Send
  RigWorker *rigWorker = nullptr;  // runs every rig operation, in order
  VarqDecoder *decoder = nullptr;
  ReceiverPanel *receiverPanel = nullptr;
  StationControls *stationControls = nullptr;
  TransmitIndicator *indicator = nullptr;
  // The sequencer's parts, then the sequencer, which goes first.
  std::unique_ptr<TransmitKeying> keying;
  std::unique_ptr<TransmitOutput> output;
  std::unique_ptr<QtTransmitClock> transmitClock;
  std::unique_ptr<TransmitSequencer> sequencer;
  std::optional<std::chrono::seconds> watchdogLimit;  // in place of the stored limit
  LineQueue queuedLines;                              // entered while on the air, oldest first
  quint64 sendingMessage = 0;  // the transmission's message in the chat, told how it ended
  std::unique_ptr<TrafficLog> trafficLog;
  QString logWriteError;     // the traffic log's failure told last; empty while it writes
  int unloggedMessages = 0;  // messages not written since it failed
  std::optional<SentTransmission> lastTransmission;  // for telling our own echo
  std::optional<TrafficEntry> lastSentEntry;         // the log line of the newest sent message
};
