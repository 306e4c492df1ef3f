#pragma once

// One running Tallivo per settings store: two windows on one station would
// key and unkey the same rig over each other and mix their audio. The lock
// is an advisory lock (flock) on a file in the runtime folder named after the
// settings file's path, so other stores (another XDG_CONFIG_HOME) run
// beside it. The kernel drops the lock with the process that held it, however
// it ended: a lock file left by a crash never blocks a start.

#include <QString>
#include <optional>

class InstanceLock {
 public:
  enum class Outcome {
    Taken,          ///< this process is the one instance for the store
    HeldByAnother,  ///< a running instance holds the store
    Unavailable,    ///< the lock file cannot be made; see error()
  };

  // The lock for the settings file `settingsPath`, kept in `runtimeFolder`.
  InstanceLock(const QString &settingsPath, const QString &runtimeFolder);
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  // Takes the lock without waiting; held until this object goes.
  Outcome take();

  const QString &path() const { return lockPath; }
  // The process id the holder wrote, after HeldByAnother (when it did).
  std::optional<qint64> holder() const { return holderPid; }
  // Why the lock file could not be made, after Unavailable.
  const QString &error() const { return problem; }

  // What a second start says, on the terminal and in a box.
  QString alreadyRunningText(const QString &settingsPath) const;

 private:
  QString lockPath;
  int fd = -1;
  std::optional<qint64> holderPid;
  QString problem;
};
