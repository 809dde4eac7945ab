#include "check/lame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::ReplyFrom;

dns::Message Answer(bool aa) {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.header.aa = aa;
  m.answer = {dns::MakeAddressRecord("www.example.com.", 300, "198.51.100.7")};
  return m;
}

// A referral from example.com.'s servers to `zone`.
dns::Message Referral(const std::string& zone) {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.header.aa = false;
  m.authority = {
      dns::MakeNameRecord(zone, dns::kTypeNS, 3600, "ns1.elsewhere.net.")};
  return m;
}

// An authoritative NODATA reply that carries the zone's NS records.
dns::Message NodataWithNs() {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.authority = {dns::MakeNameRecord("example.com.", dns::kTypeNS, 3600,
                                     "ns1.example.com.")};
  return m;
}

struct Row {
  const char* name;
  dns::Message reply;  // given by ns2 and ns3; ns1 answers with AA
  std::string found;   // the one finding's found value and text; none if ""
  std::string text;
};

TEST(FindLameTest, OneFindingPerCause) {
  const Row rows[] = {
      {"REFUSED", AuthReply("www.example.com.", dns::kTypeA, 5), "REFUSED",
       "ns2.example.com.(192.0.2.2,2001:db8::2), ns3.example.com.(192.0.2.3): "
       "lame: REFUSED"},
      {"NOTAUTH", AuthReply("www.example.com.", dns::kTypeA, 9), "NOTAUTH",
       "ns2.example.com.(192.0.2.2,2001:db8::2), ns3.example.com.(192.0.2.3): "
       "lame: NOTAUTH"},
      {"answer without AA", Answer(false), "no AA",
       "ns2.example.com.(192.0.2.2,2001:db8::2), ns3.example.com.(192.0.2.3): "
       "answer without AA"},
      {"upward referral", Referral("com."), "com.",
       "ns2.example.com.(192.0.2.2,2001:db8::2), ns3.example.com.(192.0.2.3): "
       "lame: referral to com. (it is not below example.com.)"},
      {"sideways referral", Referral("example.net."), "example.net.",
       "ns2.example.com.(192.0.2.2,2001:db8::2), ns3.example.com.(192.0.2.3): "
       "lame: referral to example.net. (it is not below example.com.)"},
      {"downward referral", Referral("www.example.com."), "", ""},
      {"NXDOMAIN", AuthReply("www.example.com.", dns::kTypeA, 3), "", ""},
      {"answer with AA", Answer(true), "", ""},
      {"NODATA with the zone's own NS", NodataWithNs(), "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const client::Step step = testing::StepOf(
        2, "example.com.", "www.example.com.", dns::kTypeA,
        {ReplyFrom("ns1.example.com.", "192.0.2.1", Answer(true)),
         ReplyFrom("ns2.example.com.", "192.0.2.2", row.reply),
         ReplyFrom("ns3.example.com.", "192.0.2.3", row.reply),
         ReplyFrom("ns2.example.com.", "2001:db8::2", row.reply)});
    const std::vector<Finding> findings = FindLame(step);
    if (row.text.empty()) {
      EXPECT_TRUE(findings.empty()) << findings.front().text;
      continue;
    }
    const Finding want{
        Kind::kLame,
        "example.com.",
        {"ns2.example.com.", "ns2.example.com.", "ns3.example.com."},
        {"192.0.2.2", "2001:db8::2", "192.0.2.3"},
        "",
        row.found,
        row.text};
    EXPECT_EQ(findings, std::vector<Finding>{want});
  }
}

// Findings and their exchanges come in the order of their servers, not
// of arrival.
TEST(FindLameTest, CausesInOrderOfTheirServers) {
  client::Response failed =
      ReplyFrom("ns4.example.com.", "192.0.2.4",
                AuthReply("www.example.com.", dns::kTypeA, 5));
  failed.Err = Error("dns: id mismatch");
  const client::Step step = testing::StepOf(
      2, "example.com.", "www.example.com.", dns::kTypeA,
      {ReplyFrom("ns2.example.com.", "192.0.2.2", Answer(false)),
       ReplyFrom("ns3.example.com.", "192.0.2.3",
                 AuthReply("www.example.com.", dns::kTypeA, 2)),
       failed,
       ReplyFrom("ns1.example.com.", "192.0.2.1",
                 AuthReply("www.example.com.", dns::kTypeA, 2))});
  std::vector<std::string> texts;
  for (const Finding& f : FindLame(step)) texts.push_back(f.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "ns1.example.com.(192.0.2.1), "
                       "ns3.example.com.(192.0.2.3): lame: SERVFAIL",
                       "ns2.example.com.(192.0.2.2): answer without AA"}));
}

}  // namespace
}  // namespace zorvik::check
