#pragma once
// The conversation as data: every message of the session and of the history
// shown above it, in the order the chat view shows them, top to bottom. The
// view paints only the rows in sight, so the model may hold a day on the air.

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <vector>

struct ChatMessage {
  enum class Kind { Message, Separator };

  Kind kind = Kind::Message;
  QString text;     ///< as sent or received; for a separator, its line
  QString caption;  ///< the small line under the bubble; empty when it has none
  bool sent = false;
  QString notSentReason;  ///< why a sent message did not (wholly) go out; empty when it did
  QDateTime start;        ///< UTC, when the message began on the air; invalid when unknown
  quint64 id = 0;         ///< given by the model, for finding the row again after inserts
  bool forMe = false;     ///< a received message that names this station's callsign
  QString logLine;        ///< its line in the traffic log; empty when it has none
};

class ChatModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    CaptionRole = Qt::UserRole + 1,
    SentRole,
    NotSentReasonRole,
    SeparatorRole,
    StartRole,
  };
  // A message that began this much before the bottom ones is placed above
  // them: 1.888 s, one frame on the air.
  static constexpr qint64 kOrderSlackMs = 1888;

  explicit ChatModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Adds a message at the bottom, or just above the messages of this session
  // that began more than kOrderSlackMs after it. Returns its id.
  quint64 append(ChatMessage message);
  // A line across the view below everything so far; messages added after it
  // are never placed above it.
  void appendSeparator(const QString &text);
  // Marks the sent message `id` as not (wholly) sent; false when it is gone.
  bool markNotSent(quint64 id, const QString &reason);

  const ChatMessage &at(int row) const { return messages[static_cast<std::size_t>(row)]; }
  int count() const { return static_cast<int>(messages.size()); }
  // The row of the message `id`, or -1. Looked for from the bottom, where the
  // messages still being sent are.
  int rowOf(quint64 id) const;

 private:
  int placeFor(const ChatMessage &message) const;

  std::vector<ChatMessage> messages;
  int firstOfSession = 0;  // no message goes above this row
  quint64 lastId = 0;
};
