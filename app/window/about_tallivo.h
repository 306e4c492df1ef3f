#pragma once
// The program's identity in its window: the icon, the Help menu and the About
// box with the version, the libraries it runs with and the licence.

#include <QIcon>
#include <QString>

class QMainWindow;

/// One sentence on what the program is, for --help and the About box.
inline constexpr char kTallivoSummary[] =
    "Chat with other amateur-radio stations in the Varq weak-signal mode.";

/// The program's icon at each size rendered from its SVG, built into the program.
QIcon tallivoIcon();

/// The About box's text (rich text): version, the Qt, hamlib and FFTW versions
/// the program runs with, copyright and licence.
QString aboutTallivoText();

/// Adds the "&Help" menu with "&About Tallivo" (the About role) to the window.
void addHelpMenu(QMainWindow &window);
