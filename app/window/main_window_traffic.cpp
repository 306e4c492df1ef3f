// What was heard and sent: the bubbles' captions, our own transmission heard
// back, the traffic log and the last conversation shown again at start-up.

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/chat/chat_bubble.h"
#include "app/receive/varq_decoder.h"
#include "app/window/main_window.h"
#include "app/window/station_controls.h"

namespace {

const QString kCaptionSeparator = QStringLiteral(" · ");

// The date is shown only when it is not today's in UTC. An entry from 23:59:10 reads "23:59:10"
// until midnight UTC and gets its date in front when its caption is built after that.
QString timeText(const QDateTime &utc) {
  const QDateTime t = utc.toUTC();
  const QString time = t.toString(QStringLiteral("HH:mm:ss"));
  if (t.date() == QDateTime::currentDateTimeUtc().date()) return time;
  return t.toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

// "−14 dB" with a true minus sign, "+3 dB", "0 dB".
QString snrText(int db) {
  // The magnitude is formatted without a sign so that the sign can be chosen separately: -14
  // becomes "14" and then "−14 dB".
  const QString magnitude = QString::number(std::abs(db));
  if (db < 0) return QStringLiteral("\u2212%1 dB").arg(magnitude);
  if (db > 0) return QStringLiteral("+%1 dB").arg(magnitude);
  return QStringLiteral("0 dB");
}

QDateTime toDateTime(std::chrono::system_clock::time_point t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

}  // namespace

QString MainWindow::sentCaption(const QDateTime &utc) { return timeText(utc); }

// Parts that are not known are left out rather than shown as zero, so a full caption reads like
// "12:34:56 · −14 dB · 1500 Hz · incomplete" and the shortest is the time alone.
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
  // Latin-1 maps each byte to one character, so no byte is rejected, and the explicit size means
  // no terminator is needed.
  entry.text =
      QString::fromLatin1(message.text.data(), static_cast<qsizetype>(message.text.size()));

  // Left invalid when the decoder gave no start time. entry.utc cannot tell this, because it falls
  // back to the current time, and the echo check has to know the difference.
  const QDateTime heard = message.utcStart ? entry.utc : QDateTime();
  if (lastTransmission && isOwnEcho(*lastTransmission, entry.text, heard, now)) {
    // Our own signal heard back is logged as an echo but gets no bubble; showHistory skips such
    // entries for the same reason.
    entry.direction = TrafficEntry::Direction::Echo;
    logTraffic(entry);
    return;
  }
  addMessage(
      entry.text, false,
      receivedCaption(entry.utc, entry.snrDb, entry.audioHz, entry.incomplete, message.startLost));
  logTraffic(entry);
}

// A failed write is reported and nothing more: the message is already in the conversation or goes
// on its way regardless.
void MainWindow::logTraffic(const TrafficEntry &entry) {
  const QString error = trafficLog->append(entry);
  if (!error.isEmpty())
    reportLogProblem(tr("Messages cannot be written to the traffic log %1: %2\n"
                        "Tallivo goes on without it.")
                         .arg(QDir::toNativeSeparators(trafficLog->path()), error));
}

// The flag covers reading and writing alike, so a window shows at most one such box, for whichever
// problem comes first.
void MainWindow::reportLogProblem(const QString &problem) {
  if (logProblemReported) return;
  logProblemReported = true;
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
    reportLogProblem(tr("%n line(s) at the end of the traffic log %1 could not be read and "
                        "were skipped.",
                        nullptr, history.unreadableLines)
                         .arg(QDir::toNativeSeparators(trafficLog->path())));
  }
  bool shown = false;
  for (const TrafficEntry &entry : history.entries) {
    // Skipped before shown is set, so a log holding nothing but echoes adds neither bubbles nor
    // the separator.
    if (entry.direction == TrafficEntry::Direction::Echo) continue;
    const bool sent = entry.direction == TrafficEntry::Direction::Sent;
    addMessage(entry.text, sent,
               sent ? sentCaption(entry.utc)
                    : receivedCaption(entry.utc, entry.snrDb, entry.audioHz, entry.incomplete));
    // The bubble to mark is taken as the last ChatBubble under chatContainer. This works only if
    // addMessage has just put it there, and back() needs the list not to be empty.
    if (entry.outcome != TrafficEntry::Outcome::Whole)
      chatContainer->findChildren<ChatBubble *>().back()->markNotSent(
          entry.outcome == TrafficEntry::Outcome::Halted ? tr("Halted: only part of it went out")
                                                         : tr("Not sent"));
    shown = true;
  }
  if (!shown) return;
  auto *separator = new QLabel(tr("— earlier messages above, this session below —"), chatContainer);
  separator->setObjectName(QStringLiteral("historySeparator"));
  separator->setAlignment(Qt::AlignCenter);
  // Inserted before the layout's last item, which keeps its place at the end: with 6 items the
  // separator takes index 5 and the last one moves to 6.
  chatLayout->insertWidget(chatLayout->count() - 1, separator);
}

void MainWindow::openLogFolder() {
  const QString folder = QFileInfo(trafficLog->path()).absolutePath();
  // The folder may not exist yet, for instance before anything was logged, and a file manager
  // cannot open a missing one.
  QDir().mkpath(folder);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  // No file manager to show it in: say where it is.
  auto *box =
      new QMessageBox(QMessageBox::Information, tr("Traffic log"),
                      tr("The traffic log is %1").arg(QDir::toNativeSeparators(trafficLog->path())),
                      QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Lets the operator select the path and copy it.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
}
