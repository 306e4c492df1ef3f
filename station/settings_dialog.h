#pragma once

// The station settings dialog: callsign, own locator, the alert for a call to
// me, the quick lines of F1 to F8, audio devices and the transceiver (model, port, speed, keying,
// sending by VOX without a rig), with a "Connect" test of the rig entries as they stand.

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class RigWorker;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The connection test runs on `rigWorker`, behind whatever rig operation
  // the program has already requested; pass the window's worker so that only
  // one operation uses the rig at a time. Without one the dialog makes its own.
  explicit SettingsDialog(QWidget *parent = nullptr, RigWorker *rigWorker = nullptr);

  // Host and port of hamlib's rig-control daemon on this machine.
  static constexpr auto kLocalRigDaemon = "127.0.0.1:4532";

 public slots:
  // Writes the store and accepts the dialog.
  void save();
  // Tests the connection with the current rig entries and shows the result.
  void connectToRig();

 private:
  void fillLists();
  void loadStoredValues();
  // The keying port matters only for RTS and DTR keying.
  void updatePttPort();
  // A result or a problem under the entries, grown into view when it wraps.
  void showStatus(const QString &text, bool asError);

  QLineEdit *callsignEdit = nullptr;
  QLineEdit *myLocatorEdit = nullptr;
  QCheckBox *alertSoundCheck = nullptr;
  QCheckBox *sendByVoxCheck = nullptr;
  QList<QLineEdit *> quickLineEdits;  // F1 to F8
  bool sendByVoxStored = false;       // an answer is stored; absent stays absent unless changed
  QComboBox *inputDeviceCombo = nullptr;
  QComboBox *outputDeviceCombo = nullptr;
  QComboBox *rigModelCombo = nullptr;
  QComboBox *rigPortCombo = nullptr;
  QComboBox *baudRateCombo = nullptr;
  QComboBox *pttMethodCombo = nullptr;
  QComboBox *pttPortCombo = nullptr;
  QSpinBox *watchdogSpin = nullptr;
  QPushButton *connectButton = nullptr;
  QLabel *statusLabel = nullptr;
  RigWorker *rigWorker = nullptr;
};

// Serial device nodes in `directory` named ttyUSB*, ttyACM* or ttyS*, as full
// paths sorted as plain text. Regular files and directories are left out.
QStringList serialPortPaths(const QString &directory = QStringLiteral("/dev"));
