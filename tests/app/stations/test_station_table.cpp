// The stations heard by a clock of the test's own: a row per sender, greyed
// after ten minutes, gone after an hour unless selected; every column sorted
// by its value; distance and bearing once the own locator is set.

#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QStringList>

#include "app/stations/station_table.h"

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 3, 14), QTime(14, 0), Qt::UTC);

class StationTableTest : public ::testing::Test {
 protected:
  StationTableTest() {
    sorted.setSourceModel(&table);
    sorted.setSortRole(StationTable::SortRole);
    sorted.setDynamicSortFilter(true);
  }

  HeardMessage from(const char *sender, int secondsAfterStart, int snr, int hz,
                    const char *locator = "") {
    HeardMessage m;
    m.sender = QString::fromLatin1(sender);
    m.utc = kStart.addSecs(secondsAfterStart);
    m.snrDb = snr;
    m.audioHz = hz;
    m.locator = QString::fromLatin1(locator);
    return m;
  }
  void at(int secondsAfterStart) { now = kStart.addSecs(secondsAfterStart); }

  QString cell(int row, int column) const {
    return table.data(table.index(row, column), Qt::DisplayRole).toString();
  }
  bool stale(const QString &call) const {
    return table.data(table.index(table.rowOf(call), 0), StationTable::StaleRole).toBool();
  }
  // The callsigns top to bottom, sorted by `column`.
  QStringList sortedBy(int column, Qt::SortOrder order) {
    sorted.sort(column, order);
    QStringList calls;
    for (int row = 0; row < sorted.rowCount(); ++row)
      calls.append(sorted.data(sorted.index(row, StationTable::Callsign)).toString());
    return calls;
  }

  QDateTime now = kStart;
  StationTable table{[this] { return now; }};
  QSortFilterProxyModel sorted;
};

TEST_F(StationTableTest, ARowPerSenderWithItsLatestValues) {
  table.heard(from("0B2XYZ", 0, -14, 1502, "JO22"));
  table.heard(from("K1ABC", 10, 3, 1650));
  table.heard(from("0B2XYZ", 30, -9, 1510));
  // A long message finished late: counted, but not the latest.
  table.heard(from("0B2XYZ", 20, -20, 1400));
  HeardMessage nobody = from("", 40, 0, 1500);
  table.heard(nobody);
  at(150);
  ASSERT_EQ(table.rowCount(), 2);
  const int row = table.rowOf(QStringLiteral("0B2XYZ"));
  EXPECT_EQ(cell(row, StationTable::Messages), u"3");
  EXPECT_EQ(cell(row, StationTable::Snr), u"-9");
  EXPECT_EQ(cell(row, StationTable::Offset), u"1510");
  EXPECT_EQ(cell(row, StationTable::Locator), u"JO22");  // kept from an earlier message
  EXPECT_EQ(cell(row, StationTable::LastHeard), u"14:00 · 2 min ago");
  EXPECT_EQ(cell(table.rowOf(QStringLiteral("K1ABC")), StationTable::Locator), QString());
}

TEST_F(StationTableTest, RowsGreyAfterTenMinutesAndGoAfterAnHourUnlessSelected) {
  table.heard(from("0B2XYZ", 0, -14, 1502));
  table.heard(from("K1ABC", 0, 3, 1650));
  table.heard(from("T3ST", 600, 3, 1650));
  at(600);
  table.age();
  EXPECT_FALSE(stale(QStringLiteral("0B2XYZ")));  // ten minutes: not yet
  at(601);
  EXPECT_TRUE(stale(QStringLiteral("0B2XYZ")));
  EXPECT_FALSE(stale(QStringLiteral("T3ST")));
  EXPECT_EQ(cell(table.rowOf(QStringLiteral("T3ST")), StationTable::LastHeard),
            u"14:10 · just now");

  table.setSelected(QStringLiteral("K1ABC"));
  at(3600);
  table.age();
  EXPECT_EQ(table.rowCount(), 3);
  at(3601);
  table.age();
  EXPECT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.rowOf(QStringLiteral("0B2XYZ")), -1);
  EXPECT_GE(table.rowOf(QStringLiteral("K1ABC")), 0);  // selected: kept
  EXPECT_EQ(cell(table.rowOf(QStringLiteral("K1ABC")), StationTable::LastHeard),
            u"14:00 · 1 h ago");
  // The row index still finds every station after the removal.
  table.heard(from("T3ST", 3601, -1, 1700));
  EXPECT_EQ(cell(table.rowOf(QStringLiteral("T3ST")), StationTable::Messages), u"2");

  table.setSelected({});
  table.age();
  EXPECT_EQ(table.rowOf(QStringLiteral("K1ABC")), -1);
  // A message older than an hour (the restored history) adds no row.
  table.heard(from("0Q7RST", 0, 0, 1500));
  EXPECT_EQ(table.rowOf(QStringLiteral("0Q7RST")), -1);
}

TEST_F(StationTableTest, EveryColumnSortsByItsValue) {
  table.setMyLocator(QStringLiteral("JO22"));
  table.heard(from("K1ABC", 0, 3, 1650, "FN42"));
  table.heard(from("0B2XYZ", 30, -14, 980, "JO33"));
  table.heard(from("0B2XYZ", 40, -15, 1502));
  table.heard(from("T3ST", 20, -9, 1200, "PM95"));
  table.heard(from("0Q7RST", 10, 10, 1800));  // no locator: below every known one
  using T = StationTable;
  const QStringList byCall{"0B2XYZ", "0Q7RST", "K1ABC", "T3ST"};
  EXPECT_EQ(sortedBy(T::Callsign, Qt::AscendingOrder), byCall);
  EXPECT_EQ(sortedBy(T::LastHeard, Qt::DescendingOrder),
            QStringList({"0B2XYZ", "T3ST", "0Q7RST", "K1ABC"}));
  // Numbers by value, not as text ("-9" above "-15", 980 below 1200).
  EXPECT_EQ(sortedBy(T::Snr, Qt::DescendingOrder),
            QStringList({"0Q7RST", "K1ABC", "T3ST", "0B2XYZ"}));
  EXPECT_EQ(sortedBy(T::Offset, Qt::AscendingOrder),
            QStringList({"T3ST", "0B2XYZ", "K1ABC", "0Q7RST"}));
  EXPECT_EQ(sortedBy(T::Messages, Qt::DescendingOrder).first(), u"0B2XYZ");
  EXPECT_EQ(sortedBy(T::Locator, Qt::AscendingOrder),
            QStringList({"0Q7RST", "K1ABC", "0B2XYZ", "T3ST"}));
  // JO33 a few hundred km, FN42 across the Atlantic, PM95 in Japan.
  EXPECT_EQ(sortedBy(T::Distance, Qt::AscendingOrder),
            QStringList({"0Q7RST", "0B2XYZ", "K1ABC", "T3ST"}));
  EXPECT_EQ(sortedBy(T::Bearing, Qt::AscendingOrder),
            QStringList({"0Q7RST", "T3ST", "0B2XYZ", "K1ABC"}));

  // A new message re-sorts: the sorted view follows the table.
  sorted.sort(T::Snr, Qt::DescendingOrder);
  table.heard(from("T3ST", 50, 20, 1200));
  EXPECT_EQ(sorted.data(sorted.index(0, T::Callsign)).toString(), u"T3ST");
}

TEST_F(StationTableTest, DistanceAndBearingFollowTheOwnLocator) {
  table.heard(from("K1ABC", 0, 3, 1650, "FN42"));
  table.heard(from("0Q7RST", 0, 3, 1650));
  const int k1 = table.rowOf(QStringLiteral("K1ABC"));
  EXPECT_FALSE(table.hasMyLocator());
  EXPECT_EQ(cell(k1, StationTable::Distance), QString());
  table.setMyLocator(QStringLiteral("jo22"));
  ASSERT_TRUE(table.hasMyLocator());
  const int km = cell(k1, StationTable::Distance).toInt();
  EXPECT_GT(km, 5400);
  EXPECT_LT(km, 5700);
  EXPECT_EQ(cell(k1, StationTable::Bearing).right(1), u"°");
  const int degrees = cell(k1, StationTable::Bearing).chopped(1).toInt();
  EXPECT_GT(degrees, 280);  // north-west from the Netherlands to New England
  EXPECT_LT(degrees, 300);
  EXPECT_EQ(cell(table.rowOf(QStringLiteral("0Q7RST")), StationTable::Distance), QString());
  table.setMyLocator(QStringLiteral("not one"));
  EXPECT_FALSE(table.hasMyLocator());
  EXPECT_EQ(cell(k1, StationTable::Distance), QString());
}

}  // namespace
