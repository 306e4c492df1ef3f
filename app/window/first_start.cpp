/*
 * Builds the setup hint and tests a rig configuration for keying that leads nowhere. The banner
 * reads the stored callsign at each refresh(), so refresh() must follow a change of settings. Its
 * button only emits settingsRequested; opening the dialog is up to the receiver.
 */
#include "app/window/first_start.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "station/settings.h"

namespace {

const QString kBannerStyle = QStringLiteral(
    "#setupBanner { background-color: #fff4d6; border-top: 1px solid #e0c878; } "
    "#setupBanner QLabel { color: #5a4500; }");

}  // namespace

bool keysNothingChosen(const RigConfig &rig) {
  return !rig.keysByRequest() && !rig.noRigControl() && rig.pttMethod != PttMethod::None;
}

SetupBanner::SetupBanner(QWidget *parent) : QFrame(parent) {
  // The #setupBanner selectors in the style sheet match this name; under another the colours are
  // lost.
  setObjectName(QStringLiteral("setupBanner"));
  setStyleSheet(kBannerStyle);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  text = new QLabel(
      QStringLiteral("Set your callsign before you send: every transmission must identify your "
                     "station."),
      this);
  text->setWordWrap(true);
  row->addWidget(text, 1);
  auto *open = new QPushButton(QStringLiteral("Open Settings"), this);
  open->setObjectName(QStringLiteral("setupSettingsButton"));
  connect(open, &QPushButton::clicked, this, &SetupBanner::settingsRequested);
  row->addWidget(open, 0);
  refresh();
}

void SetupBanner::refresh() { setVisible(storedCallsign().isEmpty()); }
