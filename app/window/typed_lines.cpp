/*
 * Keeps two separate lists of typed lines: a queue emptied from the front, and a history walked by
 * a position. Neither sends or shows anything; the caller acts on the text it gets back, and an
 * empty optional means there is no line to give.
 */
#include "app/window/typed_lines.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("LineQueue", text); }

}  // namespace

std::optional<QString> LineQueue::next() const {
  if (lines.isEmpty()) return std::nullopt;
  return lines.front();
}

std::optional<QString> LineQueue::takeNext() {
  if (lines.isEmpty()) return std::nullopt;
  return lines.takeFirst();
}

QString LineQueue::status(bool onTheAir) const {
  if (lines.isEmpty()) return {};
  const QString what =
      lines.size() == 1 ? tr("Queued: \"%1\"").arg(lines.front())
                        : tr("Queued: %1 lines, first \"%2\"").arg(lines.size()).arg(lines.front());
  return onTheAir ? tr("%1 goes out when this transmission is over.").arg(what)
                  : tr("%1 waits until the rig confirms the transmitter is off.").arg(what);
}

QString LineQueue::dropAll() {
  const qsizetype dropped = lines.size();
  lines.clear();
  if (dropped == 0) return {};
  return dropped == 1 ? tr("The queued line was not sent. Up brings it back.")
                      : tr("The %1 queued lines were not sent. Up brings them back.").arg(dropped);
}

void LineRecall::add(const QString &line) {
  // A repeat of the newest line is not stored again, yet stepping still starts over.
  if (lines.isEmpty() || lines.back() != line) lines.append(line);
  if (lines.size() > kMaxLines) lines.removeFirst();
  position = lines.size();
  draft.clear();
}

std::optional<QString> LineRecall::older(const QString &typed) {
  if (position == 0) return std::nullopt;
  // With lines A and B the position starts at 2: Up keeps the draft and gives B, Up again gives A,
  // then nothing. Down gives B, then the draft.
  if (position == lines.size()) draft = typed;
  --position;
  return lines[position];
}

std::optional<QString> LineRecall::newer() {
  if (position == lines.size()) return std::nullopt;
  ++position;
  return position == lines.size() ? draft : lines[position];
}
