// Linked into every Qt test: the process gets an empty data folder of its own
// before anything asks Qt where the user's data lives, so that a window's
// traffic log neither reads another test's messages nor writes into the
// real user's folder.
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct PrivateDataHome {
  PrivateDataHome() {
    if (folder.isValid()) qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
  }
  QTemporaryDir folder;
};

const PrivateDataHome privateDataHome;

}  // namespace
