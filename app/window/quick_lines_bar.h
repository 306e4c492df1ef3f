#pragma once
// The row of quick-line buttons over the input bar, one per line kept in the
// settings (F1 to F8), and, under it, why the last one chosen did not go out.

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

class QuickLinesBar : public QWidget {
  Q_OBJECT

 public:
  explicit QuickLinesBar(QWidget *parent = nullptr);

  // The stored lines, read again (after the settings changed).
  void refresh();
  // The line of F`index + 1` as stored; empty when there is none.
  QString line(int index) const { return lines.value(index); }
  // Why a chosen line did not go out; hidden when `problem` is empty.
  void showProblem(const QString &problem);

 signals:
  // A button was clicked: the line of F`index + 1`.
  void lineChosen(int index);

 private:
  QStringList lines;
  QList<QPushButton *> buttons;
  QLabel *problemLabel = nullptr;
};
