#pragma once
// Quick lines: lines the operator keeps in the settings and sends with one
// key (F1 to F8) or button, their fields filled in at send time from the
// station's settings and the station selected in the window.

#include <QString>
#include <optional>

// What a quick line needs of the station the operator selected.
struct SelectedStation {
  QString callsign;
  std::optional<int> lastSnrDb;  ///< dB in 2500 Hz, of its last message heard
};

// What the fields of a quick line are filled in from.
struct QuickLineFields {
  QString myCallsign;                      ///< {MYCALL}; empty when none is set
  QString myLocator;                       ///< {MYLOC}; empty when none is set
  std::optional<SelectedStation> station;  ///< {CALL} and {SNR}; none when none is selected
};

// A quick line filled in, or why it cannot go out.
struct FilledQuickLine {
  QString text;     ///< trimmed, fields filled in; empty when there is a problem
  QString problem;  ///< in plain words; empty when the line can go out
};

// An SNR as a report is given: sign and two digits ("-12", "+05").
QString snrReport(int snrDb);

// `line` with {MYCALL}, {CALL}, {MYLOC} and {SNR} filled in. A field with
// nothing to fill it, a field name not among those, a line empty once filled
// and one longer than `maxLength` characters are problems.
FilledQuickLine fillQuickLine(const QString &line, const QuickLineFields &fields, int maxLength);
