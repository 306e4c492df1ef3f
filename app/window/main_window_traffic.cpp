// What was heard and sent: the bubbles' captions, our own transmission heard
// back, the traffic log and the last conversation shown again at start-up.

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/chat/chat_model.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_sequencer.h"
#include "app/window/main_window.h"
#include "app/window/station_controls.h"

namespace {

const QString kCaptionSeparator = QStringLiteral(" · ");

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
  if (entry.direction != TrafficEntry::Direction::Sent) return {};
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

QString MainWindow::sentCaption(const QDateTime &utc) { return timeText(utc); }

QString MainWindow::receivedCaption(const QDateTime &utc, std::optional<int> snrDb,
                                    std::optional<int> audioHz, bool incomplete, bool startLost) {
  QStringList parts{timeText(utc)};
  if (snrDb) parts.append(snrText(*snrDb));
  if (audioHz) parts.append(QStringLiteral("%1 Hz").arg(*audioHz));
  if (startLost) parts.append(tr("start lost"));
  if (incomplete) parts.append(tr("incomplete"));
  return parts.join(kCaptionSeparator);
}

void MainWindow::onVarqMessageDecoded(const ReceivedMessage &message) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  TrafficEntry entry;
  entry.utc = message.utcStart ? toDateTime(*message.utcStart) : now;
  entry.direction = TrafficEntry::Direction::Received;
  entry.dialHz = stationControls->dialHz();
  entry.audioHz = static_cast<int>(std::lround(message.frequencyHz));
  entry.snrDb = static_cast<int>(std::lround(message.snrDb));
  entry.incomplete = message.incomplete;
  entry.text =
      QString::fromLatin1(message.text.data(), static_cast<qsizetype>(message.text.size()));

  const QDateTime heard = message.utcStart ? entry.utc : QDateTime();
  if (lastTransmission && isOwnEcho(*lastTransmission, entry.text, heard, now)) {
    entry.direction = TrafficEntry::Direction::Echo;
    logTraffic(entry);
    return;
  }
  addMessage(
      entry.text, false,
      receivedCaption(entry.utc, entry.snrDb, entry.audioHz, entry.incomplete, message.startLost),
      heard);
  logTraffic(entry);
}

void MainWindow::logTraffic(const TrafficEntry &entry) {
  const QString error = trafficLog->append(entry);
  const QString path = QDir::toNativeSeparators(trafficLog->path());
  if (error.isEmpty()) {
    if (unloggedMessages == 0) return;
    reportLogProblem(tr("Messages are written to the traffic log %1 again. %2 before this one "
                        "could not be written to it.")
                         .arg(path, countText(unloggedMessages, tr("message"), tr("messages"))));
    unloggedMessages = 0;
    logWriteError.clear();
    return;
  }
  ++unloggedMessages;
  // The same failure again is not told again; a new kind of failure is.
  if (error == logWriteError) return;
  logWriteError = error;
  reportLogProblem(tr("Messages cannot be written to the traffic log %1: %2\n"
                      "Tallivo goes on without it and tells you when writing works again.")
                       .arg(path, error));
}

void MainWindow::logSendOutcome(const TransmitOutcome &outcome) {
  if (!lastSentEntry) return;
  TrafficEntry entry = *std::exchange(lastSentEntry, std::nullopt);
  entry.reason = outcome.reason;
  if (outcome.kind == TransmitOutcome::Kind::Halted) {
    entry.outcome = TrafficEntry::Outcome::Halted;
    entry.framesTotal = outcome.frames;
    entry.framesSent = outcome.framesSent;
  } else {
    entry.outcome = TrafficEntry::Outcome::NotSent;
  }
  logTraffic(entry);
}

void MainWindow::reportLogProblem(const QString &problem) {
  // Not a nested event loop: the capture and the decoder go on meanwhile.
  auto *box =
      new QMessageBox(QMessageBox::Warning, tr("Traffic log"), problem, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::showHistory() {
  const TrafficHistory history = trafficLog->readLast(TrafficLog::kHistoryLimit);
  if (!history.error.isEmpty()) {
    reportLogProblem(tr("The traffic log %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(trafficLog->path()), history.error));
  } else if (history.unreadableLines > 0) {
    reportLogProblem(tr("%1 at the end of the traffic log %2 could not be read and %3 skipped.")
                         .arg(countText(history.unreadableLines, tr("line"), tr("lines")),
                              QDir::toNativeSeparators(trafficLog->path()),
                              history.unreadableLines == 1 ? tr("was") : tr("were")));
  }
  bool shown = false;
  for (const TrafficEntry &entry : history.entries) {
    if (entry.direction == TrafficEntry::Direction::Echo) continue;
    ChatMessage message;
    message.text = entry.text;
    message.sent = entry.direction == TrafficEntry::Direction::Sent;
    message.caption =
        message.sent ? sentCaption(entry.utc)
                     : receivedCaption(entry.utc, entry.snrDb, entry.audioHz, entry.incomplete);
    message.notSentReason = sendOutcomeText(entry);
    // The log's order is kept: it is the order they were shown in.
    chatModel->append(std::move(message));
    shown = true;
  }
  if (shown) chatModel->appendSeparator(tr("— earlier messages above, this session below —"));
}

void MainWindow::openLogFolder() {
  const QString folder = QFileInfo(trafficLog->path()).absolutePath();
  QDir().mkpath(folder);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  // No file manager to show it in: say where it is.
  auto *box =
      new QMessageBox(QMessageBox::Information, tr("Traffic log"),
                      tr("The traffic log is %1").arg(QDir::toNativeSeparators(trafficLog->path())),
                      QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
}
