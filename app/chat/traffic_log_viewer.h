#pragma once
// The traffic log shown at one line: a read-only view of the log file with
// that line selected in the middle, and a button that opens the file in the
// desktop's text editor (through QDesktopServices) for everything else.

#include <QDialog>

class QPlainTextEdit;

class TrafficLogViewer : public QDialog {
  Q_OBJECT

 public:
  // Larger logs are shown from their end: a day on the air is well under it.
  static constexpr qint64 kShownBytes = 8 * 1024 * 1024;

  // Shows `path` at its last line equal to `line`, else at its end.
  TrafficLogViewer(const QString &path, const QString &line, QWidget *parent);

  // The line selected (without its end), empty when `line` was not found.
  QString selectedLine() const;
  // Its number in the file shown, from 1; 0 when not found.
  int selectedLineNumber() const { return lineNumber; }

 private:
  QPlainTextEdit *text;
  int lineNumber = 0;
};
