#pragma once
// The conversation's bookkeeping: what was sent and heard becomes bubbles in
// the chat model and lines in the traffic log, our own transmission heard
// back only a log line, and the last conversation is shown again at start-up.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chat/own_echo.h"
#include "app/chat/traffic_log.h"

class ChatModel;
struct HeardMessage;
struct ReceivedMessage;
struct TransmitOutcome;

class Conversation : public QObject {
  Q_OBJECT

 public:
  // The rig's dial frequency for a log line, when known.
  using DialSource = std::function<std::optional<double>()>;

  // Takes over `log`; `model` must outlive it.
  Conversation(std::unique_ptr<TrafficLog> log, ChatModel &model, DialSource dialHz,
               QObject *parent = nullptr);
  ~Conversation() override;

  // Caption lines of the bubbles: "14:32:05" for a sent message,
  // "14:32:05 · −14 dB · 1502 Hz" for a received one (with "· start lost"
  // when its first frames were lost, "· incomplete" when a frame inside it
  // was). Times are UTC; a day other than today (UTC) is written in front.
  static QString sentCaption(const QDateTime &utc);
  static QString receivedCaption(const QDateTime &utc, std::optional<int> snrDb,
                                 std::optional<int> audioHz, bool incomplete,
                                 bool startLost = false);

  const QString &trafficLogPath() const { return trafficLog->path(); }

  // The last conversation from the traffic log, above a separator.
  void showHistory();
  // Adds a message to the chat: at the bottom, or above this session's
  // messages that began more than a frame after `start` (UTC; invalid when
  // unknown). Returns its id in the chat model.
  quint64 addMessage(const QString &text, bool isSent, const QString &caption = {},
                     const QDateTime &start = {});
  // A message about to be transmitted, as it goes out (`text` normalised, at
  // `audioHz`): its bubble and its log line, and the transmission remembered
  // for telling its echo.
  void messageSent(const QString &text, int audioHz);
  // How the transmission of the last sent message ended: one that did not
  // wholly go out is marked in its bubble and gets a second log line.
  void transmissionFinished(const TransmitOutcome &outcome);
  // A message the decoder completed: a received bubble with its details and
  // a line in the traffic log, or only the log line when it is our own
  // transmission heard back.
  void messageDecoded(const ReceivedMessage &message);

 signals:
  // A message of this station was added: the operator looks for it at the bottom.
  void sentMessageAdded();
  // A warning about the traffic log, in plain words; the program goes on.
  void logProblem(const QString &problem);
  // A received message of this session or of the history shown, as the
  // stations heard take it.
  void stationHeard(const HeardMessage &message);
  // A message of this session that names this station's callsign was added.
  void messageForMe(quint64 id);

 private:
  void logTraffic(const TrafficEntry &entry);
  // The stations heard's view of a received message; whether it is for this station.
  HeardMessage heardMessage(const TrafficEntry &entry, const std::vector<std::string> &callsigns,
                            const std::string &locator) const;
  // The second log line of a sent message that did not wholly go out, with
  // how it ended.
  void logSendOutcome(const TransmitOutcome &outcome);

  std::unique_ptr<TrafficLog> trafficLog;
  ChatModel &chatModel;
  DialSource dialHz;
  quint64 sendingMessage = 0;  // the transmission's message in the chat, told how it ended
  QString logWriteError;       // the traffic log's failure told last; empty while it writes
  int unloggedMessages = 0;    // messages not written since it failed
  std::optional<SentTransmission> lastTransmission;  // for telling our own echo
  std::optional<TrafficEntry> lastSentEntry;         // the log line of the newest sent message
};
