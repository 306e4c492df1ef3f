#pragma once
// Lines the operator has typed: those waiting to go out after the current
// transmission, and those entered this session, stepped through with Up and
// Down as a shell does. Plain values; the input bar and the window hold them.

#include <QString>
#include <QStringList>
#include <optional>

// Lines entered while a transmission was on the air, oldest first. Each goes
// out on its own once the transmitter is confirmed off.
class LineQueue {
 public:
  void add(const QString &line) { lines.append(line); }
  // The oldest waiting line, and it taken off the queue.
  std::optional<QString> next() const;
  std::optional<QString> takeNext();
  bool empty() const { return lines.isEmpty(); }
  qsizetype size() const { return lines.size(); }
  // What the input bar says about the waiting lines: whether the
  // transmission is still on the air, or over and its unkeying not yet
  // confirmed. Empty when none waits.
  QString status(bool onTheAir) const;
  // Drops every waiting line and says so; empty when none waited.
  QString dropAll();

 private:
  QStringList lines;
};

// The lines entered this session, newest last, for Up and Down in the typing
// field. Stepping back from the line being typed keeps it, and stepping down
// past the newest line brings it back.
class LineRecall {
 public:
  // Older lines are forgotten beyond this many.
  static constexpr qsizetype kMaxLines = 200;

  // A line was sent or queued; stepping starts again from the line being typed.
  void add(const QString &line);
  // Up: the line before the one shown; `typed` is what the field holds, kept
  // when stepping starts from it. Nothing when there is no older line.
  std::optional<QString> older(const QString &typed);
  // Down: the line after the one shown, or the kept typed line after the
  // newest. Nothing when not stepping.
  std::optional<QString> newer();

 private:
  QStringList lines;
  qsizetype position = 0;  // lines.size(): the line being typed is shown
  QString draft;
};
