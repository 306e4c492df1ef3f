#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/window/about_tallivo.h"
#include "app/window/instance_lock.h"
#include "app/window/main_window.h"
#include "app/window/quit_signals.h"
#include "station/rig_control.h"

namespace {

// Without a display Qt's platform plugin aborts with a long diagnostic; a
// user deserves one plain sentence instead.
bool displayAvailable() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// --help and --version answer on the terminal, so they must work where no
// display is: they are looked for before the window's application object
// (which needs one) is created.
bool asksForHelpOrVersion(int argc, char *argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    for (std::string_view option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
      if (arg == option) return true;
  }
  return false;
}

// Prints and exits for --help, --version and an unknown option.
void processCommandLine(const QCoreApplication &app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kTallivoSummary));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
}

}  // namespace

int main(int argc, char *argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("Tallivo"));
  QCoreApplication::setOrganizationName(QStringLiteral("Tallivo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TALLIVO_VERSION));

  if (asksForHelpOrVersion(argc, argv)) {
    const QCoreApplication app(argc, argv);
    processCommandLine(app);
    return 0;
  }
  if (!displayAvailable()) {
    std::fputs("Tallivo needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set).\n",
               stderr);
    return 1;
  }

  silenceRigDiagnostics();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(TALLIVO_APP_ID));
  processCommandLine(app);

  // Before the window: a second window must not touch the rig or the audio.
  const QString settingsPath = QSettings().fileName();
  InstanceLock instance(settingsPath,
                        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
  switch (instance.take()) {
    case InstanceLock::Outcome::Taken:
      break;
    case InstanceLock::Outcome::HeldByAnother: {
      const QString text = instance.alreadyRunningText(settingsPath);
      std::fprintf(stderr, "%s\n", qPrintable(text));
      QMessageBox box(QMessageBox::Information, QStringLiteral("Tallivo"), text, QMessageBox::Ok);
      box.exec();
      return 1;
    }
    case InstanceLock::Outcome::Unavailable:
      // Refusing to start for want of a lock file would be worse.
      std::fprintf(stderr,
                   "Tallivo cannot tell whether it already runs with these settings (%s); it "
                   "starts all the same.\n",
                   qPrintable(instance.error()));
      break;
  }

  MainWindow window(WindowServices::standard());
  quitOnSignals(
      app, [&window] { window.quitWhenUnkeyed(); }, [&window] { window.unkeyOnceBeforeExit(); });
  window.show();
  return app.exec();
}
