#pragma once
// The find bar over the chat view (Ctrl+F): steps through the messages whose
// text holds what is typed (a callsign, a word), over this session and the
// history shown, and says which of how many is in view. Return or the up
// arrow steps to the older match, Shift+Return or the down arrow to the newer.
// It also filters: with a station chosen (in the stations heard), the view
// shows only the messages from or to it, and the find bar steps among those.

#include <QWidget>

class ChatModel;
class ChatView;
class QLabel;
class QLineEdit;

class ChatFindBar : public QWidget {
  Q_OBJECT

 public:
  ChatFindBar(ChatModel *model, ChatView *view, QWidget *parent);

  // Shows the bar with its field ready for typing.
  void open();
  void dismiss();
  // Steps to the next match older (up) or newer (down) than the one shown.
  void findOlder() { step(-1); }
  void findNewer() { step(+1); }

  // "2 of 5", "No match" or empty while nothing is typed.
  QString countText() const;

  // Shows only the messages that name `callsign` (from or to it, with any
  // prefix or suffix); empty shows every message again.
  void filterToStation(const QString &callsign);
  const QString &stationFilter() const { return station; }

 signals:
  // The operator closed the bar, and with it the station filter.
  void stationFilterCleared();

 private:
  bool matches(int row) const;
  void onTextChanged();
  // Messages that arrived: counted, not searched again from the first.
  void onRowsInserted(int first, int last);
  void step(int direction);
  void showMatch(int row, int rank);
  void updateCount();

  ChatModel *model;
  ChatView *view;
  QLineEdit *field;
  QLabel *countLabel;
  QLabel *stationLabel;
  QString station;   // the station filter; empty when none
  QString wanted;    // the field's text, trimmed
  int current = -1;  // the row shown; -1 when none
  int position = 0;  // of the row shown among the matches, from 1 at the top; 0 when none
  int matchCount = 0;
};
