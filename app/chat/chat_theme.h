#pragma once
// Colours of the chat view, taken from the desktop's palette: a dark desktop
// gives a dark chat. Sent bubbles stay blue and received ones grey in both,
// each with a text colour that reads on it.

#include <QColor>
#include <QPalette>

struct ChatTheme {
  QColor chatBackground;   ///< behind the bubbles
  QColor inputBackground;  ///< the input bar
  QColor fieldBackground;  ///< the typing field
  QColor fieldBorder;
  QColor text;  ///< the typing field's text
  QColor sentBubble;
  QColor sentText;
  QColor receivedBubble;
  QColor receivedText;
  QColor caption;    ///< the small line under a bubble
  QColor highlight;  ///< the outline of the message the find bar shows
  QColor forMe;      ///< the band on a message for this station, and its station's row
  bool dark = false;
};

// A palette is dark when its window colour is.
inline bool isDarkPalette(const QPalette &palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

inline ChatTheme chatTheme(const QPalette &palette) {
  ChatTheme theme;
  theme.dark = isDarkPalette(palette);
  theme.chatBackground = palette.color(QPalette::Base);
  theme.inputBackground = palette.color(QPalette::Window);
  theme.fieldBackground = palette.color(QPalette::Base);
  theme.text = palette.color(QPalette::Text);
  theme.sentBubble = QColor(0x0b, 0x93, 0xf6);
  theme.sentText = QColor(0xff, 0xff, 0xff);
  // Amber: apart from both bubble colours in either palette.
  theme.highlight = QColor(0xf3, 0x9c, 0x12);
  // Purple: apart from the bubbles, the amber outline and the red of a
  // message not sent, on light and dark grey alike.
  theme.forMe = QColor(0xaf, 0x52, 0xde);
  if (theme.dark) {
    theme.fieldBorder = QColor(0x5a, 0x5a, 0x60);
    theme.receivedBubble = QColor(0x3a, 0x3a, 0x3c);
    theme.receivedText = QColor(0xf2, 0xf2, 0xf7);
    theme.caption = QColor(0x9a, 0x9a, 0xa2);
  } else {
    theme.fieldBorder = QColor(0xc8, 0xc8, 0xc8);
    theme.receivedBubble = QColor(0xe5, 0xe5, 0xea);
    theme.receivedText = QColor(0x00, 0x00, 0x00);
    theme.caption = QColor(0x6e, 0x6e, 0x73);
  }
  return theme;
}
