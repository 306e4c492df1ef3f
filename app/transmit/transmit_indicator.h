#pragma once

#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// What the transmitter is doing, where the operator cannot miss it: a red
// "ON AIR" mark with the time left and a Halt button while a transmission
// runs, an amber mark while the transmitter is not yet confirmed unkeyed, and
// nothing while it is off. A plain widget, so any status area can hold it.
class TransmitIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit TransmitIndicator(QWidget *parent = nullptr);

  // The transmitter is being keyed; the audio has not started.
  void showKeying();
  // On the air until `end`.
  void showOnAir(QDeadlineTimer end);
  // The transmission is over, but the rig has not confirmed that PTT is off.
  void showUnkeyUnconfirmed(const QString &why);
  // The transmitter is off (confirmed, or never keyed).
  void showOff();

  // The mark's text as the operator reads it ("ON AIR 0:07"); empty when off.
  QString markText() const;

 signals:
  void haltRequested();

 private:
  void updateCountdown();
  void setMark(const QString &text, const char *style);

  QLabel *mark = nullptr;
  QPushButton *haltButton = nullptr;
  QTimer countdown;
  QDeadlineTimer onAirEnd;
};
