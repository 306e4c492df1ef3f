// The stations heard in the real window: rows from this session and the
// history, distance and bearing once the own locator is stored, the chat
// filtered to a station, messages for this station marked and alerted (the
// sound on the computer's default output, not the rig's), replies from a
// bubble and a row, the traffic log at a message's line, the panel hidden
// and remembered.

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/chat/chat_find_bar.h"
#include "app/chat/chat_theme.h"
#include "app/chat/conversation.h"
#include "app/chat/traffic_log.h"
#include "app/chat/traffic_log_viewer.h"
#include "app/receive/varq_decoder.h"
#include "app/stations/coded_stations.h"
#include "app/stations/stations_panel.h"
#include "app/window/alert_sound.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

namespace {

constexpr auto kMyCall = "0Z9UX";

ReceivedMessage received(const char *text, float snr, float hz, const QDateTime &start) {
  return window_test::decodedMessage(QString::fromLatin1(text), snr, hz, start);
}

StationsPanel *panel(MainWindow &window) { return window.stationsHeard(); }

// The text of `column` in the row of `callsign`, as the table shows it.
QString cell(MainWindow &window, const QString &callsign, int column) {
  QAbstractItemModel *model = panel(window)->view()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, StationTable::Callsign).data().toString() == callsign)
      return model->index(row, column).data().toString();
  return QStringLiteral("<no row %1>").arg(callsign);
}

QModelIndex rowIndex(MainWindow &window, const QString &callsign) {
  QAbstractItemModel *model = panel(window)->view()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, StationTable::Callsign).data().toString() == callsign)
      return model->index(row, StationTable::Callsign);
  return {};
}

int chatRowOf(MainWindow &window, const QString &text) {
  const ChatModel *model = window_test::chatView(window)->model();
  for (int row = model->count() - 1; row >= 0; --row)
    if (model->at(row).text == text) return row;
  return -1;
}

QStringList shownTexts(MainWindow &window) {
  QStringList texts;
  ChatView *view = window_test::chatView(window);
  for (int row = 0; row < view->model()->count(); ++row)
    if (view->model()->at(row).kind == ChatMessage::Kind::Message && view->isRowShown(row))
      texts.append(view->model()->at(row).text);
  return texts;
}

// Runs `act` on the widget `find` gives once it is there (a menu or a dialog
// that opens next, with an event loop of its own), looking every 10 ms; after
// `attempts` looks, closes whatever popup or dialog is open so that the test
// fails instead of hanging.
void whenOpen(const std::function<QWidget *()> &find, const std::function<void(QWidget *)> &act,
              int attempts = 500) {
  QTimer::singleShot(10, [find, act, attempts] {
    if (QWidget *open = find()) {
      act(open);
      return;
    }
    if (attempts > 0) return whenOpen(find, act, attempts - 1);
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    if (QWidget *modal = QApplication::activeModalWidget()) modal->close();
  });
}

// Runs `pick` on the context menu that opens next, then closes it.
void onNextMenu(const std::function<void(QMenu *)> &pick) {
  whenOpen([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
           [pick](QWidget *menu) {
             pick(static_cast<QMenu *>(menu));
             menu->close();
           });
}

QAction *actionNamed(QMenu *menu, const QString &text) {
  for (QAction *action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

QStringList actionTexts(QMenu *menu) {
  QStringList texts;
  for (QAction *action : menu->actions())
    if (!action->isSeparator()) texts.append(action->text());
  return texts;
}

void rightClick(QWidget *target, QPoint at) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &event);
}

}  // namespace

class TestStationsHeard : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void rowsFromTheSessionAndTheHistory();
  void distanceAndBearingOnceTheOwnLocatorIsStored();
  void selectingAStationFiltersTheChat();
  void messagesForMeAreMarkedInLightAndDarkPalettes();
  void messagesForMeAlertAnInactiveWindow();
  void replyFromABubble();
  void replyFromAStationRow();
  void quickLinesFillInTheSelectedStation();
  void contextMenusReplyCopyAndShowTheLogLine();
  void thePanelHidesAndStaysHidden();

 private:
  test_services::StationFixture services;
  QTemporaryDir dir;
  QString logPath;
};

void TestStationsHeard::initTestCase() {
  services.start(test_services::StationFixture::kAudio);
  QVERIFY2(services.pulseUp, qPrintable(services.pulseProblem));
  using test_services::PulseServer;
  // The rig's output, apart from the default sink the alert must use; and a
  // quiet capture, so that the window decodes only what the test hands it.
  QVERIFY(PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=rig_sink"), QStringLiteral("rate=48000")}));
  QVERIFY(PulseServer::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("master=rig_sink.monitor"),
                              QStringLiteral("source_name=quiet_mic")}));
  QVERIFY(PulseServer::pactl({QStringLiteral("set-default-sink"), QStringLiteral("test_sink")}));
}

void TestStationsHeard::init() {
  services.freshSendingStore();
  test_services::storeTransceiverValue(settings_keys::kAudioInputDeviceId, QByteArray("quiet_mic"));
  test_services::storeTransceiverValue(settings_keys::kAudioOutputDeviceId, QByteArray("rig_sink"));
  QSettings().setValue(settings_keys::kCallsign, QString::fromLatin1(kMyCall));
  logPath = dir.filePath(QStringLiteral("%1/traffic.log").arg(QTest::currentTestFunction()));
}

void TestStationsHeard::rowsFromTheSessionAndTheHistory() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  {
    TrafficLog log(logPath);
    TrafficEntry entry;
    entry.direction = TrafficEntry::Direction::Received;
    entry.utc = now.addSecs(-300);
    entry.audioHz = 1420;
    entry.snrDb = -7;
    entry.text = QStringLiteral("CQ DE K1ABC FN42");
    QVERIFY(log.append(entry).isEmpty());
    // Over an hour ago: in the chat's history, not among the stations heard.
    entry.utc = now.addSecs(-4000);
    entry.text = QStringLiteral("CQ DE 0Q7RST");
    QVERIFY(log.append(entry).isEmpty());
  }
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  window.conversation()->messageDecoded(received("CQ 0B2XYZ CQ", -14.4f, 1502.3f, now));
  window.conversation()->messageDecoded(
      received("K1ABC DE 0B2XYZ 599 JO22", -9.0f, 1510.0f, now.addSecs(20)));
  // No sender said, or not a callsign the codec packs: no row.
  window.conversation()->messageDecoded(received("0B2XYZ TU", 0.0f, 1600.0f, now));
  window.conversation()->messageDecoded(received("CQ DE HOME/QRP", 0.0f, 1600.0f, now));

  QTableView *table = panel(window)->view();
  QCOMPARE(table->model()->rowCount(), 2);
  QCOMPARE(cell(window, "0B2XYZ", StationTable::Messages), QStringLiteral("2"));
  QCOMPARE(cell(window, "0B2XYZ", StationTable::Snr), QStringLiteral("-9"));
  QCOMPARE(cell(window, "0B2XYZ", StationTable::Offset), QStringLiteral("1510"));
  QCOMPARE(cell(window, "0B2XYZ", StationTable::Locator), QStringLiteral("JO22"));
  QCOMPARE(cell(window, "0B2XYZ", StationTable::LastHeard),
           now.addSecs(20).toString(QStringLiteral("HH:mm")) + QStringLiteral(" · just now"));
  QCOMPARE(cell(window, "K1ABC", StationTable::Locator), QStringLiteral("FN42"));
  QCOMPARE(cell(window, "K1ABC", StationTable::LastHeard),
           now.addSecs(-300).toString(QStringLiteral("HH:mm")) + QStringLiteral(" · 5 min ago"));
  // Newest first until the operator clicks a column's header.
  QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("0B2XYZ"));
  QTest::mouseClick(
      table->horizontalHeader()->viewport(), Qt::LeftButton, {},
      QPoint(table->horizontalHeader()->sectionViewportPosition(StationTable::Snr) + 5,
             table->horizontalHeader()->height() / 2));
  const QString lowest = table->model()->index(0, 0).data().toString();
  QTest::mouseClick(
      table->horizontalHeader()->viewport(), Qt::LeftButton, {},
      QPoint(table->horizontalHeader()->sectionViewportPosition(StationTable::Snr) + 5,
             table->horizontalHeader()->height() / 2));
  QCOMPARE_NE(table->model()->index(0, 0).data().toString(), lowest);
  QCOMPARE(lowest, QStringLiteral("0B2XYZ"));  // -9 below -7, ascending first
  // Without an own locator, no distance or bearing.
  QVERIFY(table->isColumnHidden(StationTable::Distance));
  QVERIFY(table->isColumnHidden(StationTable::Bearing));
}

void TestStationsHeard::distanceAndBearingOnceTheOwnLocatorIsStored() {
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  window.conversation()->messageDecoded(
      received("CQ DE K1ABC FN42", -9.0f, 1510.0f, QDateTime::currentDateTimeUtc()));
  QTableView *table = panel(window)->view();
  QVERIFY(table->isColumnHidden(StationTable::Distance));
  // Stored while the settings dialog is open (the dialog's own field does
  // it): read when the dialog closes, whichever way.
  whenOpen([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); },
           [](QWidget *dialog) {
             QSettings().setValue(settings_keys::kMyLocator, QStringLiteral("JO22"));
             static_cast<QDialog *>(dialog)->reject();
           });
  window.openSettingsDialog();
  QVERIFY(!table->isColumnHidden(StationTable::Distance));
  QVERIFY(!table->isColumnHidden(StationTable::Bearing));
  const int km = cell(window, "K1ABC", StationTable::Distance).toInt();
  QVERIFY2(km > 5400 && km < 5700, qPrintable(cell(window, "K1ABC", StationTable::Distance)));
  QVERIFY(cell(window, "K1ABC", StationTable::Bearing).endsWith(u'°'));
}

void TestStationsHeard::selectingAStationFiltersTheChat() {
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("CQ 0B2XYZ CQ", -14.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("CQ DE K1ABC FN42", -9.0f, 1420.0f, now));
  window.conversation()->messageDecoded(received("0B2XYZ DE K1ABC 599", -9.0f, 1420.0f, now));
  window.conversation()->messageDecoded(received("K1ABC DE 0B2XYZ/P 73", -9.0f, 1502.0f, now));
  window_test::typeAndSend(window, QStringLiteral("QRZ?"));
  const QStringList all = shownTexts(window);
  QCOMPARE(all.size(), 5);
  const int neighbours = window_test::chatView(window)->rowGeometry(1).bubble.top() -
                         window_test::chatView(window)->rowGeometry(0).bubble.top();

  QTableView *table = panel(window)->view();
  table->selectRow(rowIndex(window, QStringLiteral("0B2XYZ")).row());
  QCOMPARE(shownTexts(window),
           QStringList({"CQ 0B2XYZ CQ", "0B2XYZ DE K1ABC 599", "K1ABC DE 0B2XYZ/P 73"}));
  ChatFindBar *finder = window.findChild<ChatFindBar *>();
  QVERIFY(finder->isVisible());
  QCOMPARE(window.findChild<QLabel *>(QStringLiteral("stationFilter"))->text(),
           QStringLiteral("Only 0B2XYZ:"));
  // Hidden rows take no room, not even their spacing: two shown bubbles with a
  // hidden one between them sit as close as two neighbours did unfiltered.
  ChatView *view = window_test::chatView(window);
  const auto gapBetween = [&](const char *upper, const char *lower) {
    return view->rowGeometry(chatRowOf(window, lower)).bubble.top() -
           view->rowGeometry(chatRowOf(window, upper)).bubble.top();
  };
  QCOMPARE(gapBetween("CQ 0B2XYZ CQ", "0B2XYZ DE K1ABC 599"), neighbours);
  // Arriving while the filter is on: shown only when it names the station.
  window.conversation()->messageDecoded(received("CQ DE T3ST", -9.0f, 1420.0f, now));
  window.conversation()->messageDecoded(received("0B2XYZ DE T3ST", -9.0f, 1420.0f, now));
  QCOMPARE(shownTexts(window).last(), QStringLiteral("0B2XYZ DE T3ST"));
  QCOMPARE(shownTexts(window).size(), 4);
  // The find bar steps among the shown messages only.
  auto *field = finder->findChild<QLineEdit *>(QStringLiteral("findField"));
  field->setText(QStringLiteral("K1ABC"));
  QCOMPARE(finder->countText(), QStringLiteral("2 of 2"));

  table->selectRow(rowIndex(window, QStringLiteral("K1ABC")).row());
  QCOMPARE(shownTexts(window),
           QStringList({"CQ DE K1ABC FN42", "0B2XYZ DE K1ABC 599", "K1ABC DE 0B2XYZ/P 73"}));
  const QStringList everything = all + QStringList({"CQ DE T3ST", "0B2XYZ DE T3ST"});
  // Closing the find bar shows everything again and lets go of the station.
  finder->dismiss();
  QCOMPARE(shownTexts(window), everything);
  QVERIFY(panel(window)->selectedStation().isEmpty());
  table->selectRow(0);
  table->clearSelection();
  QCOMPARE(shownTexts(window), everything);
}

void TestStationsHeard::messagesForMeAreMarkedInLightAndDarkPalettes() {
  MainWindow window(WindowServices::standard(logPath));
  window.resize(480, 720);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("CQ 0B2XYZ CQ", -14.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ 599 JO22", -9.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("0Z9UX/P DE K1ABC", -9.0f, 1420.0f, now));
  window.conversation()->messageDecoded(received("0Z9UXA DE T3ST", -9.0f, 1420.0f, now));
  const ChatModel *model = window_test::chatView(window)->model();
  QCOMPARE(model->at(chatRowOf(window, "CQ 0B2XYZ CQ")).forMe, false);
  QCOMPARE(model->at(chatRowOf(window, "0Z9UX DE 0B2XYZ 599 JO22")).forMe, true);
  QCOMPARE(model->at(chatRowOf(window, "0Z9UX/P DE K1ABC")).forMe, true);
  QCOMPARE(model->at(chatRowOf(window, "0Z9UXA DE T3ST")).forMe, false);
  QVERIFY(rowIndex(window, QStringLiteral("0B2XYZ")).data(Qt::BackgroundRole).isValid());
  QVERIFY(!rowIndex(window, QStringLiteral("T3ST")).data(Qt::BackgroundRole).isValid());

  ChatView *view = window_test::chatView(window);
  const QPalette light = QApplication::palette();
  for (const QPalette &palette : {light, window_test::darkPalette()}) {
    QApplication::setPalette(palette);
    const ChatTheme theme = chatTheme(palette);
    const QImage shot = view->viewport()->grab().toImage();
    // The band down the left of the bubble for me, at mid-height; the
    // bubble's own colour at the same place of one that is not.
    const QRect forMe = view->rowGeometry(chatRowOf(window, "0Z9UX DE 0B2XYZ 599 JO22")).bubble;
    const QRect other = view->rowGeometry(chatRowOf(window, "CQ 0B2XYZ CQ")).bubble;
    const qreal ratio = shot.devicePixelRatio();
    const auto pixel = [&](QPoint p) { return shot.pixelColor((p * ratio)); };
    QCOMPARE(pixel(QPoint(forMe.left() + 3, forMe.center().y())), theme.forMe);
    QCOMPARE(pixel(QPoint(other.left() + 3, other.center().y())), theme.receivedBubble);
    // Apart from the bubble in either palette.
    QVERIFY(std::abs(theme.forMe.lightness() - theme.receivedBubble.lightness()) > 40);
  }
  QApplication::setPalette(light);
}

void TestStationsHeard::messagesForMeAlertAnInactiveWindow() {
  REQUIRE_AUDIO(services);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  {
    // Active: no urgency hint, no sound, even with the sound turned on.
    QSettings().setValue(settings_keys::kAlertSoundForMe, true);
    MainWindow window(WindowServices::standard(logPath));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ", -9.0f, 1502.0f, now));
    QCOMPARE(window.forMeAlertsRaised(), 0);
    QVERIFY(window.alertSound()->device().isNull());
  }
  {
    // Not active, the sound off: the hint alone, and only for a message for me.
    QSettings().setValue(settings_keys::kAlertSoundForMe, false);
    MainWindow window(WindowServices::standard(logPath));
    QVERIFY(!window.isActiveWindow());
    window.conversation()->messageDecoded(received("CQ DE 0B2XYZ", -9.0f, 1502.0f, now));
    QCOMPARE(window.forMeAlertsRaised(), 0);
    window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ", -9.0f, 1502.0f, now));
    QCOMPARE(window.forMeAlertsRaised(), 1);
    QVERIFY(window.alertSound()->device().isNull());
  }
  // The sound turned on: played whole, on the default output, not the rig's.
  QSettings().setValue(settings_keys::kAlertSoundForMe, true);
  MainWindow window(WindowServices::standard(logPath));
  window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ", -9.0f, 1502.0f, now));
  QCOMPARE(window.forMeAlertsRaised(), 1);
  const QAudioDevice played = window.alertSound()->device();
  QVERIFY(!played.isNull());
  QCOMPARE(played.id(), QMediaDevices::defaultAudioOutput().id());
  QCOMPARE_NE(played.id(), QByteArray("rig_sink"));
  QTRY_VERIFY_WITH_TIMEOUT(window.alertSound()->finished(), 10000);
}

// The reply in the input, ready to type on.
#define EXPECT_REPLY(line)                                 \
  do {                                                     \
    QCOMPARE(edit->text(), QStringLiteral(line));          \
    QCOMPARE(edit->cursorPosition(), edit->text().size()); \
    QTRY_VERIFY(edit->hasFocus());                         \
  } while (false)

void TestStationsHeard::replyFromABubble() {
  MainWindow window(WindowServices::standard(logPath));
  QVERIFY(window_test::showFocused(window));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ 599 JO22", -9.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("CQ DE K1ABC FN42", -9.0f, 1420.0f, now));
  window_test::typeAndSend(window, QStringLiteral("CQ DE 0Z9UX"));
  QLineEdit *edit = window_test::messageEdit(window);
  ChatView *view = window_test::chatView(window);

  // Double-click on a received bubble.
  const QRect bubble = view->rowGeometry(chatRowOf(window, "0Z9UX DE 0B2XYZ 599 JO22")).bubble;
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, bubble.center());
  EXPECT_REPLY("0B2XYZ DE 0Z9UX ");
  // A click outlines a bubble; Return in the view replies to it.
  edit->clear();
  const QRect cq = view->rowGeometry(chatRowOf(window, "CQ DE K1ABC FN42")).bubble;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cq.center());
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_REPLY("K1ABC DE 0Z9UX ");
  // Our own sent bubble is no reply.
  edit->clear();
  const QRect sent = view->rowGeometry(chatRowOf(window, "CQ DE 0Z9UX")).bubble;
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, sent.center());
  QCOMPARE(edit->text(), QString());
}

void TestStationsHeard::replyFromAStationRow() {
  MainWindow window(WindowServices::standard(logPath));
  QVERIFY(window_test::showFocused(window));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ 599 JO22", -9.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("CQ DE K1ABC FN42", -9.0f, 1420.0f, now));
  QLineEdit *edit = window_test::messageEdit(window);
  QTableView *table = panel(window)->view();
  const QRect row = table->visualRect(rowIndex(window, QStringLiteral("K1ABC")));
  // A double-click as the desktop delivers it: a click, then the double-click
  // event (QTest's double-click alone is only the latter).
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_REPLY("K1ABC DE 0Z9UX ");
  edit->clear();
  table->setFocus();
  table->setCurrentIndex(rowIndex(window, QStringLiteral("0B2XYZ")));
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_REPLY("0B2XYZ DE 0Z9UX ");
}

void TestStationsHeard::quickLinesFillInTheSelectedStation() {
  QSettings().setValue(settings_keys::kQuickLines,
                       QStringList{QStringLiteral("{CALL} DE {MYCALL} {SNR}")});
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("CQ 0B2XYZ CQ", -14.4f, 1502.0f, now));
  window.conversation()->messageDecoded(received("CQ DE K1ABC FN42", -9.0f, 1420.0f, now));
  panel(window)->view()->selectRow(rowIndex(window, QStringLiteral("0B2XYZ")).row());
  window.findChild<QPushButton *>(QStringLiteral("quickLineButton1"))->click();
  QTRY_COMPARE(window_test::sentTexts(window), QStringList{QStringLiteral("0B2XYZ DE 0Z9UX -14")});
  QTRY_VERIFY_WITH_TIMEOUT(window_test::sendingAllowed(window), 60000);
}

void TestStationsHeard::contextMenusReplyCopyAndShowTheLogLine() {
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  window.conversation()->messageDecoded(received("CQ DE K1ABC FN42", -9.0f, 1420.0f, now));
  window.conversation()->messageDecoded(received("0Z9UX DE 0B2XYZ 599 JO22", -9.0f, 1502.0f, now));
  window.conversation()->messageDecoded(received("TU 73", -9.0f, 1502.0f, now));
  ChatView *view = window_test::chatView(window);
  QLineEdit *edit = window_test::messageEdit(window);
  const QRect bubble = view->rowGeometry(chatRowOf(window, "0Z9UX DE 0B2XYZ 599 JO22")).bubble;

  QStringList items;
  onNextMenu([&items](QMenu *menu) {
    items = actionTexts(menu);
    actionNamed(menu, QStringLiteral("Reply"))->trigger();
  });
  rightClick(view->viewport(), bubble.center());
  QCOMPARE(items, QStringList({"Reply", "Copy message", "Show in the log"}));
  QCOMPARE(edit->text(), QStringLiteral("0B2XYZ DE 0Z9UX "));

  onNextMenu([](QMenu *menu) { actionNamed(menu, QStringLiteral("Copy message"))->trigger(); });
  rightClick(view->viewport(), bubble.center());
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0Z9UX DE 0B2XYZ 599 JO22"));

  // The log opens at that message's line, not at a later one.
  onNextMenu([](QMenu *menu) { actionNamed(menu, QStringLiteral("Show in the log"))->trigger(); });
  rightClick(view->viewport(), bubble.center());
  TrafficLogViewer *viewer = nullptr;
  QTRY_VERIFY((viewer = window.findChild<TrafficLogViewer *>()) && viewer->isVisible());
  QCOMPARE(viewer->selectedLineNumber(), 2);
  QVERIFY2(viewer->selectedLine().endsWith(QStringLiteral("\t0Z9UX DE 0B2XYZ 599 JO22")),
           qPrintable(viewer->selectedLine()));
  viewer->close();

  // A message that names no station offers no reply that would be empty.
  edit->clear();
  const QRect plain = view->rowGeometry(chatRowOf(window, "TU 73")).bubble;
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, plain.center());
  QCOMPARE(edit->text(), QString());

  // A station row's menu: reply, its callsign, its newest message in the log.
  QTableView *table = panel(window)->view();
  const QRect row = table->visualRect(rowIndex(window, QStringLiteral("K1ABC")));
  onNextMenu([&items](QMenu *menu) {
    items = actionTexts(menu);
    actionNamed(menu, QStringLiteral("Copy callsign"))->trigger();
  });
  rightClick(table->viewport(), row.center());
  QCOMPARE(items, QStringList({"Reply", "Copy callsign", "Show in the log"}));
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("K1ABC"));
  QTRY_VERIFY(!window.findChild<TrafficLogViewer *>());
  onNextMenu([](QMenu *menu) { actionNamed(menu, QStringLiteral("Show in the log"))->trigger(); });
  rightClick(table->viewport(), row.center());
  QTRY_VERIFY((viewer = window.findChild<TrafficLogViewer *>()) && viewer->isVisible());
  QCOMPARE(viewer->selectedLineNumber(), 1);
  viewer->close();
}

void TestStationsHeard::thePanelHidesAndStaysHidden() {
  {
    MainWindow window(WindowServices::standard(logPath));
    window.show();
    QVERIFY(panel(window)->isVisible());
    QAction *shown =
        window_test::menuAction(window, QStringLiteral("&View"), QStringLiteral("&Stations heard"));
    QVERIFY(shown && shown->isChecked());
    shown->trigger();
    QVERIFY(!panel(window)->isVisible());
  }
  MainWindow window(WindowServices::standard(logPath));
  window.show();
  QVERIFY(!panel(window)->isVisible());
  QAction *shown =
      window_test::menuAction(window, QStringLiteral("&View"), QStringLiteral("&Stations heard"));
  QVERIFY(!shown->isChecked());
  shown->trigger();
  QVERIFY(panel(window)->isVisible());
}

QTEST_MAIN(TestStationsHeard)
#include "tst_stations_heard.moc"
