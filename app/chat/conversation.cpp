/*
 * Turns a message sent or decoded into a TrafficEntry, which is written to the log and also gives
 * the bubble its log line. messageSent leaves behind the bubble's id, a copy of the entry and the
 * transmission's start; transmissionFinished uses them to record how it ended, so it has to follow
 * messageSent, and messageDecoded checks what it hears against that transmission. Log writes all
 * go through logTraffic, which counts failures and keeps warnings from repeating. showHistory
 * builds bubbles from logged entries and belongs before the session's first message, because its
 * separator is appended after them.
 */
#include "app/chat/conversation.h"

#include <QDir>
#include <QStringList>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/chat/chat_model.h"
#include "app/receive/varq_decoder.h"
#include "app/stations/coded_stations.h"
#include "app/stations/station_calls.h"
#include "app/stations/station_table.h"
#include "app/transmit/transmit_sequencer.h"
#include "station/settings.h"

namespace {

const QString kCaptionSeparator = QStringLiteral(" · ");

// "Today" is judged when the caption is made and the text is then fixed: a bubble captioned at
// 23:59:50 UTC keeps its bare time after midnight.
QString timeText(const QDateTime &utc) {
  const QDateTime t = utc.toUTC();
  const QString time = t.toString(QStringLiteral("HH:mm:ss"));
  if (t.date() == QDateTime::currentDateTimeUtc().date()) return time;
  return t.toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

// "−14 dB" with a true minus sign, "+3 dB", "0 dB".
QString snrText(int db) {
  const QString magnitude = QString::number(std::abs(db));
  if (db < 0) return QStringLiteral("\u2212%1 dB").arg(magnitude);
  if (db > 0) return QStringLiteral("+%1 dB").arg(magnitude);
  return QStringLiteral("0 dB");
}

// "1 line", "3 lines".
QString countText(int count, const QString &one, const QString &many) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QDateTime toDateTime(std::chrono::system_clock::time_point t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// What the bubble of a sent message from the log says beside it; empty when
// it all went out.
QString sendOutcomeText(const TrafficEntry &entry) {
  // Received and echo entries get no outcome text, whatever their outcome field holds.
  if (entry.direction != TrafficEntry::Direction::Sent) return {};
  // The fallback serves both cases below: a halt without a reason after 3 of 8 frames reads "Not
  // sent (3 of 8 frames)".
  const QString reason = entry.reason.isEmpty() ? QObject::tr("Not sent") : entry.reason;
  switch (entry.outcome) {
    case TrafficEntry::Outcome::Halted:
      return QObject::tr("%1 (%2 of %3 frames)")
          .arg(reason)
          .arg(entry.framesSent)
          .arg(entry.framesTotal);
    case TrafficEntry::Outcome::NotSent:
      return reason;
    case TrafficEntry::Outcome::Sent:
      break;
  }
  return {};
}

}  // namespace

// Inside the initialiser the moved dialHz is the parameter, which hides the member of the same
// name. Neither the log pointer nor the dial source is checked before use, so both must be set.
Conversation::Conversation(std::unique_ptr<TrafficLog> log, ChatModel &model, DialSource dialHz,
                           QObject *parent)
    : QObject(parent), trafficLog(std::move(log)), chatModel(model), dialHz(std::move(dialHz)) {}

Conversation::~Conversation() = default;

QString Conversation::sentCaption(const QDateTime &utc) { return timeText(utc); }

QString Conversation::receivedCaption(const QDateTime &utc, std::optional<int> snrDb,
                                      std::optional<int> audioHz, bool incomplete, bool startLost) {
  QStringList parts{timeText(utc)};
  // Collecting the parts in a list and joining them last means an absent value leaves no doubled
  // separator.
  if (snrDb) parts.append(snrText(*snrDb));
  if (audioHz) parts.append(QStringLiteral("%1 Hz").arg(*audioHz));
  if (startLost) parts.append(tr("start lost"));
  if (incomplete) parts.append(tr("incomplete"));
  return parts.join(kCaptionSeparator);
}

// Writes nothing to the log and leaves the bubble's logLine unset, which keeps "Show in the log"
// disabled in ChatView's menu. It does not set sendingMessage either, so transmissionFinished
// cannot mark this bubble.
quint64 Conversation::addMessage(const QString &text, bool isSent, const QString &caption,
                                 const QDateTime &start) {
  ChatMessage message;
  message.text = text;
  message.sent = isSent;
  message.caption = caption;
  message.start = start;
  const quint64 id = chatModel.append(std::move(message));
  if (isSent) emit sentMessageAdded();
  return id;
}

void Conversation::messageSent(const QString &text, int audioHz) {
  // One reading of the clock serves the log entry, the caption and the echo check, so the three
  // agree on the second.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  TrafficEntry entry;
  entry.utc = now;
  entry.direction = TrafficEntry::Direction::Sent;
  entry.dialHz = dialHz();
  entry.audioHz = audioHz;
  entry.text = text;
  ChatMessage bubble;
  bubble.text = text;
  bubble.sent = true;
  bubble.caption = sentCaption(now);
  bubble.logLine = entry.toLine();
  sendingMessage = chatModel.append(std::move(bubble));
  emit sentMessageAdded();
  logTraffic(entry);
  lastSentEntry = entry;
  // The end stays invalid while the transmission runs; transmissionFinished recognises by this
  // that it still has to be stamped.
  lastTransmission = SentTransmission{text, now, {}};
}

void Conversation::transmissionFinished(const TransmitOutcome &outcome) {
  if (outcome.kind != TransmitOutcome::Kind::Sent) {
    if (sendingMessage) chatModel.markNotSent(sendingMessage, outcome.reason);
    logSendOutcome(outcome);
  }
  // Cleared after a complete transmission too, so a later outcome cannot mark this bubble. 0
  // stands for no bubble.
  sendingMessage = 0;
  // Stamps the end of the transmission, for telling its echo.
  if (lastTransmission && !lastTransmission->end.isValid())
    lastTransmission->end = QDateTime::currentDateTimeUtc();
}

void Conversation::messageDecoded(const ReceivedMessage &message) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  TrafficEntry entry;
  entry.utc = message.utcStart ? toDateTime(*message.utcStart) : now;
  entry.direction = TrafficEntry::Direction::Received;
  entry.dialHz = dialHz();
  // lround goes to the nearest whole number, halves away from zero: 1502.4 Hz becomes 1502, and
  // −14.5 dB becomes −15.
  entry.audioHz = static_cast<int>(std::lround(message.frequencyHz));
  entry.snrDb = static_cast<int>(std::lround(message.snrDb));
  entry.incomplete = message.incomplete;
  entry.startLost = message.startLost;
  entry.text =
      QString::fromLatin1(message.text.data(), static_cast<qsizetype>(message.text.size()));

  // Unlike entry.utc, this stays invalid when the start is unknown, so the echo check and the
  // bubble's start are not given the time of decoding as if it were the start.
  const QDateTime heard = message.utcStart ? entry.utc : QDateTime();
  if (lastTransmission && isOwnEcho(*lastTransmission, entry.text, heard, now)) {
    // The Echo direction is what makes showHistory pass over this entry later. Returning here also
    // keeps our own signal from being reported through stationHeard or messageForMe.
    entry.direction = TrafficEntry::Direction::Echo;
    logTraffic(entry);
    return;
  }
  const HeardMessage station = heardMessage(entry, message.callsigns, message.locator);
  ChatMessage bubble;
  bubble.text = entry.text;
  bubble.caption =
      receivedCaption(entry.utc, entry.snrDb, entry.audioHz, entry.incomplete, entry.startLost);
  bubble.start = heard;
  bubble.forMe = station.forMe;
  bubble.logLine = entry.toLine();
  const quint64 id = chatModel.append(std::move(bubble));
  logTraffic(entry);
  // The signals come after the append and the log write, so a slot that looks up the id finds the
  // bubble already in the model.
  emit stationHeard(station);
  if (station.forMe) emit messageForMe(id);
}

// The callsigns and locator are passed in because their source differs: the decoder supplies them
// for a live message, while showHistory derives them from the logged text.
HeardMessage Conversation::heardMessage(const TrafficEntry &entry,
                                        const std::vector<std::string> &callsigns,
                                        const std::string &locator) const {
  QStringList calls;
  for (const std::string &call : callsigns) calls.append(QString::fromStdString(call));
  HeardMessage heard;
  heard.utc = entry.utc;
  heard.sender = senderOf(entry.text.split(u' ', Qt::SkipEmptyParts), calls);
  heard.snrDb = entry.snrDb;
  heard.audioHz = entry.audioHz;
  heard.locator = QString::fromStdString(locator);
  heard.logLine = entry.toLine();
  const QString myCall = storedCallsign();
  // Without a stored callsign nothing counts as addressed to us. History is judged by the callsign
  // stored when it is shown, not the one used when the message was heard.
  heard.forMe = !myCall.isEmpty() && mentionsCallsign(entry.text, myCall);
  return heard;
}

// Three appends failing with the same error give one warning and a count of 3; the next success
// reports "3 messages" and resets both fields.
void Conversation::logTraffic(const TrafficEntry &entry) {
  const QString error = trafficLog->append(entry);
  const QString path = QDir::toNativeSeparators(trafficLog->path());
  if (error.isEmpty()) {
    if (unloggedMessages == 0) return;
    emit logProblem(tr("Messages are written to the traffic log %1 again. %2 before this one "
                       "could not be written to it.")
                        .arg(path, countText(unloggedMessages, tr("message"), tr("messages"))));
    unloggedMessages = 0;
    // Forgetting the error lets the same failure be told again if it returns after a recovery.
    logWriteError.clear();
    return;
  }
  ++unloggedMessages;
  // The same failure again is not told again; a new kind of failure is.
  if (error == logWriteError) return;
  // Only the failure told last is remembered, so errors A, B, A in a row give three warnings.
  logWriteError = error;
  emit logProblem(tr("Messages cannot be written to the traffic log %1: %2\n"
                     "Tallivo goes on without it and tells you when writing works again.")
                      .arg(path, error));
}

void Conversation::logSendOutcome(const TransmitOutcome &outcome) {
  if (!lastSentEntry) return;
  // Taking the entry out leaves lastSentEntry empty, so one sent message gets at most one outcome
  // line. The copy keeps the original time, text and frequencies.
  TrafficEntry entry = *std::exchange(lastSentEntry, std::nullopt);
  entry.reason = outcome.reason;
  if (outcome.kind == TransmitOutcome::Kind::Halted) {
    entry.outcome = TrafficEntry::Outcome::Halted;
    entry.framesTotal = outcome.frames;
    entry.framesSent = outcome.framesSent;
  } else {
    // transmissionFinished lets no Sent outcome through, so whatever is not Halted counts as not
    // sent; the frame counts are left untouched.
    entry.outcome = TrafficEntry::Outcome::NotSent;
  }
  logTraffic(entry);
}

void Conversation::showHistory() {
  const TrafficHistory history = trafficLog->readLast(TrafficLog::kHistoryLimit);
  if (!history.error.isEmpty()) {
    // A read error does not end the function: entries that were still returned are shown below.
    emit logProblem(tr("The traffic log %1 cannot be read: %2")
                        .arg(QDir::toNativeSeparators(trafficLog->path()), history.error));
  } else if (history.unreadableLines > 0) {
    emit logProblem(tr("%1 at the end of the traffic log %2 could not be read and %3 skipped.")
                        .arg(countText(history.unreadableLines, tr("line"), tr("lines")),
                             QDir::toNativeSeparators(trafficLog->path()),
                             history.unreadableLines == 1 ? tr("was") : tr("were")));
  }
  // Set only once a bubble is added, so an empty log, or one holding nothing but echoes, gets no
  // separator.
  bool shown = false;
  for (const TrafficEntry &entry : history.entries) {
    if (entry.direction == TrafficEntry::Direction::Echo) continue;
    ChatMessage message;
    message.text = entry.text;
    message.sent = entry.direction == TrafficEntry::Direction::Sent;
    message.caption = message.sent ? sentCaption(entry.utc)
                                   : receivedCaption(entry.utc, entry.snrDb, entry.audioHz,
                                                     entry.incomplete, entry.startLost);
    message.notSentReason = sendOutcomeText(entry);
    message.logLine = entry.toLine();
    std::optional<HeardMessage> heard;
    // Only received entries yield a HeardMessage. It is held apart from the bubble because the
    // bubble is moved into the model before the signal is emitted.
    if (!message.sent) {
      const CodedStations coded = codedStations(entry.text.toLatin1().toStdString());
      heard = heardMessage(entry, coded.callsigns, coded.locator);
      message.forMe = heard->forMe;
    }
    // The log's order is kept: it is the order they were shown in.
    chatModel.append(std::move(message));
    // messageForMe is not emitted for history, even when forMe is set: the bubble carries the
    // flag, but an old message raises no new call.
    if (heard) emit stationHeard(*heard);
    shown = true;
  }
  if (shown) chatModel.appendSeparator(tr("— earlier messages above, this session below —"));
}
