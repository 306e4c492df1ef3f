// The window at its default and its minimum size: every part of the status
// bar whole in each of the on-air mark's states, a long rig status elided
// with the whole text in its tooltip, the frequency scale's labels apart.
// With TALLIVO_SCREENSHOT_DIR set, a picture of each is saved there.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/receive/frequency_scale.h"
#include "app/receive/receiver_panel.h"
#include "app/transmit/transmit_indicator.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "station/settings.h"
#include "support/station_fixture.h"

namespace {

// Every label and button of the status bar, as shown.
QList<QWidget *> statusParts(MainWindow &window) {
  QList<QWidget *> parts;
  for (QWidget *w : window.statusBar()->findChildren<QWidget *>())
    if ((qobject_cast<QLabel *>(w) || qobject_cast<QPushButton *>(w)) && w->isVisible())
      parts.append(w);
  return parts;
}

}  // namespace

class TestWindowFits : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { services.start(test_services::StationFixture::kAudio); }
  void init() { services.freshStore(); }
  void statusBarIsWholeAtEachSize_data();
  void statusBarIsWholeAtEachSize();
  void windowCannotShrinkBelowItsMinimum();

 private:
  test_services::StationFixture services;
};

void TestWindowFits::statusBarIsWholeAtEachSize_data() {
  QTest::addColumn<bool>("minimum");
  QTest::addColumn<QString>("state");
  for (const bool minimum : {false, true})
    for (const char *state : {"keying", "on air", "unconfirmed"})
      QTest::addRow("%s, %s", minimum ? "minimum" : "default", state) << minimum << state;
}

void TestWindowFits::statusBarIsWholeAtEachSize() {
  QFETCH(bool, minimum);
  QFETCH(QString, state);

  QSettings().setValue(settings_keys::kCallsign, QStringLiteral("VK2ABC/QRP"));
  MainWindow window(WindowServices::standard());
  if (minimum) window.resize(window.minimumSize());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.size(), minimum ? window.minimumSize()
                                  : QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
  TransmitIndicator *indicator = window.transmitIndicator();
  if (state == QLatin1String("keying")) indicator->showKeying();
  if (state == QLatin1String("on air"))
    indicator->showOnAir(QDeadlineTimer(std::chrono::minutes(10) + std::chrono::seconds(59)));
  if (state == QLatin1String("unconfirmed"))
    indicator->showUnkeyUnconfirmed(QStringLiteral("Connection failed"));
  auto *rig = window.findChild<QLabel *>(QStringLiteral("rigStatus"));
  const QString rigText = QStringLiteral("14.090000 MHz USB (1500 Hz) — Rig: a long explanation");
  rig->setText(rigText);
  QApplication::processEvents();

  const QImage picture = window.grab().toImage();
  if (const QString folder = qEnvironmentVariable("TALLIVO_SCREENSHOT_DIR"); !folder.isEmpty())
    picture.save(QDir(folder).filePath(
        QStringLiteral("window-%1-%2.png")
            .arg(minimum ? QStringLiteral("minimum") : QStringLiteral("default"), state)
            .replace(u' ', u'-')));

  for (QWidget *part : statusParts(window)) {
    if (part == rig) continue;
    QVERIFY2(part->width() >= part->sizeHint().width(), qPrintable(part->objectName()));
    QVERIFY2(window.rect().contains(QRect(part->mapTo(&window, QPoint(0, 0)), part->size())),
             qPrintable(part->objectName()));
  }
  // The rig status takes the room left, elided, with the whole of it in its tooltip.
  QVERIFY2(rig->width() >= rig->minimumSizeHint().width(),
           qPrintable(QString::number(rig->width())));
  QCOMPARE(rig->text(), rigText);
  if (rig->width() < rig->sizeHint().width())
    QCOMPARE(rig->toolTip(), rigText);
  else
    QCOMPARE(rig->toolTip(), QString());
}

void TestWindowFits::windowCannotShrinkBelowItsMinimum() {
  MainWindow window(WindowServices::standard());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.resize(200, 200);
  QApplication::processEvents();
  QCOMPARE(window.size(), window.minimumSize());
  // The frequency scale's labels stay apart: one label step wider than a
  // label with room to spare.
  auto *scale = window.findChild<FrequencyScale *>();
  QFont small = scale->font();
  small.setPixelSize(FrequencyScale::kLabelPixels);
  const int label = QFontMetrics(small).horizontalAdvance(QStringLiteral("1800"));
  const float step = FrequencyScale::xOf(
      FrequencyScale::kLabelHz, 0, ReceiverPanel::kWaterfallHighHz - ReceiverPanel::kWaterfallLowHz,
      scale->width());
  QVERIFY2(step >= label + 6, qPrintable(QStringLiteral("%1 px for %2").arg(step).arg(label)));
}

QTEST_MAIN(TestWindowFits)
#include "tst_window_fits.moc"
