// A quick line's fields filled in at send time, and the lines that cannot go
// out with why: a field with nothing to fill it, a field that is not one, a
// line empty or too long once filled.

#include <gtest/gtest.h>

#include <QString>

#include "app/window/quick_lines.h"

namespace {

const QuickLineFields kStation{.myCallsign = QStringLiteral("T3ST"),
                               .myLocator = QStringLiteral("JO22ab"),
                               .station = SelectedStation{QStringLiteral("K1ABC"), -12}};

struct Case {
  const char *name;
  const char *line;
  QuickLineFields fields;
  const char *text;     // filled in; empty when refused
  const char *problem;  // a part of the problem told; empty when sent
};

TEST(QuickLines, FieldsAreFilledOrTheLineIsRefusedWithWhy) {
  QuickLineFields noStation = kStation;
  noStation.station.reset();
  QuickLineFields noSnr = kStation;
  noSnr.station->lastSnrDb.reset();
  QuickLineFields strong = kStation;
  strong.station->lastSnrDb = 5;
  QuickLineFields bare = kStation;
  bare.myCallsign.clear();
  bare.myLocator.clear();
  const Case cases[] = {
      {"every field", "{CALL} DE {MYCALL} {SNR} {MYLOC}", kStation, "K1ABC DE T3ST -12 JO22ab", ""},
      {"a field twice", "CQ {MYCALL} {MYCALL}", kStation, "CQ T3ST T3ST", ""},
      {"no fields", "QRZ?", kStation, "QRZ?", ""},
      {"a positive SNR", "{SNR}", strong, "+05", ""},
      {"blanks around", "  73 {CALL}  ", kStation, "73 K1ABC", ""},
      {"no station selected", "{CALL} DE {MYCALL}", noStation, "", "{CALL} is empty"},
      {"no SNR heard", "{CALL} {SNR}", noSnr, "", "{SNR} is empty"},
      {"no callsign", "CQ DE {MYCALL}", bare, "", "set your callsign"},
      {"no locator", "CQ {MYLOC}", bare, "", "set My locator"},
      {"an unknown field", "CQ {MYNAME}", kStation, "", "{MYNAME} is not a field"},
      {"lower case is not a field", "{mycall}", kStation, "", "{mycall} is not a field"},
      {"empty once filled", "   ", kStation, "", "empty"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FilledQuickLine filled = fillQuickLine(QString::fromUtf8(c.line), c.fields, 80);
    EXPECT_EQ(filled.text, QString::fromUtf8(c.text));
    if (*c.problem == '\0')
      EXPECT_EQ(filled.problem, QString());
    else
      EXPECT_TRUE(filled.problem.contains(QString::fromUtf8(c.problem)))
          << filled.problem.toStdString();
  }
}

TEST(QuickLines, EightyCharactersGoOutAndOneMoreIsRefused) {
  // 74 + "K1ABC" + " " = 80 once filled; the field's own text is shorter.
  const QString line = QString(74, QLatin1Char('A')) + QStringLiteral(" {CALL}");
  EXPECT_EQ(fillQuickLine(line, kStation, 80).text.size(), 80);
  const FilledQuickLine over = fillQuickLine(QLatin1Char('A') + line, kStation, 80);
  EXPECT_EQ(over.text, QString());
  EXPECT_TRUE(over.problem.contains(QStringLiteral("81 characters, over the 80")))
      << over.problem.toStdString();
}

TEST(QuickLines, ReportsHaveASignAndTwoDigits) {
  EXPECT_EQ(snrReport(-12), QStringLiteral("-12"));
  EXPECT_EQ(snrReport(-3), QStringLiteral("-03"));
  EXPECT_EQ(snrReport(0), QStringLiteral("+00"));
  EXPECT_EQ(snrReport(7), QStringLiteral("+07"));
  EXPECT_EQ(snrReport(-25), QStringLiteral("-25"));
}

}  // namespace
