// The lock that keeps one Tallivo per settings store, in one process: each
// InstanceLock opens the lock file on its own, so two of them contend as two
// programs do. The whole programs are started in test_single_instance.sh.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/window/instance_lock.h"

namespace {

using Outcome = InstanceLock::Outcome;

TEST(InstanceLock, OneHolderPerSettingsFileAndFreeOnceItGoes) {
  QTemporaryDir runtime;
  const QString store = QStringLiteral("/home/op/.config/Tallivo/Tallivo.conf");
  auto first = std::make_unique<InstanceLock>(store, runtime.path());
  ASSERT_EQ(first->take(), Outcome::Taken);

  InstanceLock second(store, runtime.path());
  EXPECT_EQ(second.take(), Outcome::HeldByAnother);
  EXPECT_EQ(second.holder(), std::optional<qint64>(::getpid()));
  EXPECT_TRUE(second.alreadyRunningText(store).startsWith(
      QStringLiteral("Tallivo is already running (process %1) with the settings %2.")
          .arg(::getpid())
          .arg(store)));

  InstanceLock other(QStringLiteral("/home/op/other/Tallivo/Tallivo.conf"), runtime.path());
  EXPECT_EQ(other.take(), Outcome::Taken);

  first.reset();
  EXPECT_TRUE(QFile::exists(second.path()));  // left for the next start, and no obstacle
  EXPECT_EQ(second.take(), Outcome::Taken);
}

// A lock file whose holder died (its process id written, no lock held): the
// next start takes it over.
TEST(InstanceLock, AFileLeftByACrashIsNoObstacle) {
  QTemporaryDir runtime;
  const QString store = QStringLiteral("/tmp/Tallivo.conf");
  InstanceLock probe(store, runtime.path());
  QFile left(probe.path());
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.write("999999\n");
  left.close();
  EXPECT_EQ(probe.take(), Outcome::Taken);
  InstanceLock second(store, runtime.path());
  EXPECT_EQ(second.take(), Outcome::HeldByAnother);
  EXPECT_EQ(second.holder(), std::optional<qint64>(::getpid()));
}

TEST(InstanceLock, NoPlaceForTheLockIsSaidAndNotAHolder) {
  QTemporaryDir scratch;
  const QString notAFolder = scratch.filePath(QStringLiteral("file"));
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  for (const QString &folder : {QString(), notAFolder}) {
    InstanceLock lock(QStringLiteral("/tmp/Tallivo.conf"), folder);
    EXPECT_EQ(lock.take(), Outcome::Unavailable);
    EXPECT_FALSE(lock.error().isEmpty());
  }
}

}  // namespace
