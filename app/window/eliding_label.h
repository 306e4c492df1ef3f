#pragma once
// A one-line label that, given less room than its text needs, shows the
// start of the text with "…" and the whole of it in its tooltip. It asks the
// layout for its text's width but can be squeezed to a few characters, so a
// long status never pushes the parts beside it out of the window.

#include <QLabel>

class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(QWidget *parent = nullptr);

  QSize minimumSizeHint() const override;
  // True while the text shown is cut.
  bool isElided() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
};
