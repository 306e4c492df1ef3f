// Chat view benchmark: what the conversation costs the window's thread as it
// grows over a day on the air. A real MainWindow (offscreen unless a platform
// is named) gets messages one at a time through its conversation's
// addMessage, as the decoder's and the send button's would arrive: mostly
// received ones with a caption, every seventh sent, a few long enough to wrap.
// The window's pending events run before the clock starts (what the last add
// or resize left behind is not this one's), and again after the add before it
// stops (layout, painting), so the time is what the operator waits for before
// the window answers again, and nothing of the benchmark's own.
//
//   bench_chat_view                     20,000 messages
//   bench_chat_view --messages N        N messages
//   bench_chat_view --smoke             2,000 messages; for the test suite
//   bench_chat_view --stations N        the stations heard with N stations (see
//                                       benchStations below); with --messages
// Options: --every N (a report line per N messages, 1,000), --time-limit S
// (stop once the adding has taken S seconds, 1,800), --find TEXT (the find
// bar open with TEXT typed in it, counting the matches as they come), --seed N
//
// Per report line: the time to add one message over the last N (median, 99th
// percentile, longest), the same in CPU time of the window's thread (on a
// loaded machine the wall time also holds the time the thread waited for a
// core), one resize relayout with all the messages in the view (the window
// 60 px narrower, laid out and painted), and the resident memory of the
// process then (/proc/self/statm). The machine's load average is printed
// before and after: a wall p99 far above the CPU p99 is other work holding
// the cores (Qt's painting hands large fills to a thread pool and waits for it).

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat/chat_find_bar.h"
#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/chat/conversation.h"
#include "app/stations/coded_stations.h"
#include "app/stations/station_calls.h"
#include "app/stations/station_table.h"
#include "app/stations/stations_panel.h"
#include "app/window/main_window.h"
#include "station/settings.h"

namespace {

constexpr std::string_view kCalls[] = {"K1ABC",  "W9XYZ",  "DL1ABC", "G4XYZ", "JA1QRP",
                                       "VK2DEF", "PY2GHI", "T3ST",   "F5JKL", "EA3MNO"};
constexpr std::string_view kLocators[] = {"FN42", "EN61", "JO62", "IO91", "PM95",
                                          "QF56", "GG66", "JN18", "JN11", "KP20"};
constexpr int kSentEvery = 7;       // one message in seven is the station's own
constexpr int kLongEvery = 23;      // one in 23 is long enough to wrap at the default width
constexpr int kResizeStepPx = 60;   // the relayout measured: this much narrower, then back
constexpr int kWindowWidth = 480;   // px
constexpr int kWindowHeight = 700;  // px

struct Options {
  int messages = 20000;
  int every = 1000;
  double timeLimitS = 1800.0;
  std::uint32_t seed = 1;
  QString find;  // typed into the find bar, open while the messages come; empty: closed
  std::string command;
};

Options parseOptions(int argc, char **argv) {
  Options options;
  options.command = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    options.command += ' ';
    options.command += argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[i]);
        std::exit(2);
      }
      options.command += ' ';
      options.command += argv[i + 1];
      return argv[++i];
    };
    if (arg == "--smoke") {
      options.messages = 2000;
    } else if (arg == "--messages") {
      options.messages = std::atoi(value());
    } else if (arg == "--every") {
      options.every = std::max(1, std::atoi(value()));
    } else if (arg == "--time-limit") {
      options.timeLimitS = std::atof(value());
    } else if (arg == "--find") {
      options.find = QString::fromLocal8Bit(value());
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint32_t>(std::atoi(value()));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--smoke] [--messages N] [--every N] [--time-limit S] [--find TEXT] "
                   "[--seed N]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

struct Spread {
  double median = 0, p99 = 0, longest = 0;
};

Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  return {at(0.5), at(0.99), values.back()};
}

// CPU time of the calling thread, ms.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double residentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  const double pages = fields.value(1).toDouble();
  return pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// "load average 3.12 over 1 min, 16 cores": how busy the machine is besides.
std::string machineLoad() {
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  const QByteArray oneMinute =
      loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0) : QByteArray("?");
  return QStringLiteral("load average %1 over 1 min, %2 cores")
      .arg(QString::fromLatin1(oneMinute))
      .arg(sysconf(_SC_NPROCESSORS_ONLN))
      .toStdString();
}

// A message as the band gives them: calls, reports, locators, now and then a long line.
QString messageText(std::mt19937 &random, int index) {
  auto pick = [&](const auto &table) {
    return QString::fromLatin1(table[random() % std::size(table)].data());
  };
  const QString a = pick(kCalls), b = pick(kCalls);
  if (index % kLongEvery == 0)
    return QStringLiteral("%1 %2 NAME BOB QTH %3 RIG 5W DIPOLE WX SUNNY 20C TNX QSO 73 ES GL")
        .arg(a, b, pick(kLocators));
  switch (random() % 4) {
    case 0:
      return QStringLiteral("CQ %1 %2").arg(a, pick(kLocators));
    case 1:
      return QStringLiteral("%1 %2 -%3").arg(a, b).arg(random() % 20);
    case 2:
      return QStringLiteral("%1 %2 RR73").arg(a, b);
    default:
      return QStringLiteral("%1 %2 %3").arg(a, b, pick(kLocators));
  }
}

// ---------------------------------------------------------------------------
// --stations N: what the stations heard cost the window per arriving message,
// on a band of N stations with the chat holding --messages messages (20,000).
// The chat and the table are first filled, untimed, with messages from N
// senders spread over the last 55 minutes (so that none has aged out); then
// kMeasuredArrivals more arrive one at a time. For each, the clock runs over
// what the window's thread does for the panel: the sender rules and the
// "for me" match on the codec's callsigns (the decoder's thread reads those),
// the table's row, the sorted view's re-sort and the repaint; and, apart,
// the whole arrival with its bubble while a station's filter is on. Before
// each half the window's pending events have run.

constexpr int kMeasuredArrivals = 2000;
constexpr qint64 kBandSpanMs = 55 * 60 * 1000;  // every message within the hour

// "K1AAA" ... : N distinct callsigns the codec packs.
QString stationCall(int index) {
  const char digit = static_cast<char>('0' + index % 10);
  const int rest = index / 10;
  return QStringLiteral("K%1%2%3%4")
      .arg(QChar(digit))
      .arg(QChar(static_cast<char>('A' + rest / 676 % 26)))
      .arg(QChar(static_cast<char>('A' + rest / 26 % 26)))
      .arg(QChar(static_cast<char>('A' + rest % 26)));
}

QString stationText(std::mt19937 &random, int stations) {
  const QString locator = QString::fromLatin1(kLocators[random() % std::size(kLocators)].data(), 4);
  const QString from = stationCall(static_cast<int>(random() % stations));
  const QString to = stationCall(static_cast<int>(random() % stations));
  switch (random() % 3) {
    case 0:
      return QStringLiteral("CQ DE %1 %2").arg(from, locator);
    case 1:
      return QStringLiteral("%1 DE %2 599 %3").arg(to, from, locator);
    default:
      return QStringLiteral("%1 %2 -%3").arg(to, from).arg(random() % 20);
  }
}

// One arrival's station half, as Conversation and the table do it.
void stationArrives(StationTable &table, const QString &text, const QDateTime &utc,
                    std::mt19937 &random) {
  const CodedStations coded = codedStations(text.toStdString());  // the decoder's thread
  QStringList calls;
  for (const std::string &call : coded.callsigns) calls.append(QString::fromStdString(call));
  HeardMessage heard;
  heard.utc = utc;
  heard.sender = senderOf(text.split(u' ', Qt::SkipEmptyParts), calls);
  heard.snrDb = -static_cast<int>(random() % 20);
  heard.audioHz = 1200 + static_cast<int>(random() % 500);
  heard.locator = QString::fromStdString(coded.locator);
  // Read from the settings at each message, as the conversation does.
  heard.forMe = mentionsCallsign(text, storedCallsign());
  table.heard(heard);
}

int benchStations(const Options &options, int stations) {
  QTemporaryDir store;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("K1ABC"));
  QSettings().setValue(settings_keys::kMyLocator, QStringLiteral("JO22"));
  MainWindow window(WindowServices::standard(store.filePath(QStringLiteral("traffic.log"))));
  window.resize(kWindowWidth, kWindowHeight);
  window.show();
  QApplication::processEvents();
  StationTable &table = *window.stationsHeard()->table();
  window.stationsHeard()->setMyLocator(storedMyLocator());

  std::printf("command: %s\n", options.command.c_str());
  std::mt19937 random(options.seed);
  const int total = options.messages + kMeasuredArrivals;
  const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-kBandSpanMs);
  const auto utcOf = [&](int i) { return start.addMSecs(kBandSpanMs * i / total); };
  QElapsedTimer fill;
  fill.start();
  for (int i = 0; i < options.messages; ++i) {
    const QString text = stationText(random, stations);
    window.conversation()->addMessage(text, false, QString(), utcOf(i));
    stationArrives(table, text, utcOf(i), random);
    // Every station heard at least once, as on a band that busy.
    if (i < stations)
      stationArrives(table, QStringLiteral("CQ DE ") + stationCall(i), utcOf(i), random);
  }
  QApplication::processEvents();
  std::printf(
      "window %d x %d; %d messages in the chat, %d stations in the table (filled in %.1f s)\n",
      kWindowWidth, kWindowHeight, window.findChild<ChatView *>()->model()->count(),
      table.rowCount(), static_cast<double>(fill.elapsed()) / 1000.0);

  std::vector<double> panelMs, panelCpuMs, arrivalMs;
  for (int i = 0; i < kMeasuredArrivals; ++i) {
    const QDateTime utc = utcOf(options.messages + i);
    // The first half with no station selected, the second with one filtering the chat.
    if (i == kMeasuredArrivals / 2) {
      window.stationsHeard()->view()->selectRow(0);
      QApplication::processEvents();
    }
    const QString text = stationText(random, stations);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuMs();
    stationArrives(table, text, utc, random);
    QApplication::processEvents();
    panelMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    panelCpuMs.push_back(threadCpuMs() - cpuBefore);
    clock.restart();
    window.conversation()->addMessage(text, false, QString(), utc);
    QApplication::processEvents();
    arrivalMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  const Spread panel = spreadOf(panelMs);
  const Spread cpu = spreadOf(panelCpuMs);
  const Spread bubble = spreadOf(arrivalMs);
  std::printf("%d arrivals (half with a station's filter on), ms: %10s %10s %10s\n",
              kMeasuredArrivals, "median", "p99", "max");
  std::printf("  stations heard, wall          %10.3f %10.3f %10.2f\n", panel.median, panel.p99,
              panel.longest);
  std::printf("  stations heard, CPU           %10.3f %10.3f %10.2f\n", cpu.median, cpu.p99,
              cpu.longest);
  std::printf("  its bubble (for comparison)   %10.3f %10.3f %10.2f\n", bubble.median, bubble.p99,
              bubble.longest);
  std::printf("%d stations in the table at the end; resident %.1f MB\n", table.rowCount(),
              residentMb());
  return 0;
}

// Takes "--stations N" out of the arguments; 0 when not given.
int takeStationsOption(int &argc, char **argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--stations") continue;
    const int stations = std::max(1, std::atoi(argv[i + 1]));
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return stations;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string fullCommand = [&] {
    std::string c = argv[0];
    for (int i = 1; i < argc; ++i) c += std::string(" ") + argv[i];
    return c;
  }();
  const int stations = takeStationsOption(argc, argv);
  Options options = parseOptions(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));
  if (stations > 0) {
    options.command = fullCommand;
    return benchStations(options, stations);
  }
  QTemporaryDir store;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());

  MainWindow window(WindowServices::standard(store.filePath(QStringLiteral("traffic.log"))));
  window.resize(kWindowWidth, kWindowHeight);
  window.show();
  if (!options.find.isEmpty()) {
    auto *findBar = window.findChild<ChatFindBar *>();
    findBar->open();
    findBar->findChild<QLineEdit *>(QStringLiteral("findField"))->setText(options.find);
  }
  QApplication::processEvents();

  std::printf("command: %s\n", options.command.c_str());
  std::printf("machine: %s\n", machineLoad().c_str());
  std::printf(
      "window %d x %d; per %d messages: add one message (ms; wall, then CPU of the window's "
      "thread), resize relayout (ms), resident memory (MB)\n",
      kWindowWidth, kWindowHeight, options.every);
  std::printf("%9s %10s %10s %10s %10s %10s %10s %10s\n", "messages", "add med", "add p99",
              "add max", "cpu p99", "cpu max", "resize", "resident");

  std::mt19937 random(options.seed);
  std::vector<double> addMs;
  std::vector<double> addCpuMs;
  QElapsedTimer total;
  total.start();
  QDateTime utc = QDateTime::currentDateTimeUtc();
  int added = 0;
  for (; added < options.messages; ++added) {
    const bool sent = added % kSentEvery == kSentEvery - 1;
    const QString text = messageText(random, added);
    utc = utc.addMSecs(1888);
    const QString caption =
        sent ? Conversation::sentCaption(utc)
             : Conversation::receivedCaption(utc, -static_cast<int>(random() % 20),
                                             1200 + static_cast<int>(random() % 500), false);
    // What the last add or resize left to do runs before the clock starts.
    QApplication::processEvents();
    const double cpuBefore = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    window.conversation()->addMessage(text, sent, caption);
    QApplication::processEvents();
    const qint64 wallNs = clock.nsecsElapsed();
    const double cpuMs = threadCpuMs() - cpuBefore;
    addMs.push_back(static_cast<double>(wallNs) / 1e6);
    addCpuMs.push_back(cpuMs);

    if ((added + 1) % options.every == 0 || added + 1 == options.messages) {
      QElapsedTimer resizeClock;
      resizeClock.start();
      window.resize(kWindowWidth - kResizeStepPx, kWindowHeight);
      QApplication::processEvents();
      const double resizeMs = static_cast<double>(resizeClock.nsecsElapsed()) / 1e6;
      window.resize(kWindowWidth, kWindowHeight);
      QApplication::processEvents();
      const Spread add = spreadOf(addMs);
      const Spread cpu = spreadOf(addCpuMs);
      std::printf("%9d %10.3f %10.3f %10.1f %10.3f %10.1f %10.1f %10.1f\n", added + 1, add.median,
                  add.p99, add.longest, cpu.p99, cpu.longest, resizeMs, residentMb());
      std::fflush(stdout);
      addMs.clear();
      addCpuMs.clear();
      if (static_cast<double>(total.elapsed()) / 1000.0 > options.timeLimitS) {
        ++added;
        break;
      }
    }
  }
  if (added < options.messages)
    std::printf("stopped after %d messages: the time limit of %.0f s was reached\n", added,
                options.timeLimitS);
  std::printf("total %.1f s; machine: %s\n", static_cast<double>(total.elapsed()) / 1000.0,
              machineLoad().c_str());
  return 0;
}
