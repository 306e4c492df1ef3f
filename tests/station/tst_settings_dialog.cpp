// The settings dialog with a private settings store per test, the audio
// devices of a real PulseAudio server and a real rigctld for the Connect test.

#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "station/rig_control.h"
#include "station/rig_worker.h"
#include "station/settings.h"
#include "station/settings_dialog.h"
#include "support/rig_results.h"
#include "support/station_fixture.h"

using namespace std::chrono_literals;
using test_services::PulseServer;
using test_services::RigDaemon;
using test_services::StationFixture;
using test_services::storeTransceiverValue;
using test_services::transceiverValue;

namespace {

// Finds the dialog's widgets by their object names, so these names are a contract between the
// dialog and this test: findChild gives a null pointer for a renamed widget. The pointers belong
// to the dialog and are good only as long as it lives.
struct DialogParts {
  explicit DialogParts(SettingsDialog &dialog)
      : callsign(dialog.findChild<QLineEdit *>(QStringLiteral("callsignEdit"))),
        input(dialog.findChild<QComboBox *>(QStringLiteral("inputDeviceCombo"))),
        output(dialog.findChild<QComboBox *>(QStringLiteral("outputDeviceCombo"))),
        model(dialog.findChild<QComboBox *>(QStringLiteral("rigModelCombo"))),
        port(dialog.findChild<QComboBox *>(QStringLiteral("rigPortCombo"))),
        baudRate(dialog.findChild<QComboBox *>(QStringLiteral("baudRateCombo"))),
        connect(dialog.findChild<QPushButton *>(QStringLiteral("connectButton"))),
        status(dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))) {}
  QLineEdit *callsign;
  QComboBox *input, *output, *model, *port, *baudRate;
  QPushButton *connect;
  QLabel *status;
};

}  // namespace

// Most tests build a dialog, fill its entries, call save() or click Connect, and then look at the
// store, the status label or a second dialog. The store is renewed before each test and row, while
// the PulseAudio server and rigctld are shared by the class, so the rig's mode and frequency are
// set anew where a test depends on them.
class SettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void freshStoreGivesDefaults();
  void valuesRoundTripAndAreTrimmed();
  void cancelWritesNothing();
  void callsignIsUpperCasedAndChecked_data();
  void callsignIsUpperCasedAndChecked();
  void myLocatorIsChecked_data();
  void myLocatorIsChecked();
  void alertAndVoxChecksRoundTrip();
  void unknownStoredModelShowsUnset_data();
  void unknownStoredModelShowsUnset();
  void goneDeviceIsKeptAndShownNotAvailable();
  void modelCompletionMatchesAnyPartIgnoringCase();
  void portListHoldsSerialDevicesThenTheLocalDaemon();
  void connectShowsFrequencyAndMode();
  void connectWarnsAboutAModeUnfitForVarq();
  void connectResultIsWhollyShownAtTheDefaultSize();
  void keyingSettingsRoundTrip();
  void connectWithModelNoneTalksToNoRig();
  void connectFailures_data();
  void connectFailures();
  void resultForAClosedDialogIsDropped();

 private:
  StationFixture services;
  RigDaemon &daemon = services.daemon;
};

void SettingsDialogTest::initTestCase() {
  services.start(StationFixture::kAudio | StationFixture::kRig);
}

void SettingsDialogTest::init() { services.freshStore(); }

// Shows what a first start offers and what OK then stores when nothing was changed.
void SettingsDialogTest::freshStoreGivesDefaults() {
  REQUIRE_AUDIO(services);
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
  QCOMPARE(parts.callsign->text(), QString());
  QCOMPARE(parts.callsign->placeholderText(), QStringLiteral("e.g. W1AW"));
  QCOMPARE(parts.input->currentData().toByteArray(), QMediaDevices::defaultAudioInput().id());
  QCOMPARE(parts.output->currentData().toByteArray(), QMediaDevices::defaultAudioOutput().id());
  // The first entry is the model None, chosen here because no model is stored. A stored but
  // unknown model shows as no choice instead, see unknownStoredModelShowsUnset.
  QCOMPARE(parts.model->currentData().toInt(), rigModels().front().model);
  QCOMPARE(parts.model->currentText(), rigModels().front().label);
  QCOMPARE(parts.port->currentText(), QString());
  QCOMPARE(parts.baudRate->currentText(), QStringLiteral("Default"));
  QCOMPARE(parts.status->text(), QString());

  // save() is called directly in place of a click on OK. It accepts the dialog itself, as the
  // result on the next line shows.
  dialog.save();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // The defaults are written out, so from now on the store holds the number of the model None and
  // the ids of the default devices, not empty places.
  QCOMPARE(transceiverValue(settings_keys::kRigModel).toInt(), rigModels().front().model);
  QCOMPARE(transceiverValue(settings_keys::kRigPort).toString(), QString());
  QCOMPARE(transceiverValue(settings_keys::kAudioOutputDeviceId).toByteArray(),
           QMediaDevices::defaultAudioOutput().id());
  // The port is still empty, and a configuration without a port is not valid, whatever the model.
  QVERIFY(!loadRigConfig().valid);
}

// Follows entries typed in one dialog into the store, into loadRigConfig and into a second dialog.
// Trimming happens on the way into the store, so the second dialog shows the trimmed texts.
void SettingsDialogTest::valuesRoundTripAndAreTrimmed() {
  {
    SettingsDialog dialog;
    const DialogParts parts(dialog);
    QTest::keyClicks(parts.callsign, QStringLiteral("  T3ST "));
    // The entry is found by its model number, since its place in the list depends on the names
    // hamlib has and on the locale.
    parts.model->setCurrentIndex(parts.model->findData(RigDaemon::kNetworkModel));
    parts.port->setEditText(QStringLiteral("  rigs.example:4532\t"));
    parts.baudRate->setCurrentText(QStringLiteral("9600"));
    dialog.save();
  }
  // The callsign lies at the top level of the store, the rig's values in the transceiver group,
  // hence the two ways of reading.
  QCOMPARE(QSettings().value(settings_keys::kCallsign).toString(), QStringLiteral("T3ST"));
  QCOMPARE(transceiverValue(settings_keys::kRigModel).toInt(), RigDaemon::kNetworkModel);
  QCOMPARE(transceiverValue(settings_keys::kRigPort).toString(),
           QStringLiteral("rigs.example:4532"));
  QCOMPARE(transceiverValue(settings_keys::kRigBaudRate).toString(), QStringLiteral("9600"));
  const RigConfig rig = loadRigConfig();
  QVERIFY(rig.valid);
  QCOMPARE(rig.port, QStringLiteral("rigs.example:4532"));

  // A port that is not among the offered ones is shown as stored.
  SettingsDialog reopened;
  const DialogParts parts(reopened);
  QCOMPARE(parts.callsign->text(), QStringLiteral("T3ST"));
  QCOMPARE(parts.model->currentData().toInt(), RigDaemon::kNetworkModel);
  QCOMPARE(parts.port->currentText(), QStringLiteral("rigs.example:4532"));
  QCOMPARE(parts.baudRate->currentText(), QStringLiteral("9600"));
}

// One slash is allowed, before or after the call, and not at the end. Blanks around the call are
// trimmed, but one inside makes it unusable.
void SettingsDialogTest::callsignIsUpperCasedAndChecked_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("stored");  // empty: refused, nothing stored
  QTest::newRow("lower case") << QStringLiteral(" k1abc ") << QStringLiteral("K1ABC");
  QTest::newRow("portable") << QStringLiteral("k1abc/p") << QStringLiteral("K1ABC/P");
  QTest::newRow("prefix") << QStringLiteral("EA8/K1ABC") << QStringLiteral("EA8/K1ABC");
  QTest::newRow("two slashes") << QStringLiteral("EA8/K1ABC/P") << QString();
  QTest::newRow("blank inside") << QStringLiteral("K1 ABC") << QString();
  QTest::newRow("a mark") << QStringLiteral("K1ABC!") << QString();
  QTest::newRow("no digit") << QStringLiteral("KABC") << QString();
  QTest::newRow("slash at the end") << QStringLiteral("K1ABC/") << QString();
}

void SettingsDialogTest::callsignIsUpperCasedAndChecked() {
  QFETCH(QString, typed);
  QFETCH(QString, stored);
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  parts.callsign->setText(typed);
  dialog.save();
  // A refused callsign keeps the dialog from being accepted, leaves the store without the key and
  // gives the reason in red in the status label.
  if (stored.isEmpty()) {
    QVERIFY(!QSettings().contains(settings_keys::kCallsign));
    QVERIFY(dialog.result() != QDialog::Accepted);
    QVERIFY(parts.status->text().contains(QStringLiteral("callsign")));
    QVERIFY(parts.status->styleSheet().contains(QStringLiteral("#c0392b")));
  } else {
    QCOMPARE(QSettings().value(settings_keys::kCallsign).toString(), stored);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
}

// Whether an entry is accepted needs a column of its own here: an empty locator is allowed and
// stored as empty, so an empty expected text cannot stand for a refusal as it does for the
// callsign.
void SettingsDialogTest::myLocatorIsChecked_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("stored");  // as stored when accepted
  QTest::newRow("none") << QString() << true << QString();
  QTest::newRow("square, lower case") << QStringLiteral(" jo22 ") << true << QStringLiteral("JO22");
  // The stored form has the field in capitals and the subsquare in small letters, however it was
  // typed.
  QTest::newRow("subsquare") << QStringLiteral("fn42AX") << true << QStringLiteral("FN42ax");
  QTest::newRow("field past R") << QStringLiteral("ZZ22") << false << QString();
  QTest::newRow("five characters") << QStringLiteral("JO22a") << false << QString();
  QTest::newRow("a callsign") << QStringLiteral("K1ABC") << false << QString();
}

void SettingsDialogTest::myLocatorIsChecked() {
  QFETCH(QString, typed);
  QFETCH(bool, accepted);
  QFETCH(QString, stored);
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  auto *locator = dialog.findChild<QLineEdit *>(QStringLiteral("myLocatorEdit"));
  QVERIFY(locator);
  locator->setText(typed);
  dialog.save();
  // Compared as truth values, so the refused rows check that the dialog was not accepted.
  QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
  if (accepted) {
    QCOMPARE(QSettings().value(settings_keys::kMyLocator).toString(), stored);
    QCOMPARE(storedMyLocator(), stored);
    return;
  }
  // The entries are judged before anything is written. One bad entry must not leave a store that
  // is half old and half new.
  QVERIFY(!QSettings().contains(settings_keys::kMyLocator));
  QVERIFY(!QSettings().contains(settings_keys::kCallsign));  // nothing stored at all
  QVERIFY(parts.status->text().contains(QStringLiteral("locator")));
  QVERIFY(parts.status->styleSheet().contains(QStringLiteral("#c0392b")));
}

// Goes through the three states of the VOX answer. It is unset after the first OK, because the box
// was never touched, true after it was ticked, and false after the tick was taken away. False is
// not the same as unset: the operator has then answered.
void SettingsDialogTest::alertAndVoxChecksRoundTrip() {
  {
    SettingsDialog dialog;
    auto *alert = dialog.findChild<QCheckBox *>(QStringLiteral("alertSoundCheck"));
    auto *vox = dialog.findChild<QCheckBox *>(QStringLiteral("sendByVoxCheck"));
    QVERIFY(alert && vox);
    // The wording is checked because it is all the operator sees of this setting.
    QCOMPARE(alert->text(), QStringLiteral("Play a sound when a message calls me"));
    QVERIFY(!alert->isChecked());  // off until the operator turns it on
    QVERIFY(!vox->isChecked());
    dialog.save();
  }
  QCOMPARE(QSettings().value(settings_keys::kAlertSoundForMe).toBool(), false);
  // Never asked, and left off: the window still asks at the first send.
  QCOMPARE(storedSendByVox(), std::nullopt);
  {
    SettingsDialog dialog;
    dialog.findChild<QCheckBox *>(QStringLiteral("alertSoundCheck"))->setChecked(true);
    dialog.findChild<QCheckBox *>(QStringLiteral("sendByVoxCheck"))->setChecked(true);
    dialog.save();
  }
  QCOMPARE(QSettings().value(settings_keys::kAlertSoundForMe).toBool(), true);
  QCOMPARE(storedSendByVox(), std::optional<bool>(true));
  {
    SettingsDialog dialog;
    QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("alertSoundCheck"))->isChecked());
    auto *vox = dialog.findChild<QCheckBox *>(QStringLiteral("sendByVoxCheck"));
    QVERIFY(vox->isChecked());
    vox->setChecked(false);  // an answer once given is kept, as No now
    dialog.save();
  }
  QCOMPARE(storedSendByVox(), std::optional<bool>(false));
}

// Changes two entries and leaves by the Escape key, the way an operator would, not by calling
// reject().
void SettingsDialogTest::cancelWritesNothing() {
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  QTest::keyClicks(parts.callsign, QStringLiteral("T3ST"));
  parts.port->setEditText(QStringLiteral("/dev/ttyUSB0"));
  // exec() does not return until the dialog closes, so the key press is queued beforehand and
  // arrives once the dialog's own event loop runs.
  QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
  QCOMPARE(dialog.exec(), int(QDialog::Rejected));
  QVERIFY(QSettings().allKeys().isEmpty());
}

void SettingsDialogTest::unknownStoredModelShowsUnset_data() {
  QTest::addColumn<QString>("stored");
  // "0" is not among them: it is the model None, first in the list.
  for (const char *stored : {"abc", "-1", "99999999999999999999", "999999999"})
    QTest::newRow(stored) << QString::fromLatin1(stored);
}

// An edited or damaged store: the model shows as none chosen, not as the first
// entry, which OK would then store; OK with nothing chosen stores no model.
void SettingsDialogTest::unknownStoredModelShowsUnset() {
  QFETCH(QString, stored);
  storeTransceiverValue(settings_keys::kRigModel, stored);
  storeTransceiverValue(settings_keys::kRigPort, QStringLiteral("127.0.0.1:4532"));
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  // The model list can be typed into, so with index -1 it shows an empty text and the placeholder
  // that asks for a choice.
  QCOMPARE(parts.model->currentIndex(), -1);
  QCOMPARE(parts.model->currentText(), QString());
  QCOMPARE(parts.model->lineEdit()->placeholderText(), QStringLiteral("No rig model chosen"));
  // Connect must stop at the absent choice and not try the model number that is still in the
  // store.
  QTest::mouseClick(parts.connect, Qt::LeftButton);
  QCOMPARE(parts.status->text(), QStringLiteral("Select a rig model first."));

  dialog.save();
  // OK takes the unusable value out of the store. The model is then simply absent, which is why
  // modelUnknown below is false and the notice about a damaged value goes away.
  QVERIFY(!transceiverValue(settings_keys::kRigModel).isValid());
  const RigConfig rig = loadRigConfig();
  QVERIFY(!rig.valid);
  QVERIFY(!rig.modelUnknown);
}

// A USB sound card that is unplugged for a while should not lose its place in the settings. A null
// sink that is loaded and unloaded plays that card here.
void SettingsDialogTest::goneDeviceIsKeptAndShownNotAvailable() {
  REQUIRE_AUDIO(services);
  // pactl prints the number of the module it loaded. It is kept because unloading needs it.
  QByteArray module;
  QVERIFY(PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=gone_sink")},
                             &module));
  const auto listed = [] {
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const QAudioDevice &d) { return d.id() == "gone_sink"; });
  };
  // Qt learns of new and removed devices through the event loop, so the list is asked again until
  // the change shows, here and after the unloading.
  QTRY_VERIFY(listed());
  storeTransceiverValue(settings_keys::kAudioOutputDeviceId, QByteArray("gone_sink"));
  {
    SettingsDialog dialog;
    // As long as the sink exists it is an ordinary entry, found by its id.
    QCOMPARE(DialogParts(dialog).output->currentData().toByteArray(), QByteArray("gone_sink"));
  }
  QVERIFY(
      PulseServer::pactl({QStringLiteral("unload-module"), QString::fromUtf8(module.trimmed())}));
  QTRY_VERIFY(!listed());
  // Playback falls back to the default device while the stored id stays as it is.
  QCOMPARE(configuredAudioOutput().id(), QMediaDevices::defaultAudioOutput().id());

  // The dialog keeps the choice and says the device is not there; OK
  // stores it unchanged, and only a choice made in the dialog replaces it.
  SettingsDialog dialog;
  QComboBox *output = DialogParts(dialog).output;
  QCOMPARE(output->currentData().toByteArray(), QByteArray("gone_sink"));
  // A device that is gone has no description to show, so its id serves as the name.
  QCOMPARE(output->currentText(), QStringLiteral("gone_sink (not available)"));
  dialog.save();
  QCOMPARE(transceiverValue(settings_keys::kAudioOutputDeviceId).toByteArray(),
           QByteArray("gone_sink"));
  SettingsDialog again;
  output = DialogParts(again).output;
  // Choosing a device that is present is what finally replaces the stored id.
  output->setCurrentIndex(output->findData(QMediaDevices::defaultAudioOutput().id()));
  again.save();
  QCOMPARE(transceiverValue(settings_keys::kAudioOutputDeviceId).toByteArray(),
           QMediaDevices::defaultAudioOutput().id());
}

// The typed text sits in the middle of "Hamlib NET rigctl" and differs from it in case, so neither
// a match from the start nor one that minds case would find it.
void SettingsDialogTest::modelCompletionMatchesAnyPartIgnoringCase() {
  SettingsDialog dialog;
  QCompleter *completer = DialogParts(dialog).model->completer();
  completer->setCompletionPrefix(QStringLiteral("net RIGCTL"));
  QStringList matches;
  // setCurrentRow gives false past the last match, which ends the loop.
  for (int row = 0; completer->setCurrentRow(row); ++row) matches << completer->currentCompletion();
  QCOMPARE(matches, QStringList{QStringLiteral("Hamlib NET rigctl")});
}

// The first half uses a made-up device directory, so the result does not depend on the machine.
// The second half compares the dialog with whatever devices this machine has, followed by the
// local daemon's address.
void SettingsDialogTest::portListHoldsSerialDevicesThenTheLocalDaemon() {
  // Device entries are anything but regular files and directories; FIFOs stand in for them here.
  QTemporaryDir dev;
  for (const char *node : {"ttyUSB1", "ttyS10", "ttyS2", "ttyACM0", "ttyusb5", "video0"})
    QCOMPARE(::mkfifo(QFile::encodeName(dev.filePath(QString::fromLatin1(node))).constData(), 0600),
             0);
  // A regular file and, on the next line, a directory with fitting names: both must be left out
  // because of what they are, not what they are called.
  QFile(dev.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly);
  QVERIFY(QDir(dev.path()).mkdir(QStringLiteral("ttyACM9")));
  QStringList expected;
  // The order is that of plain text, so ttyS10 comes before ttyS2. Of the FIFOs, ttyusb5 drops out
  // because case counts in the names, and video0 because it is no serial name.
  for (const char *node : {"ttyACM0", "ttyS10", "ttyS2", "ttyUSB1"})
    expected << dev.filePath(QString::fromLatin1(node));
  QCOMPARE(serialPortPaths(dev.path()), expected);

  SettingsDialog dialog;
  const QComboBox *port = DialogParts(dialog).port;
  QStringList offered;
  for (int i = 0; i < port->count(); ++i) offered << port->itemText(i);
  QCOMPARE(offered, serialPortPaths() << QStringLiteral("127.0.0.1:4532"));
}

// Follows one connection test from the click to the result: the button goes grey and the label
// says so at once, then the worker's answer fills the label and frees the button.
void SettingsDialogTest::connectShowsFrequencyAndMode() {
  REQUIRE_RIG(services);
  QVERIFY(
      daemon.rigctl({QStringLiteral("M"), QStringLiteral("USB"), QStringLiteral("3000")}, nullptr));
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("7090000")}, nullptr));
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  parts.model->setCurrentIndex(parts.model->findData(RigDaemon::kNetworkModel));
  // The blanks must be trimmed for Connect too, not only when the entries are stored.
  parts.port->setEditText(QStringLiteral(" ") + daemon.address() + QStringLiteral(" "));
  // Stands for the red left by an earlier failure. Starting a new attempt has to clear it, or a
  // good result would be shown as an error.
  parts.status->setStyleSheet(QStringLiteral("color: #c0392b;"));

  QTest::mouseClick(parts.connect, Qt::LeftButton);
  // Checked before any event loop runs, so this is the state the click itself leaves. A greyed
  // button keeps a second test from starting during the first.
  QVERIFY(!parts.connect->isEnabled());
  QCOMPARE(parts.status->text(), QStringLiteral("Connecting..."));
  QCOMPARE(parts.status->styleSheet(), QString());
  // The button coming back is the sign that the result is in, and the label is read only after
  // that.
  QTRY_VERIFY_WITH_TIMEOUT(parts.connect->isEnabled(), 20000);
  QCOMPARE(parts.status->text(), QStringLiteral("7.090000 MHz  USB (3000 Hz)"));
  QCOMPARE(parts.status->styleSheet(), QString());
  QVERIFY(QSettings().allKeys().isEmpty());  // the test uses the entries, not the store
}

void SettingsDialogTest::connectWarnsAboutAModeUnfitForVarq() {
  REQUIRE_RIG(services);
  QVERIFY(
      daemon.rigctl({QStringLiteral("M"), QStringLiteral("FM"), QStringLiteral("15000")}, nullptr));
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  parts.model->setCurrentIndex(parts.model->findData(RigDaemon::kNetworkModel));
  parts.port->setEditText(daemon.address());
  QTest::mouseClick(parts.connect, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(parts.connect->isEnabled(), 20000);
  // The reading and the warning share the label, one below the other. The connection worked, so
  // the frequency and mode are shown even though the mode does not fit.
  QVERIFY2(parts.status->text().contains(QStringLiteral("FM (15000 Hz)\nThe rig is in FM, not a "
                                                        "sideband or data mode")),
           qPrintable(parts.status->text()));
  // The warning is red like a failure, although the rig did answer.
  QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: #c0392b;"));
}

// The FM warning is the long case: it wraps over several lines in a label that was empty when the
// dialog opened, so the layout has to make room after the fact.
void SettingsDialogTest::connectResultIsWhollyShownAtTheDefaultSize() {
  REQUIRE_RIG(services);
  QVERIFY(
      daemon.rigctl({QStringLiteral("M"), QStringLiteral("FM"), QStringLiteral("15000")}, nullptr));
  SettingsDialog dialog;
  // The sizes mean something only once the window is shown and laid out, so the test waits for
  // that before it notes the size.
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  const QSize opened = dialog.size();
  const DialogParts parts(dialog);
  parts.model->setCurrentIndex(parts.model->findData(RigDaemon::kNetworkModel));
  parts.port->setEditText(daemon.address());
  QTest::mouseClick(parts.connect, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(parts.connect->isEnabled(), 20000);
  // The new text only asks for a new layout. This lets the pending layout events run before
  // heights are measured.
  QApplication::processEvents();
  // The result (a frequency line and a warning of several lines) has the
  // height its wrapped text needs, and lies inside the dialog, which was not
  // made narrower to show it.
  QLabel *status = parts.status;
  QVERIFY(status->isVisible());
  QVERIFY2(status->height() >= status->heightForWidth(status->width()),
           qPrintable(QStringLiteral("%1 px for %2 px of text")
                          .arg(status->height())
                          .arg(status->heightForWidth(status->width()))));
  // The label's place is relative to its parent, so it is mapped to the dialog's coordinates
  // before the two rectangles are compared.
  const QRect shown(status->mapTo(&dialog, QPoint(0, 0)), status->size());
  QVERIFY2(dialog.rect().contains(shown),
           qPrintable(QStringLiteral("label at %1,%2 %3x%4 in a %5x%6 dialog")
                          .arg(shown.x())
                          .arg(shown.y())
                          .arg(shown.width())
                          .arg(shown.height())
                          .arg(dialog.width())
                          .arg(dialog.height())));
  // Only the width is held to the opening size. The dialog may grow taller to fit the text.
  QVERIFY(dialog.width() >= opened.width());
}

void SettingsDialogTest::keyingSettingsRoundTrip() {
  {
    SettingsDialog dialog;
    auto *method = dialog.findChild<QComboBox *>(QStringLiteral("pttMethodCombo"));
    auto *pttPort = dialog.findChild<QComboBox *>(QStringLiteral("pttPortCombo"));
    auto *watchdog = dialog.findChild<QSpinBox *>(QStringLiteral("watchdogSpin"));
    QCOMPARE(method->currentData().toString(), QStringLiteral("CAT"));  // the default
    QVERIFY(!pttPort->isEnabled());                                     // only RTS and DTR use it
    QCOMPARE(watchdog->value(), kDefaultTransmitWatchdogSeconds);
    // Chosen by the method's name, which is the item's data and also what is stored. The change
    // must enable the keying port at once.
    method->setCurrentIndex(method->findData(QStringLiteral("DTR")));
    QVERIFY(pttPort->isEnabled());
    pttPort->setEditText(QStringLiteral(" /dev/ttyUSB1 "));
    watchdog->setValue(90);
    dialog.save();
  }
  // The port is trimmed, the name becomes the matching PttMethod, and 90 seconds lies inside the
  // allowed range, so it is read back without falling back to the default.
  const RigConfig rig = loadRigConfig();
  QCOMPARE(rig.pttMethod, PttMethod::Dtr);
  QCOMPARE(rig.pttPort, QStringLiteral("/dev/ttyUSB1"));
  QCOMPARE(transmitWatchdogSeconds(), 90);

  SettingsDialog reopened;
  QCOMPARE(reopened.findChild<QComboBox *>(QStringLiteral("pttMethodCombo"))->currentData(),
           QVariant(QStringLiteral("DTR")));
  QCOMPARE(reopened.findChild<QComboBox *>(QStringLiteral("pttPortCombo"))->currentText(),
           QStringLiteral("/dev/ttyUSB1"));
  QCOMPARE(reopened.findChild<QSpinBox *>(QStringLiteral("watchdogSpin"))->value(), 90);
}

// None is a valid choice, unlike no choice at all: Connect explains it and asks for no model.
void SettingsDialogTest::connectWithModelNoneTalksToNoRig() {
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  QCOMPARE(parts.model->itemText(0), QString::fromLatin1(kNoRigLabel));
  parts.model->setCurrentIndex(0);
  QTest::mouseClick(parts.connect, Qt::LeftButton);
  // Read straight after the click, with no waiting, so a request sent to the worker would show as
  // a greyed button.
  QVERIFY(parts.connect->isEnabled());  // nothing to wait for
  QVERIFY(parts.status->text().startsWith(QStringLiteral("Rig model None:")));
  dialog.save();
  const RigConfig rig = loadRigConfig();
  QVERIFY(rig.noRigControl());
  // Without rig control there is nothing to send a PTT request to, so the program must not count
  // on one for keying.
  QVERIFY(!rig.keysByRequest());
}

void SettingsDialogTest::connectFailures_data() {
  QTest::addColumn<QString>("modelLabel");  // empty: no model entry at all
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("status");

  QTest::newRow("no model entry") << ""
                                  << "127.0.0.1:4532"
                                  << "Select a rig model first.";
  // The port is picked when the rows are built, and nothing is started on it, so the connection is
  // refused by the system.
  const QString closed = QStringLiteral("127.0.0.1:%1").arg(test_services::freeLoopbackPort());
  QTest::newRow("nothing listens")
      << "Hamlib NET rigctl" << closed
      << QStringLiteral("Connection failed: nothing answers at %1 (connection refused)")
             .arg(closed);
  QTest::newRow("missing serial device")
      << "Icom IC-7300"
      << "/nonexistent/ttyUSB0"
      << "Connection failed: cannot open /nonexistent/ttyUSB0: no such device";
}

void SettingsDialogTest::connectFailures() {
  QFETCH(QString, modelLabel);
  QFETCH(QString, port);
  QFETCH(QString, status);
  SettingsDialog dialog;
  const DialogParts parts(dialog);
  // clear() takes even the entry None away, which leaves the dialog with no model to choose.
  if (modelLabel.isEmpty())
    parts.model->clear();
  else
    parts.model->setCurrentIndex(parts.model->findText(modelLabel));
  parts.port->setEditText(port);

  QTest::mouseClick(parts.connect, Qt::LeftButton);
  // For the row without a model the button need not wait for the worker. The other rows wait here
  // until hamlib has given up.
  QTRY_VERIFY_WITH_TIMEOUT(parts.connect->isEnabled(), 20000);
  QCOMPARE(parts.status->text(), status);
  QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: #c0392b;"));
  // A failed test must leave no trace in the store, just as a successful one does not.
  QVERIFY(QSettings().allKeys().isEmpty());
}

// The worker belongs to the caller here, so it goes on with the query after the dialog that asked
// for it is gone. Its result must then be thrown away, because the label and button it would write
// to no longer exist.
void SettingsDialogTest::resultForAClosedDialogIsDropped() {
  REQUIRE_RIG(services);
  RigWorker worker;  // the window's worker outlives the dialog
  auto dialog = std::make_unique<SettingsDialog>(nullptr, &worker);
  const DialogParts parts(*dialog);
  parts.model->setCurrentIndex(parts.model->findData(RigDaemon::kNetworkModel));
  parts.port->setEditText(daemon.address());
  QTest::mouseClick(parts.connect, Qt::LeftButton);
  // Follows the click with no event loop in between, so the result cannot have reached the dialog
  // before it is destroyed.
  dialog.reset();
  // The closed dialog's result has been dropped by then (or delivered, and
  // the dialog's memory touched).
  QVERIFY(test_services::earlierRigResultsHandled(worker));
}

// Widgets need a QApplication, which this macro creates, unlike the guiless form used where no
// window is opened.
QTEST_MAIN(SettingsDialogTest)
#include "tst_settings_dialog.moc"
