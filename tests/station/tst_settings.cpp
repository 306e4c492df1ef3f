// The stored settings read as the program uses them: the transmit watchdog
// taken only inside the settings dialog's range, and a settings file that
// cannot be read said so in plain words, the own locator shown as a locator
// or not at all.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include "station/settings.h"
#include "support/station_fixture.h"

using test_services::StationFixture;

// Each test writes a raw value or a raw file into the fresh store and then calls the reading
// functions from station/settings.h. Neither a rig nor audio takes part, so the fixture is started
// with kNone and serves for the private store alone.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(StationFixture::kNone); }
  void init() { services.freshStore(); }

  void storedWatchdogIsRangeChecked_data();
  void storedWatchdogIsRangeChecked();
  void unreadableSettingsFileIsToldAndReadsEmpty_data();
  void unreadableSettingsFileIsToldAndReadsEmpty();
  void storedMyLocatorIsShownOrNone_data();
  void storedMyLocatorIsShownOrNone();

 private:
  StationFixture services;
};

// The limits themselves, 35 and 600, are accepted, and 34 and 601 are not. A value that is absent
// or empty gives the default silently, while one that is there but unusable gives the default and
// a notice. Only plain decimal numbers count, so "0x3c", which is 60 in hexadecimal, is refused
// although 60 lies in the range.
void SettingsTest::storedWatchdogIsRangeChecked_data() {
  QTest::addColumn<QVariant>("stored");  // invalid: no value stored
  QTest::addColumn<int>("seconds");
  QTest::addColumn<bool>("told");
  const int fallback = kDefaultTransmitWatchdogSeconds;
  QTest::newRow("none stored") << QVariant() << fallback << false;
  QTest::newRow("empty") << QVariant(QString()) << fallback << false;
  QTest::newRow("35, the shortest") << QVariant(35) << 35 << false;
  QTest::newRow("600, the longest") << QVariant(600) << 600 << false;
  QTest::newRow("90 as text") << QVariant(QStringLiteral("90")) << 90 << false;
  // 4294968 s is 704 ms once made milliseconds in 32 bits; 2147484 s and up
  // are a negative interval, which turns a timer off.
  for (const char *stored :
       {"1", "34", "601", "2147484", "4294968", "2147483647", "-5", "abc", "60.5", "0x3c"})
    QTest::addRow("\"%s\"", stored) << QVariant(QString::fromLatin1(stored)) << fallback << true;
}

void SettingsTest::storedWatchdogIsRangeChecked() {
  QFETCH(QVariant, stored);
  QFETCH(int, seconds);
  QFETCH(bool, told);
  if (stored.isValid())
    test_services::storeTransceiverValue(settings_keys::kTransmitWatchdog, stored);
  const TransmitWatchdog watchdog = storedTransmitWatchdog();
  QCOMPARE(watchdog.seconds, seconds);
  // The short form must agree with the full one, so that the time in use and the time the notice
  // speaks of cannot differ.
  QCOMPARE(transmitWatchdogSeconds(), seconds);
  QCOMPARE(!watchdog.problem.isEmpty(), told);
  if (told) {
    // The notice quotes the stored text as it stands, for example ("60.5"), and names the allowed
    // range.
    QVERIFY2(watchdog.problem.contains(QStringLiteral("(\"%1\")").arg(stored.toString())),
             qPrintable(watchdog.problem));
    QVERIFY(watchdog.problem.contains(QStringLiteral("35 to 600")));
  }
}

void SettingsTest::storedMyLocatorIsShownOrNone_data() {
  QTest::addColumn<QVariant>("stored");  // invalid: none stored
  QTest::addColumn<QString>("shown");    // empty: none
  QTest::newRow("none stored") << QVariant() << QString();
  QTest::newRow("jo22ab") << QVariant(QStringLiteral("jo22ab")) << QStringLiteral("JO22ab");
  QTest::newRow("JO22") << QVariant(QStringLiteral("JO22")) << QStringLiteral("JO22");
  QTest::newRow("garbage") << QVariant(QStringLiteral("x#7!")) << QString();
  QTest::newRow("field past R") << QVariant(QStringLiteral("ZZ99")) << QString();
  // A number in the store is read as the text "42", which is too short for a locator.
  QTest::newRow("a number") << QVariant(42) << QString();
}

void SettingsTest::storedMyLocatorIsShownOrNone() {
  QFETCH(QVariant, stored);
  QFETCH(QString, shown);
  // The locator lies at the top level of the store, outside the transceiver group that holds the
  // rig's values.
  if (stored.isValid()) QSettings().setValue(settings_keys::kMyLocator, stored);
  QCOMPARE(storedMyLocator(), shown);
}

void SettingsTest::unreadableSettingsFileIsToldAndReadsEmpty_data() {
  QTest::addColumn<QByteArray>("content");  // empty: a folder in the file's place
  QTest::addColumn<QString>("words");
  QTest::newRow("a folder") << QByteArray() << "is a folder";
  QByteArray garbage;
  // 7919 is odd, so the values run through all 256 bytes before they repeat, 16 times over. The
  // content is the same on each run and includes null bytes and line ends.
  for (int i = 0; i < 4096; ++i) garbage.append(static_cast<char>((i * 7919 + 13) % 256));
  QTest::newRow("binary garbage") << garbage << "is damaged";
  QTest::newRow("a readable file") << QByteArray("[Transceiver]\nrigModel=2\n") << "";
}

void SettingsTest::unreadableSettingsFileIsToldAndReadsEmpty() {
  QFETCH(QByteArray, content);
  QFETCH(QString, words);
  const QString path = QSettings().fileName();
  // The fresh store may not have a folder yet, and QFile does not create one.
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  if (content.isEmpty()) {
    QVERIFY(QDir().mkpath(path));
  } else {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
  }
  const QString problem = settingsStoreProblem();
  if (words.isEmpty()) {
    // A readable file must give no notice at all, and the checks below are for the other rows.
    QCOMPARE(problem, QString());
    return;
  }
  QVERIFY2(problem.contains(words) && problem.contains(QDir::toNativeSeparators(path)),
           qPrintable(problem));
  QVERIFY(problem.contains(QStringLiteral("no rig")));
  // With the store unreadable the program must act as if no rig were set up, which is what the
  // notice's "no rig" announces.
  QVERIFY(!loadRigConfig().controlsRig());
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
