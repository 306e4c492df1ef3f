/*
 * Turns a quick line's template into the text to send. Each {NAME} in it is looked up in a table
 * that pairs the name with a function reading its value and with the message for an empty value.
 * The result carries either the text or a problem, never both, and the first problem found ends
 * the work, so a half-filled line is not handed on.
 */
#include "app/window/quick_lines.h"

#include <QRegularExpression>

namespace {

struct Field {
  QLatin1StringView name;
  QString (*value)(const QuickLineFields &fields);
  const char *missing;  // why it is empty, for the operator
};

const Field kFields[] = {
    {QLatin1StringView("MYCALL"), [](const QuickLineFields &f) { return f.myCallsign; },
     "{MYCALL} is empty: set your callsign in File > Settings."},
    {QLatin1StringView("MYLOC"), [](const QuickLineFields &f) { return f.myLocator; },
     "{MYLOC} is empty: set My locator in File > Settings."},
    {QLatin1StringView("CALL"),
     [](const QuickLineFields &f) { return f.station ? f.station->callsign : QString(); },
     "{CALL} is empty: select the station first."},
    {QLatin1StringView("SNR"),
     [](const QuickLineFields &f) {
       // An SNR of 0 dB becomes "+00", which is not empty, so only a missing SNR counts as a
       // problem.
       return f.station && f.station->lastSnrDb ? snrReport(*f.station->lastSnrDb) : QString();
     },
     "{SNR} is empty: no SNR was heard from the selected station."},
};

// The match is exact, including case: {mycall} is reported as not being a field.
const Field *fieldNamed(QStringView name) {
  for (const Field &field : kFields)
    if (name == field.name) return &field;
  return nullptr;
}

}  // namespace

// A sign and at least two digits: -7 gives "-07", 0 gives "+00", 12 gives "+12".
QString snrReport(int snrDb) {
  return QStringLiteral("%1%2")
      .arg(snrDb < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(std::abs(snrDb), 2, 10, QLatin1Char('0'));
}

FilledQuickLine fillQuickLine(const QString &line, const QuickLineFields &fields, int maxLength) {
  // Matches a pair of braces with no brace inside. "{}" matches with an empty name and is refused,
  // while a lone brace stays in the text.
  static const QRegularExpression field(QStringLiteral("\\{([^{}]*)\\}"));
  QString filled;
  qsizetype copied = 0;
  for (const QRegularExpressionMatch &match : field.globalMatch(line)) {
    const Field *known = fieldNamed(match.capturedView(1));
    if (!known)
      return {.text = {},
              .problem = QStringLiteral("%1 is not a field: the fields are {MYCALL}, {CALL}, "
                                        "{MYLOC} and {SNR}.")
                             .arg(match.captured(0))};
    const QString value = known->value(fields);
    if (value.isEmpty()) return {.text = {}, .problem = QString::fromLatin1(known->missing)};
    // copied marks the end of the last field. In "{CALL} DE {MYCALL}" the first match leaves it at
    // 6, and the second, starting at 10, first copies " DE ". Inserted values are not searched for
    // fields.
    filled += QStringView(line).mid(copied, match.capturedStart() - copied);
    filled += value;
    copied = match.capturedEnd();
  }
  filled += QStringView(line).mid(copied);
  // Trimmed before the checks, so blanks at the ends neither count towards the length nor pass as
  // a message.
  filled = filled.trimmed();
  if (filled.isEmpty()) return {.text = {}, .problem = QStringLiteral("The quick line is empty.")};
  if (filled.size() > maxLength)
    return {.text = {},
            .problem = QStringLiteral("\"%1\" is %2 characters, over the %3 a message holds.")
                           .arg(filled)
                           .arg(filled.size())
                           .arg(maxLength)};
  return {.text = filled, .problem = {}};
}
