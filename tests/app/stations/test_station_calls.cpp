// Callsigns and locators as the codec codes a text, the sender rules, the
// whole-word callsign match and the reply's callsign.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/stations/coded_stations.h"
#include "app/stations/station_calls.h"

namespace {

using Calls = std::vector<std::string>;

QStringList qCalls(const Calls &calls) {
  QStringList list;
  for (const std::string &call : calls) list.append(QString::fromStdString(call));
  return list;
}

struct CodedCase {
  const char *text;
  Calls callsigns;
  const char *locator;
};

TEST(CodedStations, CallsignsAndLocatorsAreWhatTheCodecPacksAsSuch) {
  const CodedCase cases[] = {
      {"CQ 0B2XYZ CQ", {"0B2XYZ"}, ""},  // one call_phrase atom
      // 0B2XYZ travels as raw characters ('DE 0B' '2XYZ'), and is still one.
      {"0Z9UX DE 0B2XYZ 599 JO22", {"0Z9UX", "0B2XYZ"}, "JO22"},
      {"cq de k1abc fn42", {"K1ABC"}, "FN42"},
      {"T3ST DE 0C3DE 599 JO22AB", {"T3ST", "0C3DE"}, "JO22ab"},
      // The same callsign twice is one station; the first locator counts.
      {"0Z9UX 0Z9UX DE K1ABC K1ABC FN42 JO22", {"0Z9UX", "K1ABC"}, "FN42"},
      // Words the codec does not pack as callsigns or locators: a Q first,
      // no area digit, no suffix, a stroke, a field letter past R, a
      // subsquare letter past X.
      {"QRZ? DE Q1ABC", {}, ""},
      {"HELLO THERE ABCDEF 599 W5 73", {}, ""},
      {"0Z9UX/P DE ZZ22 JO22YZ", {}, ""},
      {"", {}, ""},
  };
  for (const CodedCase &c : cases) {
    const CodedStations found = codedStations(c.text);
    EXPECT_EQ(found.callsigns, c.callsigns) << c.text;
    EXPECT_EQ(found.locator, c.locator) << c.text;
  }
}

struct SenderCase {
  const char *text;
  const char *sender;
};

TEST(SenderRules, TheSenderIsAfterDeAfterCqOrSecondOfTwoCallsigns) {
  const SenderCase cases[] = {
      {"0Z9UX DE 0B2XYZ 599 JO22", "0B2XYZ"},
      {"DE 0B2XYZ K", "0B2XYZ"},
      {"599 TU 0Z9UX DE 0B2XYZ", "0B2XYZ"},  // anywhere in the message
      {"CQ 0B2XYZ CQ", "0B2XYZ"},
      {"CQ DE 0B2XYZ JO22", "0B2XYZ"},
      {"CQ DX 0B2XYZ", "0B2XYZ"},
      {"CQ TEST K1ABC FN42", "K1ABC"},
      {"TU 0B2XYZ CQ", "0B2XYZ"},
      {"0Z9UX 0B2XYZ 599 JO22", "0B2XYZ"},  // to the first, from the second
      // The sender is not said.
      {"0B2XYZ TU", ""},
      {"0B2XYZ AGN?", ""},
      {"RIG 5 W 0B2XYZ", ""},
      {"HELLO DE HOME", ""},  // "HOME" is not a callsign
      {"0Z9UX DE", ""},
      {"", ""},
  };
  for (const SenderCase &c : cases) {
    const QString text = QString::fromLatin1(c.text);
    const QStringList calls = qCalls(codedStations(c.text).callsigns);
    EXPECT_EQ(senderOf(text.split(u' ', Qt::SkipEmptyParts), calls).toStdString(), c.sender)
        << c.text;
  }
}

struct MentionCase {
  const char *text;
  const char *callsign;
  bool mentioned;
};

TEST(MentionsCallsign, AWholeWordWithOrWithoutAPrefixOrSuffix) {
  const MentionCase cases[] = {
      {"0Z9UX DE 0B2XYZ 599", "0Z9UX", true},
      {"0z9ux de 0b2xyz", "0Z9UX", true},
      {"0Z9UX/P DE 0B2XYZ", "0Z9UX", true},
      {"DL/0Z9UX DE 0B2XYZ", "0Z9UX", true},
      {"0Z9UX DE 0B2XYZ", "0Z9UX/P", true},
      {"0Z9UXA DE 0B2XYZ", "0Z9UX", false},
      {"10Z9UX DE 0B2XYZ", "0Z9UX", false},
      {"CQ 0B2XYZ CQ", "0Z9UX", false},
      {"CQ 0B2XYZ CQ", "", false},
  };
  for (const MentionCase &c : cases)
    EXPECT_EQ(mentionsCallsign(QString::fromLatin1(c.text), QString::fromLatin1(c.callsign)),
              c.mentioned)
        << c.text << " / " << c.callsign;
}

TEST(Reply, GoesToTheSenderElseTheFirstOtherStation) {
  const QString me = QStringLiteral("0Z9UX");
  EXPECT_EQ(replyCallsign(QStringLiteral("0Z9UX DE 0B2XYZ 599 JO22"), me), u"0B2XYZ");
  EXPECT_EQ(replyCallsign(QStringLiteral("cq 0b2xyz cq"), me), u"0B2XYZ");
  // No sender said: the station named that is not this one.
  EXPECT_EQ(replyCallsign(QStringLiteral("0Z9UX K1ABC TU"), me), u"K1ABC");
  EXPECT_EQ(replyCallsign(QStringLiteral("K1ABC TU"), me), u"K1ABC");
  // Our own message heard from elsewhere names only us.
  EXPECT_EQ(replyCallsign(QStringLiteral("CQ DE 0Z9UX"), me), QString());
  EXPECT_EQ(replyCallsign(QStringLiteral("HELLO"), me), QString());
  EXPECT_EQ(replyLine(QStringLiteral("0B2XYZ"), me), u"0B2XYZ DE 0Z9UX ");
  EXPECT_EQ(replyLine(QStringLiteral("0B2XYZ"), QString()), u"0B2XYZ ");
}

}  // namespace
