#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>

#include "app/chat/own_echo.h"
#include "app/chat/traffic_log.h"
#include "app/receive/varq_decoder.h"
#include "app/window/typed_lines.h"
#include "app/window/window_services.h"

class ChatBubble;
class InputBar;
class QCloseEvent;
class QLabel;
class QResizeEvent;
class QScrollArea;
class QSplitter;
class QVBoxLayout;
class QtTransmitClock;
class ReceiverPanel;
class RigWorker;
class StationControls;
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
  // Appends a bubble below the newest one and keeps the newest in view.
  void addMessage(const QString &text, bool isSent, const QString &caption = {});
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
  // Limits every bubble to 70 % of the chat view's width (at least 100 px).
  void updateBubbleWidths();
  // Moves the view to the newest bubble, now and whenever the view grows.
  void scrollToBottom();

  // The on-air mark and Halt button, for a status area to hold.
  TransmitIndicator *transmitIndicator() const { return indicator; }
  // The waterfall, the capture and the decoder's feed.
  ReceiverPanel *receiver() const { return receiverPanel; }
  // The Frequency menu, rig status and callsign.
  StationControls *station() const { return stationControls; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  // Closing the window while the transmitter may be keyed quits through
  // quitWhenUnkeyed.
  void closeEvent(QCloseEvent *event) override;

 private:
  void createMenus();
  // The sequencer's reports into the indicator, the input bar and the bubble.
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
  // Colours of the chat, input bar and typing field from the palette.
  void applyTheme();
  // The last conversation from the traffic log, above a separator.
  void showHistory();
  void logTraffic(const TrafficEntry &entry);
  // One warning per session about the traffic log; the program goes on.
  void reportLogProblem(const QString &problem);

  QScrollArea *chatScrollArea = nullptr;
  QWidget *chatContainer = nullptr;
  QVBoxLayout *chatLayout = nullptr;
  bool followNewest = false;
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
  LineQueue queuedLines;               // entered while on the air, oldest first
  QPointer<ChatBubble> sendingBubble;  // the transmission's bubble, told how it ended
  std::unique_ptr<TrafficLog> trafficLog;
  bool logProblemReported = false;
  std::optional<SentTransmission> lastTransmission;  // for telling our own echo
};
