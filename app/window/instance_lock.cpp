#include "app/window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

// Hex digits of the settings path's hash in the lock's name: unique enough
// for the stores of one user, short enough for any file system.
constexpr qsizetype kKeyDigits = 16;
constexpr qsizetype kLongestPidText = 32;  // bytes read back from the lock file

QString lockName(const QString &settingsPath) {
  const QByteArray key = QFileInfo(settingsPath).absoluteFilePath().toUtf8();
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
  return QStringLiteral("tallivo-%1.lock").arg(QString::fromLatin1(digest.left(kKeyDigits)));
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)).toLower(); }

}  // namespace

InstanceLock::InstanceLock(const QString &settingsPath, const QString &runtimeFolder)
    : lockPath(runtimeFolder.isEmpty() ? QString()
                                       : QDir(runtimeFolder).filePath(lockName(settingsPath))) {}

InstanceLock::~InstanceLock() {
  if (fd >= 0) ::close(fd);  // releases the lock; the file stays for the next start
}

InstanceLock::Outcome InstanceLock::take() {
  if (fd >= 0) return Outcome::Taken;
  if (lockPath.isEmpty()) {
    problem = QStringLiteral("there is no runtime folder to keep a lock in");
    return Outcome::Unavailable;
  }
  const QByteArray name = QFile::encodeName(lockPath);
  const int opened = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (opened < 0) {
    problem = QStringLiteral("cannot create %1: %2").arg(lockPath, systemError(errno));
    return Outcome::Unavailable;
  }
  if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK) {
      char text[kLongestPidText] = {};
      const ssize_t got = ::pread(opened, text, sizeof text - 1, 0);
      bool isNumber = false;
      const qint64 pid = QByteArray(text, got > 0 ? got : 0).trimmed().toLongLong(&isNumber);
      if (isNumber && pid > 0) holderPid = pid;
      ::close(opened);
      return Outcome::HeldByAnother;
    }
    ::close(opened);
    problem = QStringLiteral("cannot lock %1: %2").arg(lockPath, systemError(code));
    return Outcome::Unavailable;
  }
  fd = opened;
  // The holder's process id, for the words a second start says. The lock
  // holds without it; a second start then names no process.
  const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
  }
  return Outcome::Taken;
}

QString InstanceLock::alreadyRunningText(const QString &settingsPath) const {
  const QString process = holderPid ? QStringLiteral(" (process %1)").arg(*holderPid) : QString();
  return QStringLiteral(
             "Tallivo is already running%1 with the settings %2. Use that window: two windows on "
             "one station would key the rig over each other.")
      .arg(process, QDir::toNativeSeparators(settingsPath));
}
