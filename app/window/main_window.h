#pragma once

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/window/quick_lines.h"
#include "app/window/typed_lines.h"
#include "app/window/window_services.h"

class AlertSound;
class ChatPanel;
class Conversation;
class InputBar;
class QLabel;
class QCloseEvent;
class QSplitter;
class QuickLinesBar;
class QtTransmitClock;
class ReceiverPanel;
class RigWorker;
class SetupBanner;
class StationControls;
class StationsPanel;
class TransmitIndicator;
class TransmitKeying;
class TransmitOutput;
class TransmitSequencer;

// The chat window: a waterfall of the receive band, the conversation as
// bubbles, and an input bar. The window only wires widgets to the parts that
// do the work (message builder, transmit sequencer, receiver, station); those
// parts can be driven without it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // px: room for the waterfall, a conversation and the status bar's parts whole.
  static constexpr int kDefaultWidth = 560;
  static constexpr int kDefaultHeight = 720;
  static constexpr int kMinimumHeight = 480;

  // Takes over `services`: the rig worker, audio output and decoder become
  // the window's children.
  explicit MainWindow(WindowServices services, QWidget *parent = nullptr);
  ~MainWindow() override;

  // What was sent and heard: the bubbles, the traffic log, the history.
  Conversation *conversation() const { return chat; }

 public slots:
  // Sends the typed line (Send button, return key), or queues it while a
  // transmission is under way or others wait.
  void sendMessage();
  void openSettingsDialog();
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
  // Our transmit offset (audio Hz of tone 0), kept inside the band every
  // receiver searches, stored and shown; the next transmission goes there.
  void setTransmitOffset(int hz);
  // Moves the transmit offset to the quietest place of the last minute.
  void findClearSpot();
  // Sends the quick line of F`index + 1`, its fields filled in now; a line
  // that cannot go out says why over the input bar instead.
  void sendQuickLine(int index);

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
  // The stations heard below the chat, and the sound of a message for this station.
  StationsPanel *stationsHeard() const { return stationsPanel; }
  AlertSound *alertSound() const { return forMeSound; }
  // Urgency hints raised for messages for this station (the desktop shows
  // them, if at all, in ways a test cannot read).
  int forMeAlertsRaised() const { return forMeAlerts; }
  // Puts "THEIRCALL DE MYCALL " into the input, ready to type on.
  void replyTo(const QString &callsign);
  // Where the next transmission goes: audio Hz of tone 0, as stored.
  int transmitOffsetHz() const;
  // The station the operator selected, for the quick lines' {CALL} and
  // {SNR}: the stations panel's selection, or what `source` gives once one
  // is set (a test); none while none is selected.
  std::optional<SelectedStation> selectedStation() const;
  void setSelectedStationSource(std::function<std::optional<SelectedStation>()> source) {
    selectedStationSource = std::move(source);
  }

 protected:
  void changeEvent(QEvent *event) override;
  // Closing the window while the transmitter may be keyed quits through
  // quitWhenUnkeyed.
  void closeEvent(QCloseEvent *event) override;

 private:
  // `logPath`: the traffic log, shown by its menu item.
  void createMenus(const QString &logPath);
  // The sequencer's reports into the indicator, the input bar and the chat.
  void connectTransmitSequencer();
  // Checks, then sends or queues one line (typed or a quick line); false
  // when it could not go out (the operator has been told why).
  bool submitLine(const QString &line);
  // The row of quick-line buttons and F1 to F8.
  void setupQuickLines();
  // Shows, logs and hands one line to the sequencer; false when it could
  // not go out (the operator has been told why).
  bool transmitLine(const QString &line);
  // The transmitter is confirmed off: the oldest queued line goes out.
  void sendQueuedLine();
  void showQueueStatus();
  void showNotice(const QString &title, const QString &text);
  // A minimum size at which the status bar's parts stay whole in every state.
  void fitMinimumSize();
  // Colours of the chat, input bar and typing field from the palette.
  void applyTheme();
  // A warning about the traffic log; the program goes on.
  void reportLogProblem(const QString &problem);
  // The stations heard, its View menu item, and replies, the log and the
  // alert it and the chat lead to (main_window_stations.cpp).
  void createStationsPanel();
  void replyToMessage(int row);
  void showInLog(const QString &logLine);
  // A message for this station arrived: the urgency hint and, if asked for, a sound.
  void alertForMe();
  // The own locator as stored now: the stations' distance and bearing follow it.
  void readMyLocator();
  // The line over the input bar while no callsign is set.
  void setupFirstStart();
  // Whether a line may go out now: a callsign is set and the transmitter
  // will be keyed, by the rig or by VOX as the operator answered once. When
  // not, the operator has been told why (and asked for what is missing).
  bool readyToSend();
  void askForCallsign();
  // Asks whether to send by VOX with no rig configured: true for Yes.
  bool askSendByVox();
  // The offset's status-bar part, its menu and the waterfall's Shift-click.
  void setupTransmitOffset();
  void showTransmitOffset(int hz);
  // px: the offset's part at its widest, with its gap from the part before it.
  int offsetStatusWidth() const;

  ChatPanel *chatPanel = nullptr;  // the conversation's view and its find bar
  QSplitter *splitter = nullptr;   // waterfall above, chat below; the user moves it
  InputBar *inputBar = nullptr;    // the typing field and Send
  RigWorker *rigWorker = nullptr;  // runs every rig operation, in order
  VarqDecoder *decoder = nullptr;
  ReceiverPanel *receiverPanel = nullptr;
  StationControls *stationControls = nullptr;
  TransmitIndicator *indicator = nullptr;
  QLabel *offsetLabel = nullptr;  // "TX 1500 Hz"
  SetupBanner *setupBanner = nullptr;
  QuickLinesBar *quickLinesBar = nullptr;
  std::function<std::optional<SelectedStation>()> selectedStationSource;
  // The sequencer's parts, then the sequencer, which goes first.
  std::unique_ptr<TransmitKeying> keying;
  std::unique_ptr<TransmitOutput> output;
  std::unique_ptr<QtTransmitClock> transmitClock;
  std::unique_ptr<TransmitSequencer> sequencer;
  std::optional<std::chrono::seconds> watchdogLimit;  // in place of the stored limit
  LineQueue queuedLines;                              // entered while on the air, oldest first
  Conversation *chat = nullptr;                       // the chat's bubbles and the traffic log
  StationsPanel *stationsPanel = nullptr;             // below the chat
  AlertSound *forMeSound = nullptr;
  int forMeAlerts = 0;
};
