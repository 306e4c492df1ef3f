/*
 * Makes its kQuickLineCount buttons once and relabels them from the settings at each refresh(), so
 * a button's index is also the index of its line. A click only emits lineChosen() with that index;
 * the bar sends nothing itself, and a refusal comes back to it through showProblem().
 */
#include "app/window/quick_lines_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "station/settings.h"

namespace {

constexpr int kLabelWidthPx = 56;  // of a button's text after its key, elided past it
const QString kProblemStyle =
    QStringLiteral("background-color: #fdecea; color: #c0392b; padding: 2px 8px;");

}  // namespace

QuickLinesBar::QuickLinesBar(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("quickLinesBar"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(4, 2, 4, 0);
  column->setSpacing(2);
  auto *row = new QHBoxLayout;
  row->setSpacing(2);
  for (int i = 0; i < kQuickLineCount; ++i) {
    auto *button = new QPushButton(this);
    button->setObjectName(QStringLiteral("quickLineButton%1").arg(i + 1));
    button->setFocusPolicy(Qt::NoFocus);  // typing stays in the input field
    connect(button, &QPushButton::clicked, this, [this, i] { emit lineChosen(i); });
    row->addWidget(button);
    buttons.append(button);
  }
  row->addStretch(1);
  column->addLayout(row);
  problemLabel = new QLabel(this);
  problemLabel->setObjectName(QStringLiteral("quickLineProblem"));
  problemLabel->setStyleSheet(kProblemStyle);
  problemLabel->setWordWrap(true);
  problemLabel->hide();
  column->addWidget(problemLabel);
  refresh();
}

void QuickLinesBar::refresh() {
  lines = storedQuickLines();
  for (int i = 0; i < buttons.size(); ++i) {
    QPushButton *button = buttons[i];
    // value() gives an empty string past the end of the list, so fewer stored lines than buttons
    // just hide the rest. The others keep their keys: with F2 empty, the third line is still F3.
    const QString text = lines.value(i);
    button->setVisible(!text.isEmpty());
    // The operator's text is put in last, so a "%1" typed in it is not taken for a place to fill.
    button->setText(QStringLiteral("F%1 %2").arg(i + 1).arg(
        button->fontMetrics().elidedText(text, Qt::ElideRight, kLabelWidthPx)));
    button->setToolTip(QStringLiteral("F%1: %2").arg(i + 1).arg(text));
  }
}

void QuickLinesBar::showProblem(const QString &problem) {
  problemLabel->setText(problem);
  problemLabel->setVisible(!problem.isEmpty());
}
