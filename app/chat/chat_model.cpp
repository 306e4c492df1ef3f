/*
 * Keeps the messages in display order and announces each insert and change to the attached views.
 * Both append functions give out ids from one counter; placeFor may put a late message above newer
 * ones, but never above the last separator.
 */
#include "app/chat/chat_model.h"

ChatModel::ChatModel(QObject *parent) : QAbstractListModel(parent) {}

// A flat list: rows have no children.
int ChatModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ChatModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const ChatMessage &m = at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return m.text;
    case CaptionRole:
      return m.caption;
    case SentRole:
      return m.sent;
    case NotSentReasonRole:
      return m.notSentReason;
    case SeparatorRole:
      return m.kind == ChatMessage::Kind::Separator;
    case StartRole:
      return m.start;
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatModel::roleNames() const {
  return {{Qt::DisplayRole, "text"},    {CaptionRole, "caption"},
          {SentRole, "sent"},           {NotSentReasonRole, "notSentReason"},
          {SeparatorRole, "separator"}, {StartRole, "start"}};
}

int ChatModel::placeFor(const ChatMessage &message) const {
  int row = count();
  if (!message.start.isValid()) return row;
  // For a start of 12:00:00 the limit is 12:00:01.888: a message begun at 12:00:05 ends up below
  // the new one, one begun at 12:00:01 stays above.
  const QDateTime latestAbove = message.start.addMSecs(kOrderSlackMs);
  // Arrival order, except that a message never sits above one that began
  // more than a frame after it: the decoder finishes a long message after
  // short ones that started later.
  while (row > firstOfSession) {
    const ChatMessage &above = at(row - 1);
    // A row without a start time also ends the climb, as it cannot be compared.
    if (!above.start.isValid() || above.start <= latestAbove) break;
    --row;
  }
  return row;
}

quint64 ChatModel::append(ChatMessage message) {
  // Kind and id are overwritten whatever the caller set.
  message.kind = ChatMessage::Kind::Message;
  message.id = ++lastId;
  const int row = placeFor(message);
  beginInsertRows({}, row, row);
  messages.insert(messages.begin() + row, std::move(message));
  endInsertRows();
  return lastId;
}

void ChatModel::appendSeparator(const QString &text) {
  ChatMessage line;
  line.kind = ChatMessage::Kind::Separator;
  line.text = text;
  line.id = ++lastId;
  const int row = count();
  beginInsertRows({}, row, row);
  messages.push_back(std::move(line));
  endInsertRows();
  // Counted after the insert, so placeFor stops just below the separator.
  firstOfSession = count();
}

bool ChatModel::markNotSent(quint64 id, const QString &reason) {
  const int row = rowOf(id);
  if (row < 0) return false;
  messages[static_cast<std::size_t>(row)].notSentReason = reason;
  emit dataChanged(index(row), index(row), {NotSentReasonRole});
  return true;
}

// Ids need not rise with the rows, since placeFor can insert higher up, so the search is linear.
int ChatModel::rowOf(quint64 id) const {
  for (int row = count() - 1; row >= 0; --row)
    if (at(row).id == id) return row;
  return -1;
}
