// The settings dialog opened and accepted while the sound server is down, as
// a new user might: the audio devices chosen before are kept, shown as not
// available, and only a choice made in the dialog would change them. The
// process starts a PulseAudio server of its own and stops it before Qt first
// looks for devices (Qt keeps the lists it saw from a server that died).

#include <QComboBox>
#include <QMediaDevices>
#include <QtTest>

#include "station/settings.h"
#include "station/settings_dialog.h"
#include "support/station_fixture.h"

using test_services::PulseServer;
using test_services::StationFixture;
using test_services::storeTransceiverValue;
using test_services::transceiverValue;

class SettingsDialogSoundDownTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    services.start(StationFixture::kNone);
    services.freshStore();
  }
  void chosenDevicesSurviveOkWhileTheServerIsDown();

 private:
  StationFixture services;
};

void SettingsDialogSoundDownTest::chosenDevicesSurviveOkWhileTheServerIsDown() {
  PulseServer pulse;
  QString why;
  REQUIRE_SERVICE(pulse.start(&why), why);
  QByteArray sinks;
  QByteArray sources;
  QVERIFY(PulseServer::pactl(
      {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks));
  QVERIFY(PulseServer::pactl(
      {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources));
  QVERIFY(sinks.contains("test_sink") && sources.contains("test_mic"));
  // As the dialog stored them while the server ran.
  storeTransceiverValue(settings_keys::kAudioInputDeviceId, QByteArray("test_mic"));
  storeTransceiverValue(settings_keys::kAudioOutputDeviceId, QByteArray("test_sink"));
  pulse.stop();
  QVERIFY(!PulseServer::pactl({QStringLiteral("info")}));

  QVERIFY(QMediaDevices::audioOutputs().isEmpty() && QMediaDevices::audioInputs().isEmpty());
  SettingsDialog dialog;
  const auto combo = [&dialog](const char *name) {
    return dialog.findChild<QComboBox *>(QString::fromLatin1(name));
  };
  QCOMPARE(combo("outputDeviceCombo")->currentText(), QStringLiteral("test_sink (not available)"));
  QCOMPARE(combo("inputDeviceCombo")->currentText(), QStringLiteral("test_mic (not available)"));
  dialog.save();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(transceiverValue(settings_keys::kAudioOutputDeviceId).toByteArray(), "test_sink");
  QCOMPARE(transceiverValue(settings_keys::kAudioInputDeviceId).toByteArray(), "test_mic");
}

QTEST_MAIN(SettingsDialogSoundDownTest)
#include "tst_settings_dialog_sound_down.moc"
