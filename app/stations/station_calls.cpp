/*
 * Works out who sent a message by matching its words against a short table of patterns, and from
 * that whom a reply should go to. replyCallsign gets the coded callsigns from codedStations, asks
 * senderOf for the sender and passes over the operator's own callsign, which it recognises with or
 * without a prefix or suffix.
 */
#include "app/stations/station_calls.h"

#include <array>
#include <initializer_list>

#include "app/stations/coded_stations.h"

namespace {

enum class Match { AtStart, Anywhere };

struct SenderRule {
  std::initializer_list<const char *> pattern;  // "CALL", "ANY" or a literal word
  Match where;
  int sender;  // the pattern's element that is the sender
};

// Order matters: in "CQ 0Z9UX 0B2XYZ" the CQ CALL rule picks 0Z9UX before CQ ANY CALL could pick
// 0B2XYZ.
const std::array<SenderRule, 6> kSenderRules{{
    {{"CALL", "DE", "CALL"}, Match::Anywhere, 2},
    {{"DE", "CALL"}, Match::Anywhere, 1},
    {{"CQ", "CALL"}, Match::AtStart, 1},
    {{"CQ", "ANY", "CALL"}, Match::AtStart, 2},
    {{"TU", "CALL", "CQ"}, Match::AtStart, 1},
    {{"CALL", "CALL"}, Match::AtStart, 1},
}};

bool matchesAt(const SenderRule &rule, const QStringList &words, const QStringList &calls,
               qsizetype at) {
  // Keeps the word lookups below in range. senderOf relies on it, as it tries starts up to the
  // last word, and start 0 even when there are no words.
  if (at + static_cast<qsizetype>(rule.pattern.size()) > words.size()) return false;
  qsizetype i = at;
  for (const char *element : rule.pattern) {
    const QString &word = words[i++];
    const QLatin1StringView wanted(element);
    if (wanted == QLatin1StringView("CALL")) {
      if (!calls.contains(word)) return false;
    } else if (wanted != QLatin1StringView("ANY") && word != wanted) {
      return false;
    }
  }
  return true;
}

// The part of a callsign with a prefix or suffix that is the callsign proper:
// its longest part between the strokes.
QStringView baseCall(QStringView word) {
  // Of parts equally long the first is kept, since only a longer one replaces it.
  QStringView longest;
  for (const QStringView part : word.split(u'/'))
    if (part.size() > longest.size()) longest = part;
  return longest;
}

QStringList toQStrings(const std::vector<std::string> &calls) {
  QStringList list;
  for (const std::string &call : calls) list.append(QString::fromStdString(call));
  return list;
}

}  // namespace

QString senderOf(const QStringList &words, const QStringList &calls) {
  // Each rule is tried at all its positions before the next one: "CQ 0Z9UX DE 0B2XYZ" gives 0B2XYZ
  // by the first rule, although CQ CALL would match at the start.
  for (const SenderRule &rule : kSenderRules) {
    const qsizetype last = rule.where == Match::AtStart ? 0 : words.size() - 1;
    for (qsizetype at = 0; at <= last; ++at)
      if (matchesAt(rule, words, calls, at)) return words[at + rule.sender];
  }
  return {};
}

bool mentionsCallsign(const QString &text, const QString &callsign) {
  const QStringView wanted = baseCall(callsign);
  // Without this, a callsign of strokes alone would match a word "/", as both have an empty base.
  if (wanted.isEmpty()) return false;
  for (const QStringView word : QStringView(text).split(u' ', Qt::SkipEmptyParts))
    if (baseCall(word).compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString replyCallsign(const QString &text, const QString &myCall) {
  // The patterns are upper case and matchesAt compares case-sensitively.
  const QString upper = text.toUpper();
  const QStringList calls = toQStrings(codedStations(upper.toStdString()).callsigns);
  const QString sender = senderOf(upper.split(u' ', Qt::SkipEmptyParts), calls);
  const auto isMine = [&myCall](const QString &call) {
    return !myCall.isEmpty() && mentionsCallsign(call, myCall);
  };
  // When the operator sent the message, the reply goes to the other station: for "0B2XYZ DE 0Z9UX"
  // with 0Z9UX as own callsign, to 0B2XYZ.
  if (!sender.isEmpty() && !isMine(sender)) return sender;
  for (const QString &call : calls)
    if (!isMine(call)) return call;
  return {};
}

QString replyLine(const QString &theirCall, const QString &myCall) {
  if (myCall.isEmpty()) return theirCall + u' ';
  return QStringLiteral("%1 DE %2 ").arg(theirCall, myCall);
}
