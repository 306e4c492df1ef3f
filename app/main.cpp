#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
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

}  // namespace

int main(int argc, char *argv[]) {
  if (!displayAvailable()) {
    std::fputs("Tallivo needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set).\n",
               stderr);
    return 1;
  }

  silenceRigDiagnostics();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallivo"));
  QApplication::setOrganizationName(QStringLiteral("Tallivo"));

  MainWindow window;
  window.show();
  return app.exec();
}
