/*
 * Builds the icon and a Help menu entry whose trigger puts the About text together anew from the
 * program's version and the version strings of Qt, hamlib and FFTW.
 */
#include "app/window/about_tallivo.h"

#include <fftw3.h>
#include <hamlib/rig.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// A free function has no class to supply a translation context, so strings are looked up under
// MainWindow.
QString tr(const char *text) { return QCoreApplication::translate("MainWindow", text); }

// hamlib's and FFTW's version strings carry their names ("Hamlib 4.5.4",
// "fftw-3.3.10-sse2-avx"); the box shows the number after the name.
QString versionAfter(const char *text, QLatin1StringView name) {
  QString version = QString::fromLatin1(text);
  // The name goes first because it holds a separator cut at below: "fftw-3.3.10-sse2-avx" becomes
  // "3.3.10-sse2-avx", then "3.3.10"; with the name left in, the result would be "fftw".
  if (version.startsWith(name, Qt::CaseInsensitive)) version.remove(0, name.size());
  return version.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('-'), 0, 0);
}

}  // namespace

QIcon tallivoIcon() {
  QIcon icon;
  for (const QFileInfo &file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
    icon.addFile(file.filePath());
  return icon;
}

QString aboutTallivoText() {
  // A single arg call fills every place at once, so a percent sign inside a value is not taken for
  // a place. The summary is %6, the last argument, though it stands second.
  return tr("<h3>Tallivo %1</h3>"
            "<p>%6</p>"
            "<p>Qt %2 (built with %3)<br>hamlib %4<br>FFTW %5</p>"
            "<p>Copyright \u00a9 2026 The Tallivo developers</p>"
            "<p>Tallivo is free software: you can redistribute it and/or modify it under the "
            "terms of the GNU General Public License as published by the Free Software "
            "Foundation, either version 3 of the License, or (at your option) any later "
            "version (GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY; see "
            "<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">the licence</a> for "
            "details.</p>")
      .arg(QStringLiteral(TALLIVO_VERSION), QString::fromLatin1(qVersion()),
           QStringLiteral(QT_VERSION_STR),
           versionAfter(hamlib_version, QLatin1StringView("Hamlib ")),
           versionAfter(fftwf_version, QLatin1StringView("fftw-")), tr(kTallivoSummary));
}

void addHelpMenu(QMainWindow &window) {
  QMenu *helpMenu = window.menuBar()->addMenu(tr("&Help"));
  QAction *aboutAction = helpMenu->addAction(tr("&About Tallivo"));
  aboutAction->setMenuRole(QAction::AboutRole);
  // The window is also the connection's context, so the connection ends with it and the captured
  // reference is not used afterwards.
  QObject::connect(aboutAction, &QAction::triggered, &window, [&window] {
    QMessageBox::about(&window, tr("About Tallivo"), aboutTallivoText());
  });
}
