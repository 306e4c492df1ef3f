// Rig control and the rig worker against a real rigctld with hamlib's dummy
// rig, reached as network rig model 2. The rig's state is read back through
// rigctl, not through the code under test.

#include <fcntl.h>
#include <hamlib/rig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "station/rig_control.h"
#include "station/rig_worker.h"
#include "station/settings.h"
#include "support/rig_results.h"
#include "support/station_fixture.h"

using namespace std::chrono_literals;
using test_services::RigDaemon;
using test_services::StationFixture;

namespace {

// Searches rigModels() for an exact label and gives -1 when there is no such entry. The number -1
// is one that queryRig refuses as an unknown model, so a label hamlib no longer uses shows up as a
// failed expectation and not as a test of some other rig.
int modelNumber(const QString &label) {
  for (const RigModelEntry &entry : rigModels())
    if (entry.label == label) return entry.model;
  return -1;
}

}  // namespace

// One rigctld serves the whole class, started once in initTestCase, while the settings store is
// renewed before each test and each data row. Frequency, mode and PTT set by one test can
// therefore still be there in the next, so a test first sets the state it depends on through
// rigctl, then calls the code under test, then reads the result back through rigctl. Tests that
// talk to this daemon begin with REQUIRE_RIG.
class RigControlTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void modelListIsSortedDistinctAndBuiltOnce();
  void rigConfigFromStore_data();
  void rigConfigFromStore();
  void openRigSetsPortPathAndSpeed_data();
  void openRigSetsPortPathAndSpeed();
  void operationsReachTheRig();
  void failuresGiveTheirTextAndLeaveNothing_data();
  void failuresGiveTheirTextAndLeaveNothing();
  void keyingMethodReachesHamlib_data();
  void keyingMethodReachesHamlib();
  void serialKeyingOpensTheKeyingPort();
  void serialKeyingBesideANetworkRigBlamesTheKeyingPort_data();
  void serialKeyingBesideANetworkRigBlamesTheKeyingPort();
  void silentSerialRigIsNotReportedConnected();
  void tuningSetsASidebandModeAndTheQueryJudgesTheMode();
  void workerRunsRequestsInOrderOnItsThread();
  void workerDropsResultsWhenContextOrWorkerIsGone();
  void failedUnkeyIsRetriedThenReported();

 private:
  // Builds the configuration directly and not through the settings, so a test that uses it leaves
  // the store as it was. The speed "Default" keeps the backend's own rate, as
  // openRigSetsPortPathAndSpeed shows.
  RigConfig daemonRig() const {
    return catRigConfig(RigDaemon::kNetworkModel, daemon.address(), QStringLiteral("Default"));
  }

  // Must stay declared before daemon: members are initialised in the order of declaration, and
  // daemon is a reference into this object.
  StationFixture services;
  RigDaemon &daemon = services.daemon;
  QTemporaryDir scratch;  // holds no serial devices
};

void RigControlTest::initTestCase() { services.start(StationFixture::kRig); }

// QtTest calls this before each test function and again before each data row, but the _data
// functions run ahead of it, so they cannot prepare anything in the store.
void RigControlTest::init() { services.freshStore(); }

// The list is what the settings dialog offers and what modelNumber searches, so its order, its
// distinct numbers and its fixed address all matter to callers.
void RigControlTest::modelListIsSortedDistinctAndBuiltOnce() {
  const std::vector<RigModelEntry> &models = rigModels();
  QVERIFY(models.size() > 100);
  // Equal addresses show that a second call hands out the same vector. References and entries
  // taken from an earlier call thus stay good.
  QCOMPARE(&rigModels(), &models);
  // "None" first, then hamlib's models by name.
  QCOMPARE(models.front().model, kNoRigModel);
  QCOMPARE(models.front().label, QString::fromLatin1(kNoRigLabel));
  // The check starts at the second entry because "None" stands first whatever its place in the
  // alphabet. The order is that of the user's locale, not of the character codes.
  QVERIFY(std::is_sorted(models.begin() + 1, models.end(),
                         [](const RigModelEntry &a, const RigModelEntry &b) {
                           return QString::localeAwareCompare(a.label, b.label) < 0;
                         }));
  std::set<int> numbers;
  for (const RigModelEntry &entry : models) numbers.insert(entry.model);
  // A set drops repeats, so the sizes agree only if no model number occurs twice. A repeated
  // number would make a lookup by number, such as the dialog's findData, stop at the first of the
  // two.
  QCOMPARE(numbers.size(), models.size());
  QCOMPARE(modelNumber(QStringLiteral("Hamlib NET rigctl")), RigDaemon::kNetworkModel);
  // Later tests take this model as their serial rig. Were the label gone, modelNumber would give
  // them -1 and they would fail for an unknown model before a port was touched.
  QVERIFY(modelNumber(QStringLiteral("Icom IC-7300")) > 0);
}

void RigControlTest::rigConfigFromStore_data() {
  QTest::addColumn<QVariant>("model");  // invalid: key absent
  QTest::addColumn<QVariant>("port");
  QTest::addColumn<QVariant>("baudRate");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<int>("expectedModel");
  QTest::addColumn<QString>("expectedPort");
  QTest::addColumn<QString>("expectedBaudRate");
  QTest::addColumn<bool>("modelUnknown");

  // An absent model reads as number 0 without the unknown notice. What tells it from a stored "0"
  // is valid, which is false here and true in the row for the model None.
  QTest::newRow("fresh store") << QVariant() << QVariant() << QVariant() << false << 0 << ""
                               << "" << false;
  QTest::newRow("model and port") << QVariant(2) << QVariant("127.0.0.1:4532") << QVariant("9600")
                                  << true << 2 << "127.0.0.1:4532"
                                  << "9600" << false;
  QTest::newRow("port trimmed, speed unchanged")
      << QVariant(3073) << QVariant("  /dev/ttyUSB0 \t") << QVariant(" Default ") << true << 3073
      << "/dev/ttyUSB0"
      << " Default " << false;
  QTest::newRow("port without model")
      << QVariant() << QVariant("/dev/ttyUSB0") << QVariant() << false << 0 << "/dev/ttyUSB0"
      << "" << false;
  // The port is trimmed before it is judged, so three blanks count as no port, and a known model
  // alone does not make the configuration valid.
  QTest::newRow("blank port") << QVariant(2) << QVariant("   ") << QVariant() << false << 2 << ""
                              << "" << false;
  // 0 is the model None: no rig control, which never reaches hamlib either.
  QTest::newRow("model None") << QVariant("0") << QVariant("/dev/ttyS0") << QVariant() << true << 0
                              << "/dev/ttyS0"
                              << "" << false;
  // An edited or damaged store: none of these may reach hamlib.
  for (const char *stored : {"abc", "-1", "99999999999999999999", "999999999", ""})
    QTest::addRow("stored model \"%s\"", stored)
        << QVariant(stored) << QVariant("/dev/ttyS0") << QVariant() << false << 0 << "/dev/ttyS0"
        << "" << true;
}

// Writes a row's values as raw settings and reads them back through loadRigConfig. An unusable
// model comes back as 0 with modelUnknown set: "abc" is no number, "99999999999999999999" does not
// fit an int, and "999999999" is a number that no model has. A stored empty text is unknown too,
// unlike an absent key.
void RigControlTest::rigConfigFromStore() {
  QFETCH(QVariant, model);
  QFETCH(QVariant, port);
  QFETCH(QVariant, baudRate);
  {
    QSettings settings;
    settings.beginGroup(settings_keys::kTransceiverGroup);
    // An invalid variant leaves its key out altogether, which the reader must treat differently
    // from a key with an empty value.
    if (model.isValid()) settings.setValue(settings_keys::kRigModel, model);
    if (port.isValid()) settings.setValue(settings_keys::kRigPort, port);
    if (baudRate.isValid()) settings.setValue(settings_keys::kRigBaudRate, baudRate);
  }
  const RigConfig config = loadRigConfig();
  QTEST(config.valid, "valid");
  QTEST(config.model, "expectedModel");
  QTEST(config.port, "expectedPort");
  QTEST(config.baudRate, "expectedBaudRate");
  QTEST(config.modelUnknown, "modelUnknown");
  // The raw text is kept only when it was refused, so that a notice can quote it. For a usable or
  // absent model it stays empty.
  QCOMPARE(config.storedModel, config.modelUnknown ? model.toString() : QString());
}

void RigControlTest::openRigSetsPortPathAndSpeed_data() {
  // The in-process dummy rig opens whatever the port, so the handle can be inspected.
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("baudRate");
  // Bytes and not a QString, because a path cut inside a character is no longer valid UTF-8 and
  // would not survive the conversion.
  QTest::addColumn<QByteArray>("expectedPath");
  QTest::addColumn<int>("expectedRate");  // -1: the backend's default

  QTest::newRow("path and 9600") << "/dev/ttyUSB3"
                                 << "9600" << QByteArray("/dev/ttyUSB3") << 9600;
  QTest::newRow("Default speed") << "/dev/ttyUSB3"
                                 << "Default" << QByteArray("/dev/ttyUSB3") << -1;
  // 4294967296 is 2 to the power 32. Squeezed into 32 bits it would become a speed of 0, so the
  // text has to be refused as a whole and the backend's rate kept.
  QTest::newRow("speed beyond 32 bits") << "/dev/ttyUSB3"
                                        << "4294967296" << QByteArray("/dev/ttyUSB3") << -1;
  const QString dev = QStringLiteral("/dev/");
  // The path field takes 511 bytes and the closing null. "/dev/" is 5 bytes, so 506 of the 600
  // letters remain.
  QTest::newRow("cut to 511 bytes") << dev + QString(600, QLatin1Char('p')) << ""
                                    << "/dev/" + QByteArray(506, 'p') << -1;
  // "/dev/" and 505 letters make 510 bytes, which leaves room for one more. The last character
  // takes two bytes in UTF-8, c3 a9, and only the c3 gets in: the limit counts bytes, not
  // characters.
  QTest::newRow("multi-byte text cut by bytes")
      << dev + QString(505, QLatin1Char('p')) + QStringLiteral("\u00e9") << ""
      << "/dev/" + QByteArray(505, 'p') + '\xc3' << -1;
}

void RigControlTest::openRigSetsPortPathAndSpeed() {
  QFETCH(QString, port);
  QFETCH(QString, baudRate);
  QFETCH(QByteArray, expectedPath);
  QFETCH(int, expectedRate);

  // A second, untouched handle supplies the default rate. The rows marked -1 are compared with
  // whatever this hamlib has, not with a number written down here.
  RIG *fresh = rig_init(RIG_MODEL_DUMMY);
  const int defaultRate = fresh->state.rigport.parm.serial.rate;
  rig_cleanup(fresh);

  const RigResult<OpenRig> opened = openRig(RIG_MODEL_DUMMY, port, baudRate);
  QVERIFY2(opened.ok(), qPrintable(opened.error));
  const OpenRig &rig = opened.value;
  QVERIFY(rig);
  QCOMPARE(QByteArray(rig->state.rigport.pathname), expectedPath);
  QCOMPARE(rig->state.rigport.parm.serial.rate, expectedRate < 0 ? defaultRate : expectedRate);
}

// Works in both directions: first rigctl sets the rig and the code under test reads it, then the
// code under test sets it and rigctl reads it. A mistake made the same way in reading and in
// writing would otherwise cancel itself out.
void RigControlTest::operationsReachTheRig() {
  REQUIRE_RIG(services);
  QVERIFY(
      daemon.rigctl({QStringLiteral("M"), QStringLiteral("USB"), QStringLiteral("3000")}, nullptr));
  QVERIFY(daemon.rigctl({QStringLiteral("F"), QStringLiteral("7090000")}, nullptr));
  const RigConfig rig = daemonRig();

  const RigResult<RigReading> status = queryRig(rig.model, rig.port, rig.baudRate);
  QCOMPARE(status.error, QString());
  QVERIFY(status.ok());
  // 7090000 Hz is shown in MHz with six decimals, so down to the single hertz, followed by the
  // mode and its passband width.
  QCOMPARE(status.value.text, QStringLiteral("7.090000 MHz  USB (3000 Hz)"));
  QCOMPARE(status.value.frequencyHz, 7'090'000.0);

  // Megahertz times a million is a floating-point product, as when a frequency is given in MHz.
  // The rig must still end up on the whole number 14090000.
  QCOMPARE(setRigFrequency(rig.model, rig.port, rig.baudRate, 14.090 * 1'000'000).error, QString());
  QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("14090000"));

  // The dummy keeps PTT across connections, as a keyed transmitter does.
  QCOMPARE(setRigPtt(rig.model, rig.port, rig.baudRate, true).error, QString());
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
  // Also leaves the shared daemon unkeyed for the tests that follow.
  QCOMPARE(setRigPtt(rig.model, rig.port, rig.baudRate, false).error, QString());
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

void RigControlTest::failuresGiveTheirTextAndLeaveNothing_data() {
  QTest::addColumn<int>("model");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("error");

  // The directory is temporary and nothing creates this name in it, so the device is absent even
  // on a machine that has a real ttyUSB0.
  const QString missingSerial = scratch.filePath(QStringLiteral("ttyUSB0"));
  // hamlib ends the process on the second rig_init of model 0.
  for (const int unknown : {99999, 0, -1, 999999999})
    QTest::addRow("unknown model %d", unknown) << unknown << "127.0.0.1:4532"
                                               << "Could not initialize this rig model.";
  const QString closed = QStringLiteral("127.0.0.1:%1").arg(test_services::freeLoopbackPort());
  QTest::newRow("closed port")
      << RigDaemon::kNetworkModel << closed
      << QStringLiteral("Connection failed: nothing answers at %1 (connection refused)")
             .arg(closed);
  // A serial model is needed for this row, since a network model takes the path for an address and
  // fails differently, as the last row shows.
  QTest::newRow("missing serial device")
      << modelNumber(QStringLiteral("Icom IC-7300")) << missingSerial
      << QStringLiteral("Connection failed: cannot open %1: no such device").arg(missingSerial);
  QTest::newRow("serial path for the network model")
      << RigDaemon::kNetworkModel << missingSerial << "Connection failed: Invalid parameter";
}

// Each row makes four requests, one query, one tuning and PTT on and off, and each must fail with
// the same text. For model 0 this also proves that the number is turned away before rig_init,
// which would end the process at the second request.
void RigControlTest::failuresGiveTheirTextAndLeaveNothing() {
  QFETCH(int, model);
  QFETCH(QString, port);
  QFETCH(QString, error);

  QElapsedTimer clock;
  clock.start();
  const RigResult<RigReading> status = queryRig(model, port, QStringLiteral("Default"));
  const qint64 giveUpMs = clock.elapsed();
  QCOMPARE(status.error, error);
  QVERIFY(!status.ok());
  QCOMPARE(setRigFrequency(model, port, QStringLiteral("Default"), 7'090'000.0).error, error);
  // Nothing was sent, so nothing can have been carried out.
  for (const bool on : {true, false}) {
    const RigResult<> ptt = setRigPtt(model, port, QStringLiteral("9600"), on);
    QCOMPARE(ptt.error, error);
    // reachedRig tells a caller whether the rig may have acted on a failed request. When opening
    // already failed it must be false, for PTT on as well as off.
    QVERIFY(!ptt.reachedRig);
  }
  // The store was fresh when the row began, so a key found now would have been written by one of
  // the requests.
  QVERIFY(QSettings().allKeys().isEmpty());
  // Covers the first query alone. The time is logged and not checked against a limit.
  qInfo("hamlib gave up after %lld ms", giveUpMs);
}

void RigControlTest::keyingMethodReachesHamlib_data() {
  QTest::addColumn<QString>("method");  // as stored
  QTest::addColumn<QString>("pttPort");
  // Holds hamlib's own type numbers as ints. With -1 the row expects configureRig to leave the
  // type alone, which goes for CAT and also for None.
  QTest::addColumn<int>("expectedType");  // -1: the backend's own
  QTest::addColumn<QByteArray>("expectedPath");
  QTest::addColumn<bool>("unknown");  // read as none stored, with a notice
  QTest::newRow("none stored") << ""
                               << "" << -1 << QByteArray() << false;
  QTest::newRow("CAT") << "CAT"
                       << "" << -1 << QByteArray() << false;
  // An edited or damaged store: only the exact names count.
  for (const char *stored : {"Carrier pigeon", "rts", "Rts", " RTS", "dtr", "none", "cat"})
    QTest::addRow("\"%s\" is no method", stored)
        << stored << "/dev/ttyUSB1" << -1 << QByteArray() << true;
  QTest::newRow("RTS on its own port")
      << "RTS"
      << "/dev/ttyUSB1" << int(RIG_PTT_SERIAL_RTS) << QByteArray("/dev/ttyUSB1") << false;
  // With no keying port stored the line is taken on the rig's own port, the /dev/ttyUSB0 that the
  // test body stores for all rows.
  QTest::newRow("DTR on the rig port")
      << "DTR"
      << "" << int(RIG_PTT_SERIAL_DTR) << QByteArray("/dev/ttyUSB0") << false;
  QTest::newRow("None") << "None"
                        << "" << -1 << QByteArray() << false;
}

// Follows a stored keying method through loadRigConfig and configureRig into the hamlib handle.
// The handle is initialised but never opened, so the device names need not exist and rig_cleanup
// is enough at the end.
void RigControlTest::keyingMethodReachesHamlib() {
  QFETCH(QString, method);
  QFETCH(QString, pttPort);
  QFETCH(int, expectedType);
  QFETCH(QByteArray, expectedPath);
  {
    QSettings settings;
    settings.beginGroup(settings_keys::kTransceiverGroup);
    settings.setValue(settings_keys::kRigModel, RIG_MODEL_DUMMY);
    settings.setValue(settings_keys::kRigPort, QStringLiteral("/dev/ttyUSB0"));
    settings.setValue(settings_keys::kPttMethod, method);
    settings.setValue(settings_keys::kPttPort, pttPort);
  }
  const RigConfig config = loadRigConfig();
  QTEST(config.pttMethodUnknown, "unknown");
  // An unusable name falls back to CAT but is not forgotten: storedPttMethod keeps it as it was
  // and the notice quotes it. For " RTS" the notice contains (" RTS"), with the blank that spoils
  // the name still visible.
  if (config.pttMethodUnknown) {
    QCOMPARE(config.pttMethod, PttMethod::Cat);
    QCOMPARE(config.storedPttMethod, method);
    QVERIFY2(unknownPttMethodProblem(config).contains(QStringLiteral("(\"%1\")").arg(method)),
             qPrintable(unknownPttMethodProblem(config)));
  } else {
    QCOMPARE(unknownPttMethodProblem(config), QString());
  }
  RIG *rig = rig_init(RIG_MODEL_DUMMY);
  // Has to be read before configureRig, which may overwrite it.
  const ptt_type_t backendType = rig->state.pttport.type.ptt;
  configureRig(rig, config);
  QCOMPARE(int(rig->state.pttport.type.ptt), expectedType < 0 ? int(backendType) : expectedType);
  // Rows without an expected path say nothing about this field, even when they store a keying
  // port.
  if (!expectedPath.isEmpty()) QCOMPARE(QByteArray(rig->state.pttport.pathname), expectedPath);
  // hamlib's limits for a rig that does not answer.
  QCOMPARE(rig->state.rigport.timeout, kRigTimeoutMs);
  QCOMPARE(rig->state.rigport.retry, kRigRetries);
  rig_cleanup(rig);
}

void RigControlTest::serialKeyingOpensTheKeyingPort() {
  // A pseudo-terminal has no modem lines: hamlib opening it as the keying
  // port and failing to set its line shows the configuration reached it.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The master side stays open until the end of the test, because the terminal named by ptsname is
  // of use only as long as it is.
  QVERIFY(master >= 0);
  QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
  const QString terminal = QString::fromLocal8Bit(::ptsname(master));
  // The dummy rig opens without a real port, so a failure here can come from the keying port
  // alone.
  RigConfig rig = catRigConfig(RIG_MODEL_DUMMY, QString(), QString());
  rig.pttMethod = PttMethod::Rts;
  rig.pttPort = terminal;
  const RigResult<> result = setRigPtt(rig, true);
  QCOMPARE(result.error,
           QStringLiteral("Connection failed: cannot key through %1: it has no RTS or DTR line")
               .arg(terminal));
  QVERIFY(!result.reachedRig);
  // The same request with a keying device that does not exist. The text must name the keying port,
  // since the rig's own port is empty here.
  rig.pttPort = scratch.filePath(QStringLiteral("ttyUSB9"));
  QCOMPARE(setRigPtt(rig, true).error,
           QStringLiteral("Connection failed: cannot open %1: no such device").arg(rig.pttPort));
  ::close(master);
}

// Gives six rows, RTS and DTR each on three things that exist but have no modem lines: a character
// device that is no terminal, a FIFO and an ordinary file.
void RigControlTest::serialKeyingBesideANetworkRigBlamesTheKeyingPort_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("pttPort");
  const QString fifo = scratch.filePath(QStringLiteral("keying-fifo"));
  // mkfifo fails on a path that exists, so a FIFO already there is accepted as it is.
  QVERIFY(QFileInfo::exists(fifo) || ::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
  const QString file = scratch.filePath(QStringLiteral("keying-file"));
  QFile plain(file);
  QVERIFY(plain.open(QIODevice::WriteOnly));
  for (const char *method : {"RTS", "DTR"}) {
    QTest::addRow("%s on /dev/null", method) << method << "/dev/null";
    QTest::addRow("%s on a FIFO", method) << method << fifo;
    QTest::addRow("%s on a plain file", method) << method << file;
  }
}

void RigControlTest::serialKeyingBesideANetworkRigBlamesTheKeyingPort() {
  REQUIRE_RIG(services);
  QFETCH(QString, method);
  QFETCH(QString, pttPort);
  // The daemon remembers PTT between connections. Without this the check for "0" at the end could
  // trip over a rig left keyed by an earlier test.
  QVERIFY(daemon.rigctl({QStringLiteral("T"), QStringLiteral("0")}, nullptr));
  RigConfig rig = daemonRig();
  rig.pttMethod = pttMethodFromName(method);
  rig.pttPort = pttPort;
  // rigctld answers all along: the fault is the keying port's, and it says so.
  const QString expected =
      QStringLiteral(
          "Connection failed: cannot key through %1: it is not a serial port, so it has no RTS "
          "or DTR line")
          .arg(pttPort);
  const RigResult<> keyed = setRigPtt(rig, true);
  QCOMPARE(keyed.error, expected);
  QVERIFY(!keyed.reachedRig);
  // A query keys nothing, yet it fails too: the keying port is part of opening the rig, so a wrong
  // one shows already at a connection test and not first at a transmission.
  QCOMPARE(queryRig(rig).error, expected);
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

// Opening a port proves nothing about the rig behind it. Here nobody reads or answers on the
// master side, so the query must run into hamlib's timeout and say so, naming the port.
void RigControlTest::silentSerialRigIsNotReportedConnected() {
  // The device is there, the rig on it is off: the port opens, nothing answers.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  QVERIFY(master >= 0);
  QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
  const QString terminal = QString::fromLocal8Bit(::ptsname(master));
  QElapsedTimer clock;
  clock.start();
  const RigResult<RigReading> status =
      queryRig(modelNumber(QStringLiteral("Icom IC-7300")), terminal, {});
  qInfo("gave up after %lld ms", clock.elapsed());
  QVERIFY(!status.ok());
  QCOMPARE(status.error, QStringLiteral("Connection failed: no answer from %1").arg(terminal));
  ::close(master);
}

// The rig starts in FM, so the sideband found after tuneRig can only have come from tuneRig. An
// unsuitable mode is a warning beside a good reading, not an error, which is why ok() holds while
// the warning is set.
void RigControlTest::tuningSetsASidebandModeAndTheQueryJudgesTheMode() {
  REQUIRE_RIG(services);
  QVERIFY(
      daemon.rigctl({QStringLiteral("M"), QStringLiteral("FM"), QStringLiteral("15000")}, nullptr));
  const RigConfig rig = daemonRig();
  RigResult<RigReading> status = queryRig(rig);
  QVERIFY(status.ok());
  QVERIFY2(
      status.value.warning.startsWith(QStringLiteral("The rig is in FM, not a sideband or data")),
      qPrintable(status.value.warning));
  QCOMPARE(tuneRig(rig, 10'140'000.0).error, QString());
  // rigctl answers "m" with the mode on one line and the width on the next, so the check of the
  // mode below takes the first line alone.
  QCOMPARE(daemon.query({QStringLiteral("f")}), QStringLiteral("10140000"));
  // The dummy rig has no data mode, so its plain upper sideband.
  QCOMPARE(daemon.query({QStringLiteral("m")}).section(QLatin1Char('\n'), 0, 0),
           QStringLiteral("USB"));
  status = queryRig(rig);
  QVERIFY(status.value.text.startsWith(QStringLiteral("10.140000 MHz  USB")));
  QCOMPARE(status.value.warning, QString());
}

// Six requests are posted without waiting in between. Four have a callback, since key() takes
// none, and the order is checked twice: in the results as they arrive here and in the PTT requests
// as the daemon saw them.
void RigControlTest::workerRunsRequestsInOrderOnItsThread() {
  REQUIRE_RIG(services);
  const RigConfig rig = daemonRig();
  // The daemon's list of PTT requests grows over the whole class, so only what comes after this
  // count belongs to this test.
  const qsizetype before = daemon.pttRequests().size();
  RigWorker worker;
  QObject context;
  QStringList results;
  bool allOnGuiThread = true;
  // Results must arrive on the thread of the context object. One delivered elsewhere turns the
  // flag false for good, and would also be changing the list from a foreign thread.
  const auto note = [&](const QString &what) {
    allOnGuiThread = allOnGuiThread && QThread::currentThread() == context.thread();
    results << what;
  };

  // Two transmissions back to back, a tuning request between them: nothing overtakes.
  worker.key(rig);
  worker.tune(rig, 7'090'000.0, &context,
              [&](const RigResult<> &r) { note(QStringLiteral("tune:") + r.error); });
  worker.unkey(rig, &context,
               [&](const RigResult<> &r) { note(QStringLiteral("off1:") + r.error); });
  worker.key(rig);
  worker.query(rig, &context, [&](const RigResult<RigReading> &r) {
    note(QStringLiteral("query:") + r.value.text.left(12));
  });
  worker.unkey(rig, &context,
               [&](const RigResult<> &r) { note(QStringLiteral("off2:") + r.error); });
  // An idle worker has carried out its requests, but the results still have to pass through this
  // thread's event loop, which the next line keeps running until all four are in.
  QVERIFY(worker.waitUntilIdle(20s));
  QTRY_COMPARE(results.size(), 4);

  // An empty text after the colon means no error. The first 12 characters of the reading are
  // "7.090000 MHz", the frequency set by the tuning request queued before the query.
  QCOMPARE(results, (QStringList{"tune:", "off1:", "query:7.090000 MHz", "off2:"}));
  QVERIFY(allOnGuiThread);
  QList<bool> states;
  for (const RigDaemon::PttRequest &request : daemon.pttRequests().mid(before))
    states << request.on;
  QCOMPARE(states, (QList<bool>{true, false, true, false}));
  QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
}

// Covers the two ways a result can lose its receiver: the context goes while the worker lives on,
// or the worker goes while the context lives on. In neither case may the callback run, since it
// would touch objects that may be gone.
void RigControlTest::workerDropsResultsWhenContextOrWorkerIsGone() {
  REQUIRE_RIG(services);
  const RigConfig rig = daemonRig();
  int delivered = 0;
  {
    RigWorker worker;
    auto context = std::make_unique<QObject>();
    worker.query(rig, context.get(), [&](const RigResult<RigReading> &) { ++delivered; });
    // No event loop runs between the request and this line, so the result cannot have been
    // delivered before the context went.
    context.reset();
    QVERIFY(test_services::earlierRigResultsHandled(worker));
    QCOMPARE(delivered, 0);
  }
  {
    QObject context;
    auto worker = std::make_unique<RigWorker>();
    // Three requests, so that at least some are still waiting in the queue when the worker goes,
    // whatever has become of the first.
    for (int i = 0; i < 3; ++i)
      worker->query(rig, &context, [&](const RigResult<RigReading> &) { ++delivered; });
    worker.reset();  // one request may be under way; it finishes on its own
    // With the worker gone no later request can show that the result of the
    // one under way was dropped; a query of the local daemon takes well under
    // a second, so a result delivered anyway would have come by now.
    QTest::qWait(1000);
    QCOMPARE(delivered, 0);
  }
}

// A transmitter that stays keyed is the worst outcome, so a refused PTT off is tried again before
// it is reported, and then reported once. This needs a daemon of its own, because the shared one
// accepts PTT.
void RigControlTest::failedUnkeyIsRetriedThenReported() {
  // Without PTT through the rig, the dummy refuses every PTT request.
  RigDaemon noPtt;
  QString problem;
  REQUIRE_SERVICE(noPtt.start(&problem, false), problem);
  const RigConfig rig =
      catRigConfig(RigDaemon::kNetworkModel, noPtt.address(), QStringLiteral("Default"));
  RigWorker worker;
  QObject context;
  QStringList errors;
  // Refused as well, but key() has no callback, so the refusal shows only as the single true in
  // the daemon's list.
  worker.key(rig);
  worker.unkey(rig, &context, [&](const RigResult<> &r) { errors << r.error; });
  QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 20000);
  QCOMPARE(errors.front(), QStringLiteral("PTT off failed: Invalid parameter"));
  QList<bool> states;
  for (const RigDaemon::PttRequest &request : noPtt.pttRequests()) states << request.on;
  // One attempt to key, then four to unkey: the first and three retries. Keying is not repeated.
  QCOMPARE(states, (QList<bool>{true, false, false, false, false}));
}

// No window is needed, but the worker's results need an event loop, which a QCoreApplication
// provides. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(RigControlTest)
#include "tst_rig_control.moc"
