#include "check/reply_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::ReplyFrom;

dns::Record A(const std::string& owner, const std::string& addr,
              uint32_t ttl = 300) {
  return dns::MakeAddressRecord(owner, ttl, addr);
}

dns::Record Ns(const std::string& owner, const std::string& target) {
  return dns::MakeNameRecord(owner, dns::kTypeNS, 3600, target);
}

dns::Record Rrsig(const std::string& owner, uint8_t fill) {
  return dns::Record{owner, dns::kTypeRRSIG, dns::kClassIN, 300,
                     std::vector<uint8_t>(30, fill)};
}

// The reply to www.example.com. A that most servers give.
dns::Message Usual() {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.answer = {A("www.example.com.", "198.51.100.7"),
              A("www.example.com.", "198.51.100.8"),
              Rrsig("www.example.com.", 1)};
  m.authority = {Ns("example.com.", "ns1.example.com."),
                 Ns("example.com.", "ns2.example.com.")};
  return m;
}

struct Row {
  const char* name;
  dns::Message odd;      // ns3's reply; ns1 and ns2 give Usual()
  std::string text;      // the one finding's text; empty for none
  std::string expected;  // its expected and found values
  std::string found;
};

dns::Message Reordered() {
  dns::Message m = Usual();
  std::swap(m.answer[0], m.answer[2]);
  std::swap(m.authority[0], m.authority[1]);
  m.answer[1].ttl = 42;
  m.answer[1].name = "WWW.Example.COM.";
  m.authority[0] = Ns("EXAMPLE.com.", "NS2.example.COM.");
  return m;
}

dns::Message OtherAddress() {
  dns::Message m = Usual();
  m.answer[0] = A("www.example.com.", "198.51.100.99");
  return m;
}

dns::Message OtherStatus() {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA, 3);
  m.authority = Usual().authority;
  return m;
}

dns::Message OtherSignature() {
  dns::Message m = Usual();
  m.answer[2] = Rrsig("www.example.com.", 2);
  m.additional.push_back(Rrsig("ns1.example.com.", 3));
  return m;
}

dns::Message WithoutAa() {
  dns::Message m = Usual();
  m.header.aa = false;
  m.additional.push_back(A("ns1.example.com.", "192.0.2.1"));
  return m;
}

dns::Message ManyMore() {
  dns::Message m = Usual();
  for (const char* n : {"5", "4", "3", "2", "1"}) {
    m.answer.push_back(A("www.example.com.", std::string("192.0.2.") + n));
  }
  return m;
}

// A minimal response: the answer alone, without the NS set or glue.
dns::Message Minimal() {
  dns::Message m = Usual();
  m.authority.clear();
  return m;
}

// Other records in the optional sections of a positive answer.
dns::Message OtherAuthority() {
  dns::Message m = Usual();
  m.authority = {Ns("example.com.", "ns9.example.com.")};
  m.additional.push_back(A("ns9.example.com.", "192.0.2.9"));
  return m;
}

dns::Message Refused() { return AuthReply("www.example.com.", 1, 5); }

TEST(CompareRepliesTest, OneFindingPerDifferingGroup) {
  const Row rows[] = {
      {"order, TTL and case", Reordered(), "", "", ""},
      {"RRSIG ignored", OtherSignature(), "", "", ""},
      {"lame status left to the lame findings", Refused(), "", "", ""},
      {"one address", OtherAddress(),
       "ns3.example.com.(192.0.2.3): reply differs: answer lacks "
       "\"www.example.com. A 198.51.100.7\", has "
       "\"www.example.com. A 198.51.100.99\"",
       "", ""},
      {"status", OtherStatus(),
       "ns3.example.com.(192.0.2.3): reply differs: status NXDOMAIN instead "
       "of NOERROR; answer lacks \"www.example.com. A 198.51.100.7\", "
       "\"www.example.com. A 198.51.100.8\"",
       "NOERROR aa", "NXDOMAIN aa"},
      {"a minimal response", Minimal(), "", "", ""},
      {"another NS set and glue beside the answer", OtherAuthority(), "", "",
       ""},
      {"a long list shortened", ManyMore(),
       "ns3.example.com.(192.0.2.3): reply differs: answer has "
       "\"www.example.com. A 192.0.2.1\", \"www.example.com. A 192.0.2.2\", "
       "\"www.example.com. A 192.0.2.3\" and 2 more",
       "", ""},
      {"flag", WithoutAa(),
       "ns3.example.com.(192.0.2.3): reply differs: AA clear", "NOERROR aa",
       "NOERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    client::Step step =
        testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA,
                        {ReplyFrom("ns1.example.com.", "192.0.2.1", Usual()),
                         ReplyFrom("ns3.example.com.", "192.0.2.3", row.odd),
                         ReplyFrom("ns2.example.com.", "192.0.2.2", Usual())});
    const std::vector<Finding> findings = CompareReplies(step);
    if (row.text.empty()) {
      EXPECT_TRUE(findings.empty()) << findings.front().text;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u);
    const Finding want{Kind::kDiffers, "example.com.", {"ns3.example.com."},
                       {"192.0.2.3"},  row.expected,   row.found,
                       row.text};
    EXPECT_EQ(findings.front(), want);
  }
}

// A denial's SOA and a referral's NS set and glue are what the reply says:
// there the other sections count.
TEST(CompareRepliesTest, DenialAndReferralCompareEverySection) {
  dns::Message denial = AuthReply("www.example.com.", dns::kTypeA, 3);
  denial.authority = {testing::SoaRecord("example.com.", 7)};
  dns::Message other_denial = denial;
  other_denial.authority = {testing::SoaRecord("example.com.", 6)};
  dns::Message referral = AuthReply("www.sub.example.com.", dns::kTypeA);
  referral.header.aa = false;
  referral.authority = {Ns("sub.example.com.", "ns1.sub.example.com.")};
  referral.additional = {A("ns1.sub.example.com.", "192.0.2.10")};
  dns::Message other_ns = referral;
  other_ns.authority = {Ns("sub.example.com.", "ns2.sub.example.com.")};
  dns::Message other_glue = referral;
  other_glue.additional = {A("ns1.sub.example.com.", "192.0.2.11")};
  const struct {
    const char* name;
    dns::Message usual, odd;
    std::string details;
  } rows[] = {
      {"SOA of a denial", denial, other_denial,
       "authority lacks \"example.com. SOA ns1.example.com. "
       "hostmaster.example.com. 7 3600 900 604800 300\", has \"example.com. "
       "SOA ns1.example.com. hostmaster.example.com. 6 3600 900 604800 "
       "300\""},
      {"NS set of a referral", referral, other_ns,
       "authority lacks \"sub.example.com. NS ns1.sub.example.com.\", has "
       "\"sub.example.com. NS ns2.sub.example.com.\""},
      {"glue of a referral", referral, other_glue,
       "additional lacks \"ns1.sub.example.com. A 192.0.2.10\", has "
       "\"ns1.sub.example.com. A 192.0.2.11\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const client::Step step = testing::StepOf(
        2, "example.com.", "www.example.com.", dns::kTypeA,
        {ReplyFrom("ns1.example.com.", "192.0.2.1", row.usual),
         ReplyFrom("ns3.example.com.", "192.0.2.3", row.odd),
         ReplyFrom("ns2.example.com.", "192.0.2.2", row.usual)});
    const std::vector<Finding> findings = CompareReplies(step);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text,
              "ns3.example.com.(192.0.2.3): reply differs: " + row.details);
  }
}

// With -dnssec the DNSKEY replies are compared too, error statuses
// included: a server without the key set, refusing, or without AA.
TEST(CompareKeyRepliesTest, ServersThatDoNotGiveTheKeys) {
  dns::Message keys = AuthReply("example.com.", dns::kTypeDNSKEY);
  keys.answer = {dns::Record{"example.com.",
                             dns::kTypeDNSKEY,
                             dns::kClassIN,
                             3600,
                             {1, 1, 3, 15, 0xab, 0xcd}}};
  dns::Message nodata = AuthReply("example.com.", dns::kTypeDNSKEY);
  dns::Message unauthoritative = keys;
  unauthoritative.header.aa = false;
  const struct {
    const char* name;
    dns::Message odd;
    std::string details;
  } rows[] = {
      {"no key set", nodata,
       "answer lacks \"example.com. DNSKEY 257 3 15 q80=\""},
      {"REFUSED", AuthReply("example.com.", dns::kTypeDNSKEY, 5),
       "status REFUSED instead of NOERROR; answer lacks \"example.com. "
       "DNSKEY 257 3 15 q80=\""},
      {"AA clear", unauthoritative, "AA clear"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client::Step step =
        testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA, {});
    EXPECT_TRUE(CompareKeyReplies(step).empty());
    client::SideQuery side{
        {"example.com.", dns::kTypeDNSKEY, dns::kClassIN}, {}, {}};
    // The odd one answers first and alone on a tie: the key set still wins.
    side.responses.push_back(
        ReplyFrom("ns1.example.com.", "192.0.2.1", row.odd));
    side.responses.push_back(ReplyFrom("ns2.example.com.", "192.0.2.2", keys));
    step.side.push_back(side);
    const std::vector<Finding> findings = CompareKeyReplies(step);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(
        findings[0].text,
        "ns1.example.com.(192.0.2.1): DNSKEY reply differs: " + row.details);
    // The step's own replies agree: nothing found there.
    EXPECT_TRUE(CompareReplies(step).empty());
  }
}

// With two groups of one reply each, an authoritative group is the
// reference, whichever answered first.
TEST(CompareRepliesTest, TieGoesToTheAuthoritativeGroup) {
  dns::Message unauthoritative = Usual();
  unauthoritative.header.aa = false;
  for (const std::size_t best : {0, 1}) {
    client::Step step = testing::StepOf(
        2, "example.com.", "www.example.com.", dns::kTypeA,
        {ReplyFrom("ns1.example.com.", "192.0.2.1", unauthoritative),
         ReplyFrom("ns2.example.com.", "192.0.2.2", Usual())});
    step.best = best;
    const std::vector<Finding> findings = CompareReplies(step);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings.front().servers,
              std::vector<std::string>{"ns1.example.com."});
  }
}

// With two groups of one reply each, both authoritative, the best
// response's group is the reference; without a best, the group of the
// server that comes first by name, whichever arrived first.
TEST(CompareRepliesTest, TieGoesToTheBestThenToTheFirst) {
  client::Step step = testing::StepOf(
      2, "example.com.", "www.example.com.", dns::kTypeA,
      {ReplyFrom("ns1.example.com.", "192.0.2.1", Usual()),
       ReplyFrom("ns2.example.com.", "192.0.2.2", OtherAddress())});
  step.best = 1;
  std::vector<Finding> findings = CompareReplies(step);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings.front().servers,
            std::vector<std::string>{"ns1.example.com."});
  step.best.reset();
  findings = CompareReplies(step);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings.front().servers,
            std::vector<std::string>{"ns2.example.com."});
  std::swap(step.responses[0], step.responses[1]);
  findings = CompareReplies(step);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings.front().servers,
            std::vector<std::string>{"ns2.example.com."});
}

// Exchanges with an error, or without a reply, take no part.
TEST(CompareRepliesTest, ErrorsLeftOut) {
  client::Response failed =
      ReplyFrom("ns2.example.com.", "192.0.2.2", OtherAddress());
  failed.Err = Error("dns: id mismatch");
  client::Response lost = ReplyFrom("ns3.example.com.", "192.0.2.3", Usual());
  lost.Msg.reset();
  const client::Step step = testing::StepOf(
      2, "example.com.", "www.example.com.", dns::kTypeA,
      {ReplyFrom("ns1.example.com.", "192.0.2.1", Usual()), failed, lost});
  EXPECT_TRUE(CompareReplies(step).empty());
}

TEST(ContentOfTest, NamesInDataCompareWithoutCase) {
  dns::Message a = AuthReply("example.com.", dns::kTypeMX);
  a.answer = {dns::Record{"example.com.",
                          dns::kTypeMX,
                          dns::kClassIN,
                          300,
                          {0, 10, 4, 'M', 'a', 'i', 'L', 0}}};
  dns::Message b = a;
  b.answer[0].rdata = {0, 10, 4, 'm', 'a', 'i', 'l', 0};
  EXPECT_EQ(ContentOf(a), ContentOf(b));
  b.answer[0].rdata = {0, 20, 4, 'm', 'a', 'i', 'l', 0};
  EXPECT_NE(ContentOf(a), ContentOf(b));
  // Text data keeps its case.
  a.answer = {
      dns::Record{"example.com.", dns::kTypeTXT, dns::kClassIN, 300, {1, 'A'}}};
  b.answer = {
      dns::Record{"example.com.", dns::kTypeTXT, dns::kClassIN, 300, {1, 'a'}}};
  EXPECT_NE(ContentOf(a), ContentOf(b));
}

TEST(KeyTextTest, ClassShownUnlessIn) {
  EXPECT_EQ(
      KeyText({0, "example.com.", dns::kTypeA, dns::kClassIN, {192, 0, 2, 1}}),
      "example.com. A 192.0.2.1");
  EXPECT_EQ(KeyText({0, "version.bind.", dns::kTypeTXT, 3, {2, 'o', 'k'}}),
            "version.bind. CH TXT \"ok\"");
}

}  // namespace
}  // namespace zorvik::check
