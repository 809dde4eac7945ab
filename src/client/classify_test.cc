#include "client/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::client {
namespace {

dns::Record A(const std::string& owner) {
  return dns::MakeAddressRecord(owner, 300, "203.0.113.1");
}
dns::Record Cname(const std::string& owner, const std::string& target) {
  return dns::MakeNameRecord(owner, dns::kTypeCNAME, 300, target);
}
dns::Record Ns(const std::string& owner, const std::string& host) {
  return dns::MakeNameRecord(owner, dns::kTypeNS, 3600, host);
}

dns::Message Reply(std::vector<dns::Record> answer,
                   std::vector<dns::Record> authority) {
  dns::Message m;
  m.header.qr = true;
  m.answer = std::move(answer);
  m.authority = std::move(authority);
  return m;
}

// "<type> alias target zone | unfollowed-zone: reason".
std::string Describe(const Classification& c) {
  const char* types[] = {"?", "delegation", "cname", "final"};
  std::string out =
      types[c.type] + (" " + c.alias + " " + c.target + " " + c.zone);
  if (c.unfollowed) {
    out += "| " + c.unfollowed->zone + ": " + c.unfollowed->reason;
  }
  return out;
}

TEST(ClassifyTest, AnswerCnameDelegationOrFinal) {
  struct Case {
    std::string name;
    dns::Message reply;
    std::string asked_zone;
    std::string want;
  };
  const Case cases[] = {
      {"an answer", Reply({A("WWW.shop.test.")}, {}), "test.", "final   "},
      {"an answer behind CNAMEs in the same reply",
       Reply({Cname("www.shop.test.", "a.test."), A("a.test.")}, {}), "test.",
       "final   "},
      {"a CNAME chain ends on its last target",
       Reply({Cname("www.shop.test.", "a.test."), Cname("a.test.", "b.net.")},
             {}),
       "test.", "cname a.test. b.net. "},
      {"a record of another type is no answer",
       Reply({dns::MakeAddressRecord("www.shop.test.", 300, "2001:db8::1")},
             {}),
       "test.", "final   "},
      {"a referral one level down", Reply({}, {Ns("shop.test.", "ns.x.")}),
       "test.", "delegation   shop.test."},
      {"a referral several levels down",
       Reply({}, {Ns("www.shop.test.", "ns.x.")}), ".",
       "delegation   www.shop.test."},
      {"the first NS record that qualifies decides",
       Reply({}, {Ns("evil.example.", "ns.x."), Ns("Shop.Test.", "ns.y.")}),
       "test.", "delegation   Shop.Test."},
      {"a sideways referral", Reply({}, {Ns("victim-bank.example.", "ns.x.")}),
       "test.", "final   | victim-bank.example.: it is not below test."},
      {"a referral below the zone to another name",
       Reply({}, {Ns("other.test.", "ns.x.")}), "test.",
       "final   | other.test.: it does not enclose www.shop.test."},
      {"a referral to the zone asked", Reply({}, {Ns("TEST.", "ns.x.")}),
       "test.", "final   | TEST.: it is not below test."},
      {"an upward referral", Reply({}, {Ns(".", "ns.x.")}), "test.",
       "final   | .: it is not below test."},
      {"a label that only ends like the zone",
       Reply({}, {Ns("bshop.test.", "ns.x.")}), "test.",
       "final   | bshop.test.: it does not enclose www.shop.test."},
      {"no data", Reply({}, {}), "shop.test.", "final   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Classify(c.reply, "www.shop.test.", dns::kTypeA,
                                c.asked_zone)),
              c.want)
        << c.name;
  }
}

TEST(ClassifyTest, ReplyStandingRanksWhatTheTraceCanGoOnWith) {
  const auto with_aa = [](dns::Message m) {
    m.header.aa = true;
    return m;
  };
  const struct {
    std::string name;
    dns::Message reply;
    Standing want;
  } cases[] = {
      {"an authoritative answer", with_aa(Reply({A("www.shop.test.")}, {})),
       Standing::kGoesOn},
      {"an answer without AA", Reply({A("www.shop.test.")}, {}),
       Standing::kNotAuthoritative},
      {"a CNAME without AA", Reply({Cname("www.shop.test.", "a.example.")}, {}),
       Standing::kNotAuthoritative},
      {"a denial without AA", Reply({}, {}), Standing::kNotAuthoritative},
      {"an authoritative denial", with_aa(Reply({}, {})), Standing::kGoesOn},
      {"a referral down", Reply({}, {Ns("shop.test.", "ns.x.")}),
       Standing::kGoesOn},
      {"a sideways referral", Reply({}, {Ns("other.test.", "ns.x.")}),
       Standing::kUnfollowed},
      {"an upward referral", Reply({}, {Ns(".", "ns.x.")}),
       Standing::kUnfollowed},
      {"a referral to the zone asked", Reply({}, {Ns("test.", "ns.x.")}),
       Standing::kUnfollowed},
      // An authoritative reply may carry the zone's own NS records.
      {"an authoritative denial with the zone's NS records",
       with_aa(Reply({}, {Ns("test.", "ns.x.")})), Standing::kGoesOn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyStanding(c.reply, "www.shop.test.", dns::kTypeA, "test."),
              c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace zorvik::client
