/*
 * Builds the station settings form, fills it from QSettings and writes it back when the operator
 * presses OK. The constructor creates the widgets, then fillLists() puts in the choices and
 * loadStoredValues() selects among them, so these two must run in that order. From then on the
 * widgets hold the edited state: save() checks it, stores it and closes the dialog, while
 * connectToRig() makes a RigConfig from the same widgets and queries the rig without saving them.
 * Both report through showStatus(), and Cancel closes the dialog with the store as it was.
 */
#include "station/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "station/locator.h"
#include "station/rig_control.h"
#include "station/rig_worker.h"
#include "station/settings.h"

namespace {

constexpr auto kErrorStyle = "color: #c0392b;";

// Runs parallel to kPttMethodNames: fillLists() pairs label i with name i, so the order must match
// and there must be a label for each name. The names are what gets stored, so a label can be
// reworded without touching saved settings.
const QStringList kPttMethodLabels{
    QStringLiteral("CAT (command to the rig)"), QStringLiteral("RTS line of a serial port"),
    QStringLiteral("DTR line of a serial port"), QStringLiteral("None (VOX)")};

// These texts are themselves the stored values and what catRigConfig() receives, so rewording one
// makes settings saved with it no longer match. "Default" has to stay first, because
// loadStoredValues() falls back to index 0.
const QStringList kBaudRates{
    QStringLiteral("Default"), QStringLiteral("1200"),  QStringLiteral("2400"),
    QStringLiteral("4800"),    QStringLiteral("9600"),  QStringLiteral("19200"),
    QStringLiteral("38400"),   QStringLiteral("57600"), QStringLiteral("115200")};

QComboBox *newEditableCombo(QWidget *parent) {
  auto *combo = new QComboBox(parent);
  combo->setEditable(true);
  // Text typed by the operator does not become a list entry. Port fields are therefore read with
  // currentText(), which also gives a path that is not listed.
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

// The description is what the operator sees; the id goes in as item data, and that is what
// selectDevice() looks up and save() stores.
void fillDevices(QComboBox *combo, const QList<QAudioDevice> &devices) {
  combo->clear();
  for (const QAudioDevice &device : devices) combo->addItem(device.description(), device.id());
}

// The stored device; one not listed now (unplugged, or the sound server is
// down) is kept as an entry of its own, so that OK stores it unchanged and
// only the operator's choice replaces it. With none stored: the system
// default, else the first entry.
void selectDevice(QComboBox *combo, const QByteArray &storedId, const QAudioDevice &systemDefault) {
  if (!storedId.isEmpty()) {
    if (combo->findData(storedId) < 0)
      combo->addItem(QStringLiteral("%1 (not available)").arg(QString::fromUtf8(storedId)),
                     storedId);
    // Looked up again because the entry may just have been appended; by now the id is in the list
    // either way.
    combo->setCurrentIndex(combo->findData(storedId));
    return;
  }
  // findData() gives -1 for a default that is not listed, which the maximum turns into 0, the
  // first entry; a default at index 2 stays 2. In an empty list index 0 does not exist, so the
  // combo stays at -1 and save() skips it.
  combo->setCurrentIndex(std::max(combo->findData(systemDefault.id()), 0));
}

}  // namespace

QStringList serialPortPaths(const QString &directory) {
  const QDir dir(directory);
  QStringList names;
  // Device nodes are listed through QDir::System. The other filters also let in regular files and
  // directories with matching names, which the loop below drops.
  const QFileInfoList entries = dir.entryInfoList(
      {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")},
      QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive,
      QDir::NoSort);
  for (const QFileInfo &entry : entries) {
    // Symbolic links are judged by their target, so a link to a device node stays in and a link to
    // a regular file is left out.
    if (!entry.isFile() && !entry.isDir()) names.append(entry.fileName());
  }
  // Digits compare as characters, so ttyUSB10 comes before ttyUSB2, and the ttyACM names come
  // before ttyS and ttyUSB.
  std::sort(names.begin(), names.end());  // plain, case-sensitive text order
  QStringList paths;
  for (const QString &name : names) paths.append(dir.filePath(name));
  return paths;
}

SettingsDialog::SettingsDialog(QWidget *parent, RigWorker *worker)
    : QDialog(parent), rigWorker(worker ? worker : new RigWorker(this)) {
  setWindowTitle(QStringLiteral("Settings"));
  setMinimumWidth(360);

  auto *layout = new QVBoxLayout(this);
  auto *stationForm = new QFormLayout;
  callsignEdit = new QLineEdit(this);
  callsignEdit->setObjectName(QStringLiteral("callsignEdit"));
  callsignEdit->setPlaceholderText(QStringLiteral("e.g. W1AW"));
  stationForm->addRow(QStringLiteral("Callsign:"), callsignEdit);
  myLocatorEdit = new QLineEdit(this);
  myLocatorEdit->setObjectName(QStringLiteral("myLocatorEdit"));
  myLocatorEdit->setPlaceholderText(QStringLiteral("e.g. JO22 or JO22ab"));
  myLocatorEdit->setMaxLength(16);
  stationForm->addRow(QStringLiteral("My locator:"), myLocatorEdit);
  alertSoundCheck = new QCheckBox(QStringLiteral("Play a sound when a message calls me"), this);
  alertSoundCheck->setObjectName(QStringLiteral("alertSoundCheck"));
  stationForm->addRow(QString(), alertSoundCheck);
  layout->addLayout(stationForm);

  auto *quickBox = new QGroupBox(QStringLiteral("Quick lines"), this);
  quickBox->setToolTip(
      QStringLiteral("Sent with F1 to F8. Fields filled in when sent: {MYCALL}, {CALL} (the "
                     "selected station), {MYLOC}, {SNR} (its last SNR)"));
  auto *quickForm = new QFormLayout(quickBox);
  // Position i in quickLineEdits is key F(i + 1): i = 0 gives the label "F1:" and the name
  // quickLineEdit1. Loading and saving both go by this position, so the rows must be appended in
  // key order.
  for (int i = 0; i < kQuickLineCount; ++i) {
    auto *edit = new QLineEdit(quickBox);
    edit->setObjectName(QStringLiteral("quickLineEdit%1").arg(i + 1));
    quickForm->addRow(QStringLiteral("F%1:").arg(i + 1), edit);
    quickLineEdits.append(edit);
  }
  layout->addWidget(quickBox);

  auto *transceiverBox = new QGroupBox(QStringLiteral("Transceiver"), this);
  auto *rigForm = new QFormLayout(transceiverBox);
  inputDeviceCombo = new QComboBox(transceiverBox);
  inputDeviceCombo->setObjectName(QStringLiteral("inputDeviceCombo"));
  outputDeviceCombo = new QComboBox(transceiverBox);
  outputDeviceCombo->setObjectName(QStringLiteral("outputDeviceCombo"));
  rigModelCombo = newEditableCombo(transceiverBox);
  rigModelCombo->setObjectName(QStringLiteral("rigModelCombo"));
  rigModelCombo->lineEdit()->setPlaceholderText(QStringLiteral("No rig model chosen"));
  rigPortCombo = newEditableCombo(transceiverBox);
  rigPortCombo->setObjectName(QStringLiteral("rigPortCombo"));
  baudRateCombo = new QComboBox(transceiverBox);
  baudRateCombo->setObjectName(QStringLiteral("baudRateCombo"));
  connectButton = new QPushButton(QStringLiteral("Connect"), transceiverBox);
  connectButton->setObjectName(QStringLiteral("connectButton"));
  pttMethodCombo = new QComboBox(transceiverBox);
  pttMethodCombo->setObjectName(QStringLiteral("pttMethodCombo"));
  pttPortCombo = newEditableCombo(transceiverBox);
  pttPortCombo->setObjectName(QStringLiteral("pttPortCombo"));
  pttPortCombo->setToolTip(
      QStringLiteral("The serial port whose RTS or DTR line keys the transmitter; empty: the "
                     "rig port"));
  watchdogSpin = new QSpinBox(transceiverBox);
  watchdogSpin->setObjectName(QStringLiteral("watchdogSpin"));
  // Set before loadStoredValues() runs, since a spin box forces a value into the range it has at
  // that moment.
  watchdogSpin->setRange(kMinimumTransmitWatchdogSeconds, kMaximumTransmitWatchdogSeconds);
  watchdogSpin->setSuffix(QStringLiteral(" s after keying"));
  watchdogSpin->setToolTip(QStringLiteral(
      "Tallivo unkeys the transmitter this long after keying it, whatever else happens"));
  sendByVoxCheck =
      new QCheckBox(QStringLiteral("Send by VOX when no rig keys the transmitter"), transceiverBox);
  sendByVoxCheck->setObjectName(QStringLiteral("sendByVoxCheck"));
  sendByVoxCheck->setToolTip(
      QStringLiteral("With no rig set up, Tallivo keys nothing: the audio goes to the output and "
                     "only a rig on VOX transmits it"));
  statusLabel = new QLabel(transceiverBox);
  statusLabel->setObjectName(QStringLiteral("statusLabel"));
  statusLabel->setWordWrap(true);
  rigForm->addRow(QStringLiteral("Audio Input:"), inputDeviceCombo);
  rigForm->addRow(QStringLiteral("Audio Output:"), outputDeviceCombo);
  rigForm->addRow(QStringLiteral("Rig Model:"), rigModelCombo);
  rigForm->addRow(QStringLiteral("Rig Port:"), rigPortCombo);
  rigForm->addRow(QStringLiteral("Rig Baud Rate:"), baudRateCombo);
  rigForm->addRow(QStringLiteral("PTT Method:"), pttMethodCombo);
  rigForm->addRow(QStringLiteral("PTT Port:"), pttPortCombo);
  rigForm->addRow(QStringLiteral("TX Watchdog:"), watchdogSpin);
  rigForm->addRow(QString(), sendByVoxCheck);
  rigForm->addRow(QString(), connectButton);
  rigForm->addRow(QString(), statusLabel);
  connect(connectButton, &QPushButton::clicked, this, &SettingsDialog::connectToRig);
  // Connected before the lists are filled: the first method added moves the index from -1 to 0 and
  // so already calls updatePttPort(). pttPortCombo must exist by then.
  connect(pttMethodCombo, &QComboBox::currentIndexChanged, this, &SettingsDialog::updatePttPort);
  layout->addWidget(transceiverBox);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK leads to save() and not straight to accept(), so that a rejected entry or a failed write
  // keeps the dialog open with the input still in it.
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The choices must be there first, because loadStoredValues() finds the stored ones by searching
  // the lists.
  fillLists();
  loadStoredValues();
}

void SettingsDialog::fillLists() {
  fillDevices(inputDeviceCombo, QMediaDevices::audioInputs());
  fillDevices(outputDeviceCombo, QMediaDevices::audioOutputs());

  rigModelCombo->clear();
  for (const RigModelEntry &entry : rigModels()) rigModelCombo->addItem(entry.label, entry.model);
  // Typing any part of a name, in any case, narrows the list.
  QCompleter *completer = rigModelCombo->completer();
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // Inline completion, the default of an editable combo box, can only extend what was typed; a
  // match in the middle of a name needs the popup.
  completer->setCompletionMode(QCompleter::PopupCompletion);

  rigPortCombo->clear();
  rigPortCombo->addItems(serialPortPaths());
  rigPortCombo->addItem(QString::fromLatin1(kLocalRigDaemon));

  baudRateCombo->clear();
  baudRateCombo->addItems(kBaudRates);

  pttMethodCombo->clear();
  for (size_t i = 0; i < kPttMethodNames.size(); ++i)
    pttMethodCombo->addItem(kPttMethodLabels[static_cast<qsizetype>(i)],
                            QString::fromLatin1(kPttMethodNames[i]));
  // Unlike the rig port list, this one leaves out the daemon's address: a network address has no
  // RTS or DTR line to key with.
  pttPortCombo->clear();
  pttPortCombo->addItems(serialPortPaths());
}

void SettingsDialog::updatePttPort() {
  const PttMethod method = pttMethodFromName(pttMethodCombo->currentData().toString());
  // Disabling the field keeps its text, and save() and connectToRig() still read it, so a port
  // survives a switch to another method and back.
  pttPortCombo->setEnabled(method == PttMethod::Rts || method == PttMethod::Dtr);
}

void SettingsDialog::loadStoredValues() {
  QSettings settings;
  callsignEdit->setText(settings.value(settings_keys::kCallsign).toString());
  // As stored, so that OK leaves a stored text that is not a locator to be mended.
  myLocatorEdit->setText(settings.value(settings_keys::kMyLocator).toString());
  alertSoundCheck->setChecked(settings.value(settings_keys::kAlertSoundForMe, false).toBool());
  const QStringList quickLines = storedQuickLines();
  // value(i) gives an empty string past the end of the list, so a shorter stored list leaves the
  // remaining fields blank.
  for (qsizetype i = 0; i < quickLineEdits.size(); ++i)
    quickLineEdits[i]->setText(quickLines.value(i));

  settings.beginGroup(settings_keys::kTransceiverGroup);
  const QByteArray inputId = settings.value(settings_keys::kAudioInputDeviceId).toByteArray();
  const QByteArray outputId = settings.value(settings_keys::kAudioOutputDeviceId).toByteArray();
  const bool hasModel = settings.contains(settings_keys::kRigModel);
  const QVariant storedModel = settings.value(settings_keys::kRigModel);
  const QString port = settings.value(settings_keys::kRigPort).toString();
  const QString baudRate = settings.value(settings_keys::kRigBaudRate).toString();
  const QString pttMethod = settings.value(settings_keys::kPttMethod).toString();
  const QString pttPort = settings.value(settings_keys::kPttPort).toString();
  settings.endGroup();

  selectDevice(inputDeviceCombo, inputId, QMediaDevices::defaultAudioInput());
  selectDevice(outputDeviceCombo, outputId, QMediaDevices::defaultAudioOutput());
  // A stored model that is not a known one shows as none chosen: selecting the
  // first entry instead would store that rig the moment OK is pressed.
  const std::optional<int> model = knownRigModel(storedModel);
  // Three cases: nothing stored selects the first entry, a known model selects its own entry, and
  // an unknown one gives -1, which empties the field so that its placeholder shows.
  rigModelCombo->setCurrentIndex(!hasModel ? 0 : model ? rigModelCombo->findData(*model) : -1);
  // Set as text and not looked up, so the port of an adapter that is unplugged now still shows and
  // is stored again by OK.
  rigPortCombo->setEditText(port);
  // A stored "4800" selects index 3; a text that is not listed, or none at all, gives -1 and so
  // "Default".
  baudRateCombo->setCurrentIndex(std::max(baudRateCombo->findText(baudRate, Qt::MatchExactly), 0));
  // The stored name is turned into a PttMethod and back, so the search uses the spelling the list
  // was filled with. If nothing matches, the first method is chosen.
  pttMethodCombo->setCurrentIndex(
      std::max(pttMethodCombo->findData(pttMethodName(pttMethodFromName(pttMethod))), 0));
  pttPortCombo->setEditText(pttPort);
  watchdogSpin->setValue(transmitWatchdogSeconds());
  const std::optional<bool> sendByVox = storedSendByVox();
  // Kept for save(), which has to tell a stored "no" from no answer yet; the checkbox looks the
  // same for both.
  sendByVoxStored = sendByVox.has_value();
  sendByVoxCheck->setChecked(sendByVox.value_or(false));
  // Called directly because setCurrentIndex() gives no signal when the index stays as it was.
  updatePttPort();
}

// Callsign and locator are both checked before the first setValue(), so a rejected entry leaves
// the whole store unchanged. The first problem found is shown and its field gets the focus.
void SettingsDialog::save() {
  const QString callsign = normalizedCallsign(callsignEdit->text());
  if (const QString problem = callsignProblem(callsign); !problem.isEmpty()) {
    showStatus(problem, true);
    callsignEdit->setFocus(Qt::OtherFocusReason);
    return;
  }
  const std::string locatorText = myLocatorEdit->text().trimmed().toStdString();
  if (const std::string problem = station::locatorProblem(locatorText); !problem.empty()) {
    showStatus(QString::fromStdString(problem), true);
    myLocatorEdit->setFocus(Qt::OtherFocusReason);
    return;
  }
  // What gets stored is the text of the parsed locator, not the text as typed; if parsing gives
  // none, an empty string is stored.
  const std::optional<station::Locator> locator = station::Locator::parse(locatorText);
  QSettings settings;
  settings.setValue(settings_keys::kCallsign, callsign);
  settings.setValue(settings_keys::kMyLocator,
                    locator ? QString::fromStdString(locator->text()) : QString());
  settings.setValue(settings_keys::kAlertSoundForMe, alertSoundCheck->isChecked());
  QStringList quickLines;
  // Blank lines are kept, since the position names the key: with only F3 filled in, the list
  // starts with two empty strings.
  for (const QLineEdit *edit : quickLineEdits) quickLines.append(edit->text().trimmed());
  settings.setValue(settings_keys::kQuickLines, quickLines);
  // The keys from here to endGroup() belong to the transceiver group, the same one
  // loadStoredValues() reads them from; a key written outside it would not be found again.
  settings.beginGroup(settings_keys::kTransceiverGroup);
  // No device listed and none stored leaves the entry as it was: absent
  // means the system default.
  for (const auto &[key, combo] :
       {std::pair{settings_keys::kAudioInputDeviceId, inputDeviceCombo},
        std::pair{settings_keys::kAudioOutputDeviceId, outputDeviceCombo}})
    if (combo->currentIndex() >= 0) settings.setValue(key, combo->currentData().toByteArray());
  // Invalid when the combo has no current entry, as after loading an unknown model.
  const QVariant model = rigModelCombo->currentData();
  if (model.isValid())
    settings.setValue(settings_keys::kRigModel, model.toInt());
  else
    settings.remove(settings_keys::kRigModel);  // no model chosen: no rig configured
  settings.setValue(settings_keys::kRigPort, rigPortCombo->currentText().trimmed());
  settings.setValue(settings_keys::kRigBaudRate, baudRateCombo->currentText());
  settings.setValue(settings_keys::kPttMethod, pttMethodCombo->currentData().toString());
  settings.setValue(settings_keys::kPttPort, pttPortCombo->currentText().trimmed());
  settings.setValue(settings_keys::kTransmitWatchdog, watchdogSpin->value());
  // Not asked yet and left off: the window still asks at the first send.
  if (sendByVoxStored || sendByVoxCheck->isChecked())
    settings.setValue(settings_keys::kSendByVox, sendByVoxCheck->isChecked());
  settings.endGroup();
  // QSettings may put off writing to the disk. Syncing now lets status() report a failed write
  // while the dialog is still open to show it.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    const QString problem = settingsStoreProblem();
    showStatus(problem.isEmpty() ? QStringLiteral("The settings could not be saved.") : problem,
               true);
    return;
  }
  accept();
}

void SettingsDialog::connectToRig() {
  // The values come from the widgets and not from the store, so the operator can try entries
  // before saving them.
  const QVariant modelData = rigModelCombo->currentData();
  if (!modelData.isValid()) {
    showStatus(QStringLiteral("Select a rig model first."), true);
    return;
  }
  RigConfig rig = catRigConfig(modelData.toInt(), rigPortCombo->currentText().trimmed(),
                               baudRateCombo->currentText());
  rig.pttMethod = pttMethodFromName(pttMethodCombo->currentData().toString());
  rig.pttPort = pttPortCombo->currentText().trimmed();
  // With no rig control there is nothing to query, so this returns before the button is disabled;
  // no callback would come to enable it again.
  if (rig.noRigControl()) {
    showStatus(QStringLiteral("Rig model None: Tallivo does not talk to the rig. Key it by VOX "
                              "and tune it by hand."),
               false);
    return;
  }

  // Keeps a second click from requesting another query while this one is pending.
  connectButton->setEnabled(false);
  showStatus(QStringLiteral("Connecting..."), false);
  rigWorker->query(rig, this, [this](const RigResult<RigReading> &result) {
    // Bound before the result is checked, but its fields are read only when ok() holds: the ||
    // below stops at a failed result.
    const RigReading &reading = result.value;
    // A warning shows in the error style too: the mode must be changed.
    const bool asError = !result.ok() || !reading.warning.isEmpty();
    if (!result.ok())
      showStatus(result.error, asError);
    else
      showStatus(reading.warning.isEmpty() ? reading.text
                                           : reading.text + QLatin1Char('\n') + reading.warning,
                 asError);
    // The only place that enables the button again, so it has to run after a failure as well as
    // after a success.
    connectButton->setEnabled(true);
  });
}

void SettingsDialog::showStatus(const QString &text, bool asError) {
  // The style is set on each call, so an ordinary message after an error loses the red.
  statusLabel->setStyleSheet(asError ? QString::fromLatin1(kErrorStyle) : QString());
  statusLabel->setText(text);
  // Before the dialog is shown, its layout has not yet given the label its final width, and there
  // is nothing useful to measure.
  if (!isVisible()) return;
  // A wrapped label's height follows its width, which the dialog's own size
  // does not: grow the dialog by what the text lacks, so that no result is
  // cut off until the operator enlarges it by hand. Never shrunk.
  layout()->activate();
  // If the text needs 51 pixels at the present width and the label has 17, 34 are lacking and the
  // dialog grows by 34. Zero or a negative result means that the text fits.
  const int lacking = statusLabel->heightForWidth(statusLabel->width()) - statusLabel->height();
  if (lacking > 0) resize(width(), height() + lacking);
}
