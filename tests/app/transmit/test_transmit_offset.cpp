// Our transmit offset stays where the whole signal, up to its top tone, lies
// inside the band every receiver searches, and the settings keep it so.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "app/transmit/transmit_offset.h"
#include "station/settings.h"

namespace {

TEST(TransmitOffset, HighestKeepsTheTopToneInsideTheBand) {
  EXPECT_DOUBLE_EQ(transmit_offset::kToneSpacingHz, 31.25);
  EXPECT_EQ(transmit_offset::kLowestHz, 1200);
  EXPECT_EQ(transmit_offset::kHighestHz, 1706);  // 1800 Hz less three tone spacings
  // Three spacings are 93.75 Hz, so 1706 puts the top tone at 1799.75 Hz, while 1707 would put it
  // at 1800.75.
  EXPECT_LE(transmit_offset::kHighestHz + 3 * transmit_offset::kToneSpacingHz, 1800.0);
}

TEST(TransmitOffset, OffsetsOutsideTheRangeMoveToItsEdge) {
  struct Case {
    int hz;
    int kept;
  };
  for (const Case c : {Case{-5, 1200}, Case{1199, 1200}, Case{1200, 1200}, Case{1620, 1620},
                       Case{1706, 1706}, Case{1707, 1706}, Case{1800, 1706}, Case{99999, 1706}}) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(transmit_offset::clamped(c.hz), c.kept);
  }
}

TEST(TransmitOffset, StoredValueIsReadBackInsideTheRange) {
  QTemporaryDir store;
  // Redirects the settings before the first QSettings object exists, so the first stored() finds
  // nothing and the user's own settings stay untouched.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
  EXPECT_EQ(transmit_offset::stored(), 1500);  // none stored
  struct Case {
    const char *text;
    int read;
  };
  // Spaces around a number are accepted and a number past the edge is clamped, but text that is
  // not a number gives the default of 1500, not an edge.
  for (const Case c : {Case{"1620", 1620}, Case{" 1250 ", 1250}, Case{"1900", 1706},
                       Case{"12x0", 1500}, Case{"", 1500}}) {
    SCOPED_TRACE(c.text);
    QSettings().setValue(settings_keys::kTransmitOffsetHz, QString::fromLatin1(c.text));
    EXPECT_EQ(transmit_offset::stored(), c.read);
  }
  // The return value is the offset after clamping, the same one a later stored() reads.
  EXPECT_EQ(transmit_offset::store(1100), 1200);
  EXPECT_EQ(transmit_offset::stored(), 1200);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // A QSettings object made without arguments takes its location from these two names, so they are
  // set before any test runs.
  QCoreApplication::setOrganizationName(QStringLiteral("Tallivo"));
  QCoreApplication::setApplicationName(QStringLiteral("TallivoOffsetTest"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
