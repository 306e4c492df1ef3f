#pragma once
// Who a message is from and who it is for, from its words and the callsigns
// the codec coded in it (see coded_stations.h).

#include <QString>
#include <QStringList>

// The sender of a message of `words` (split at blanks) naming the coded
// callsigns `calls`; empty when the message does not say. The rules, first
// match wins (CALL is one of `calls`, ANY any word, others literal):
//   "A DE B ..."      anywhere: B       "DE B ..."          anywhere: B
//   "CQ B ..."        at start: B       "CQ DX B ..."       at start: B
//   "TU B CQ"         at start: B       "A B ..."           at start: B (to A, from B)
QString senderOf(const QStringList &words, const QStringList &calls);

// Whether `text` holds `callsign` as a whole word, also with a prefix or a
// suffix ("0Z9UX/P", "DL/0Z9UX" hold 0Z9UX, and the other way round).
bool mentionsCallsign(const QString &text, const QString &callsign);

// The station a reply to `text` goes to: its sender, else the first coded
// callsign that is not `myCall`; empty when there is none.
QString replyCallsign(const QString &text, const QString &myCall);
// "0B2XYZ DE 0Z9UX " (or "0B2XYZ " while no own callsign is set).
QString replyLine(const QString &theirCall, const QString &myCall);
