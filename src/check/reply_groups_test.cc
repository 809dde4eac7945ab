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
    m.additional.push_back(A(std::string("ns") + n + ".example.com.",
                             std::string("192.0.2.") + n));
  }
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
      {"a long list shortened", ManyMore(),
       "ns3.example.com.(192.0.2.3): reply differs: additional has "
       "\"ns1.example.com. A 192.0.2.1\", \"ns2.example.com. A 192.0.2.2\", "
       "\"ns3.example.com. A 192.0.2.3\" and 2 more",
       "", ""},
      {"flag and additional", WithoutAa(),
       "ns3.example.com.(192.0.2.3): reply differs: AA clear; additional has "
       "\"ns1.example.com. A 192.0.2.1\"",
       "NOERROR aa", "NOERROR"},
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
// response's group is the reference; without a best, the group that
// arrived first.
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
