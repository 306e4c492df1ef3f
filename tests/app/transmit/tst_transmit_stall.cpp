// A rig-control daemon that stalls while the transmitter is keyed (stopped
// with SIGSTOP, resumed 20 s later), with the window open and with the window
// closed during the stall: the unkeying is tried until the rig confirms it,
// the operator is told when it fails and again when it is confirmed, quitting
// meanwhile warns and waits, and PTT read back through the daemon is off soon
// after the resume.

#include <signal.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/transmit/transmit_indicator.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

using test_services::PulseServer;
using test_services::RigDaemon;
using namespace window_test;
using namespace std::chrono_literals;

namespace {

constexpr auto kStall = 20s;

// Sends SIGCONT to the daemon `kStall` after it was stopped, from a thread
// of its own, so the test's thread may block meanwhile.
class Stall {
 public:
  explicit Stall(qint64 pid) : pid(static_cast<pid_t>(pid)) {
    ::kill(this->pid, SIGSTOP);
    resumer = std::thread([this] {
      std::this_thread::sleep_for(kStall);
      ::kill(this->pid, SIGCONT);
      resumed.start();
    });
  }
  ~Stall() {
    resumer.join();
    ::kill(pid, SIGCONT);
  }
  bool isOver() const { return resumed.isValid(); }
  qint64 msSinceResume() const { return resumed.elapsed(); }

 private:
  pid_t pid;
  std::thread resumer;
  QElapsedTimer resumed;
};

// What the program writes to standard error while `run` runs.
QString standardErrorOf(const std::function<void()> &run) {
  QTemporaryFile file;
  if (!file.open()) return {};
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file.handle(), STDERR_FILENO);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  file.seek(0);
  return QString::fromUtf8(file.readAll());
}

}  // namespace

class TransmitStallTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case starts a daemon of its own, since it stops that daemon.
  void initTestCase() { services.start(test_services::StationFixture::kAudio); }
  void init() { services.freshSendingStore(); }

  void stalledDaemonIsUnkeyedOnceItResumes() {
    REQUIRE_AUDIO(services);
    RigDaemon daemon;
    QString problem;
    REQUIRE_SERVICE(daemon.start(&problem), problem);
    storeRig(RigDaemon::kNetworkModel, daemon.address());
    MainWindow window(WindowServices::standard());
    typeAndSend(window, QStringLiteral("CQ TEST"));
    QTRY_COMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
    QStringList notices;
    {
      Stall stall(daemon.pid());
      // The transmission ends during the stall; its unkeying fails.
      QTRY_VERIFY_WITH_TIMEOUT((notices += takeNotices(window), !notices.isEmpty()), 19000);
      // A stopped daemon leaves connections unanswered until its queue of
      // pending connections is full, and refuses them after that.
      QVERIFY2(notices.front().startsWith(
                   QStringLiteral("The transmitter could not be unkeyed: Connection failed: ")),
               qPrintable(notices.front()));
      QCOMPARE(window.transmitIndicator()->markText(), QStringLiteral("PTT OFF NOT CONFIRMED"));
      QVERIFY(!sendingAllowed(window));  // no new transmission meanwhile
      // Quitting now warns, and waits for the confirmation.
      QObject::disconnect(&window, &MainWindow::readyToQuit, nullptr, nullptr);
      QSignalSpy quit(&window, &MainWindow::readyToQuit);
      menuAction(window, QStringLiteral("&File"), QStringLiteral("&Quit"))->trigger();
      QTRY_VERIFY((notices += takeNotices(window), notices.size() == 2));
      QCOMPARE(notices.back(),
               QStringLiteral("PTT off is not confirmed: the transmitter may still be keyed. "
                              "Tallivo keeps trying to unkey it for up to 30 s before it exits."));
      QTRY_VERIFY_WITH_TIMEOUT(stall.isOver(), 25000);
      QCOMPARE(quit.size(), 0);
      QCOMPARE(notices.size(), 2);  // told once, not at every retry
      QTRY_VERIFY_WITH_TIMEOUT((notices += takeNotices(window), notices.size() == 3), 20000);
      qInfo("PTT off confirmed %lld ms after the daemon resumed", stall.msSinceResume());
      QTRY_COMPARE(quit.size(), 1);
    }
    QCOMPARE(notices.back(), QStringLiteral("PTT off is confirmed: the transmitter is unkeyed."));
    QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
    QCOMPARE(window.transmitIndicator()->markText(), QString());
  }

  void windowClosedDuringTheStallUnkeysBeforeItGoes() {
    REQUIRE_AUDIO(services);
    RigDaemon daemon;
    QString problem;
    REQUIRE_SERVICE(daemon.start(&problem), problem);
    storeRig(RigDaemon::kNetworkModel, daemon.address());
    auto window = std::make_unique<MainWindow>(WindowServices::standard());
    typeAndSend(*window, QStringLiteral("CQ TEST"));
    QTRY_COMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("1"));
    qint64 afterResumeMs = -1;
    const QString told = standardErrorOf([&] {
      Stall stall(daemon.pid());
      window.reset();  // closing keeps trying until the rig confirms
      QVERIFY(stall.isOver());
      afterResumeMs = stall.msSinceResume();
    });
    qInfo("the window went %lld ms after the daemon resumed", afterResumeMs);
    QCOMPARE(daemon.query({QStringLiteral("t")}), QStringLiteral("0"));
    QVERIFY2(told.contains(QStringLiteral("the transmitter may still be keyed")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("PTT off is confirmed")), qPrintable(told));
  }

 private:
  test_services::StationFixture services;
};

QTEST_MAIN(TransmitStallTest)
#include "tst_transmit_stall.moc"
