// Our own transmit offset: Shift-click on the waterfall or "Find a clear
// spot" picks it, the settings keep it, the waterfall, its scale and the
// status bar show it, and every transmission goes out there.

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "app/receive/receiver_panel.h"
#include "app/transmit/transmit_offset.h"
#include "app/window/main_window.h"

void MainWindow::setupTransmitOffset() {
  offsetLabel = new QLabel(this);
  offsetLabel->setObjectName(QStringLiteral("transmitOffsetLabel"));
  offsetLabel->setToolTip(
      QStringLiteral("Where your transmissions go (tone 0): Shift-click the waterfall to move it"));
  statusBar()->addPermanentWidget(offsetLabel);
  QMenu *transmitMenu = menuBar()->addMenu(QStringLiteral("&Transmit"));
  QAction *clearSpot = transmitMenu->addAction(QStringLiteral("Find a &clear spot"));
  clearSpot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  clearSpot->setStatusTip(
      QStringLiteral("Moves your transmit offset to the quietest place of the last minute"));
  connect(clearSpot, &QAction::triggered, this, &MainWindow::findClearSpot);
  connect(receiverPanel, &ReceiverPanel::offsetPicked, this, &MainWindow::setTransmitOffset);
  showTransmitOffset(transmit_offset::stored());
}

int MainWindow::offsetStatusWidth() const {
  constexpr int kGapPx = 16;  // the status bar's spacing and the part's own margins
  offsetLabel->ensurePolished();
  return offsetLabel->fontMetrics().horizontalAdvance(
             QStringLiteral("TX %1 Hz").arg(transmit_offset::kHighestHz)) +
         kGapPx;
}

int MainWindow::transmitOffsetHz() const { return transmit_offset::stored(); }

void MainWindow::setTransmitOffset(int hz) { showTransmitOffset(transmit_offset::store(hz)); }

void MainWindow::findClearSpot() {
  setTransmitOffset(receiverPanel->clearOffsetHz(transmitOffsetHz()));
}

void MainWindow::showTransmitOffset(int hz) {
  offsetLabel->setText(QStringLiteral("TX %1 Hz").arg(hz));
  receiverPanel->showTransmitOffset(hz);
}
