// Help -> About Tallivo on the offscreen platform: the box names the version,
// the Qt and hamlib versions in use and the licence, and shows the program's
// icon, which the window carries too.
#include <hamlib/rig.h>

#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "app/window/about_tallivo.h"
#include "app/window/main_window.h"
#include "app/window_test_support.h"
#include "support/station_fixture.h"

class TestAboutTallivo : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void aboutBoxNamesVersionsAndLicence();
  void windowCarriesTheIcon();

 private:
  test_services::StationFixture services;
};

void TestAboutTallivo::initTestCase() { services.start(test_services::StationFixture::kNone); }

void TestAboutTallivo::aboutBoxNamesVersionsAndLicence() {
  MainWindow window(WindowServices::standard());
  QAction *about =
      window_test::menuAction(window, QStringLiteral("&Help"), QStringLiteral("&About Tallivo"));
  QVERIFY(about);
  QCOMPARE(about->menuRole(), QAction::AboutRole);

  // The box is modal: read it while it is open, then close it.
  QString text;
  QPixmap icon;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(QApplication::activeModalWidget());
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("About Tallivo"));
    text = box->text();
    icon = box->iconPixmap();
    box->button(QMessageBox::Ok)->click();
  });
  about->trigger();

  const QString hamlib = QString::fromLatin1(hamlib_version).section(QLatin1Char(' '), 1, 1);
  for (const QString &expected :
       {QStringLiteral("Tallivo " TALLIVO_VERSION), QStringLiteral("Qt %1").arg(qVersion()),
        QStringLiteral("hamlib %1").arg(hamlib), QStringLiteral("GNU General Public License"),
        QStringLiteral("either version 3"), QStringLiteral("GPL-3.0-or-later")})
    QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
  QVERIFY(!icon.isNull());
}

void TestAboutTallivo::windowCarriesTheIcon() {
  const QIcon icon = tallivoIcon();
  QVERIFY(!icon.isNull());
  // Every rendered size, so the desktop never scales a small one up.
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {32, 48, 64, 128, 256}) QVERIFY(sizes.contains(QSize(size, size)));

  MainWindow window(WindowServices::standard());
  QCOMPARE(window.windowIcon().availableSizes(), sizes);
}

QTEST_MAIN(TestAboutTallivo)
#include "tst_about_tallivo.moc"
