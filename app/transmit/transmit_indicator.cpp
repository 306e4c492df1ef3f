/*
 * Shows the transmitter's state as a coloured mark with a Halt button, one show method per state.
 * Each method sets the whole look it needs, and the states without a time stop the countdown so
 * that a late tick cannot write "ON AIR" over them. While on the air, a repeating timer redraws
 * the time left from a stored deadline. The widget only reports a press of Halt and does not
 * change its own state.
 */
#include "app/transmit/transmit_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kCountdownStepMs = 200;

constexpr auto kOnAirStyle =
    "QLabel {  background-color: #d62c1a;  color: #ffffff;  border-radius: 6px;  "
    "padding: 2px 8px;  font-weight: 700;}";
constexpr auto kUnconfirmedStyle =
    "QLabel {  background-color: #f39c12;  color: #000000;  border-radius: 6px;  "
    "padding: 2px 8px;  font-weight: 700;}";

// Rounds up to whole seconds: 6001 ms gives 7 and reads "0:07", 61000 ms reads "1:01", and only 0
// reads "0:00".
QString minutesAndSeconds(qint64 ms) {
  const qint64 seconds = (ms + 999) / 1000;  // a countdown shows 0:00 only at the end
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

TransmitIndicator::TransmitIndicator(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("transmitIndicator"));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  mark = new QLabel(this);
  mark->setObjectName(QStringLiteral("onAirMark"));
  mark->setTextFormat(Qt::PlainText);
  layout->addWidget(mark);
  haltButton = new QPushButton(QStringLiteral("Halt"), this);
  haltButton->setObjectName(QStringLiteral("haltButton"));
  haltButton->setToolTip(QStringLiteral("Stop the transmission and unkey now (Esc)"));
  haltButton->setCursor(Qt::PointingHandCursor);
  layout->addWidget(haltButton);
  connect(haltButton, &QPushButton::clicked, this, &TransmitIndicator::haltRequested);
  countdown.setInterval(kCountdownStepMs);
  connect(&countdown, &QTimer::timeout, this, &TransmitIndicator::updateCountdown);
  showOff();
}

void TransmitIndicator::showKeying() {
  countdown.stop();
  setMark(QStringLiteral("ON AIR  keying"), kOnAirStyle);
  haltButton->show();
}

void TransmitIndicator::showOnAir(QDeadlineTimer end) {
  onAirEnd = end;
  haltButton->show();
  // Drawn once at once, as the timer's first tick comes only after a full interval.
  updateCountdown();
  countdown.start();
}

void TransmitIndicator::showUnkeyUnconfirmed(const QString &why) {
  countdown.stop();
  setMark(QStringLiteral("PTT OFF NOT CONFIRMED"), kUnconfirmedStyle);
  mark->setToolTip(why);
  haltButton->hide();
}

void TransmitIndicator::showOff() {
  countdown.stop();
  mark->clear();
  mark->setToolTip(QString());
  mark->hide();
  haltButton->hide();
}

// Asks isHidden() and not isVisible(), so the text is also returned while the window around the
// mark is not shown.
QString TransmitIndicator::markText() const { return mark->isHidden() ? QString() : mark->text(); }

// The time is taken from the deadline at each tick, so delayed ticks do not add up. Past the
// deadline it stays at 0:00 until another show method is called.
void TransmitIndicator::updateCountdown() {
  setMark(QStringLiteral("ON AIR  %1").arg(minutesAndSeconds(onAirEnd.remainingTime())),
          kOnAirStyle);
}

void TransmitIndicator::setMark(const QString &text, const char *style) {
  mark->setText(text);
  mark->setStyleSheet(QString::fromLatin1(style));
  mark->show();
}
