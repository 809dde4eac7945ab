#include "check/judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/parent_child.h"
#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::DelegatedServer;
using testing::ReplyFrom;

// com.'s servers refer www.example.com. to example.com.
dns::Message Referral() {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.header.aa = false;
  for (const char* ns : {"ns1.example.com.", "ns2.example.com."}) {
    m.authority.push_back(
        dns::MakeNameRecord("example.com.", dns::kTypeNS, 172800, ns));
  }
  return m;
}

dns::Message Answer() {
  dns::Message m = AuthReply("www.example.com.", dns::kTypeA);
  m.answer = {dns::MakeAddressRecord("www.example.com.", 300, "198.51.100.7")};
  return m;
}

// The replies of example.com.'s servers ns1 and ns2 to `q`: ns2 lists a
// server the parent does not and its SOA serial is behind.
client::SideQuery ChildSide(const dns::Question& q) {
  client::SideQuery side{q, {}, {}};
  for (const std::string n : {"1", "2"}) {
    dns::Message m = AuthReply(q.name, q.type);
    if (q.type == dns::kTypeNS) {
      std::vector<std::string> names = {"ns1.example.com.", "ns2.example.com."};
      if (n == "2") names.push_back("ns9.example.com.");
      for (const std::string& ns : names) {
        m.answer.push_back(
            dns::MakeNameRecord("example.com.", dns::kTypeNS, 172800, ns));
      }
    } else if (q.type == dns::kTypeSOA) {
      m.answer = {testing::SoaRecord("example.com.", n == "1" ? 10 : 9)};
    } else if (q.type == dns::kTypeA) {
      // nsK.example.com. has 192.0.2.K, as its glue says.
      m.answer = {dns::MakeAddressRecord(q.name, 300,
                                         "192.0.2." + q.name.substr(2, 1))};
    }
    side.responses.push_back(
        ReplyFrom("ns" + n + ".example.com.", "192.0.2." + n, m));
  }
  return side;
}

std::vector<std::string> Texts(const StepFindings& findings) {
  std::vector<std::string> texts;
  for (const Finding& f : findings.findings) texts.push_back(f.text);
  return texts;
}

// The child step is judged against the delegation it carries as its
// parent, with the address questions that parent calls for.
TEST(CheckJudgeTest, ReferralThenChild) {
  CheckJudge judge;
  client::Step referral = testing::StepOf(
      1, "com.", "www.example.com.", dns::kTypeA,
      {ReplyFrom("a.gtld-servers.net.", "192.0.2.30", Referral()),
       ReplyFrom("b.gtld-servers.net.", "192.0.2.31", Referral())});
  EXPECT_EQ(judge.SideQuestions(referral), SideQuestionsFor("com."));
  EXPECT_TRUE(judge.Judge(referral).findings.empty());
  EXPECT_EQ(judge.Summary().faults, 0);

  client::Response lost = ReplyFrom("ns1.example.com.", "2001:db8::1", {});
  lost.Msg.reset();
  lost.Err = Error("timeout");
  client::Step child =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA,
                      {ReplyFrom("ns1.example.com.", "192.0.2.1", Answer()),
                       ReplyFrom("ns2.example.com.", "192.0.2.2",
                                 AuthReply("www.example.com.", dns::kTypeA, 5)),
                       lost});
  child.parent = client::Delegation{
      "example.com.",
      {DelegatedServer("ns1.example.com.", 172800, {"192.0.2.1"}),
       DelegatedServer("ns2.example.com.", 172800, {"192.0.2.2"})}};
  // NS and SOA, and the addresses of the parent's servers in the zone,
  // whatever the NS replies carry.
  std::vector<dns::Question> asked = SideQuestionsFor("example.com.");
  const std::vector<dns::Question> addresses =
      AddressQuestionsFor("example.com.", &*child.parent);
  asked.insert(asked.end(), addresses.begin(), addresses.end());
  EXPECT_EQ(judge.SideQuestions(child), asked);
  for (const dns::Question& q : asked) child.side.push_back(ChildSide(q));
  EXPECT_EQ(Texts(judge.Judge(child)),
            (std::vector<std::string>{
                "ns1.example.com.(2001:db8::1): no reply: timeout",
                "ns2.example.com.(192.0.2.2): lame: REFUSED",
                "child lists ns9.example.com., parent does not "
                "(ns2.example.com.(192.0.2.2))",
                "ns2.example.com.(192.0.2.2): SOA serial 9, 1 server has 10"}));
  EXPECT_EQ(judge.Faults(), 4);
  // A later step of the zone asks its servers' addresses no more.
  EXPECT_EQ(judge.SideQuestions(child), SideQuestionsFor("example.com."));
  const Totals t = judge.Summary();
  EXPECT_EQ(t.notes, 0);
  EXPECT_EQ(t.zones, 1);

  // Without its parent the same step is compared with nothing above it:
  // neither the extra server nor the glued addresses are asked about.
  child.parent.reset();
  EXPECT_EQ(Texts(judge.Judge(child)),
            (std::vector<std::string>{
                "ns1.example.com.(2001:db8::1): no reply: timeout",
                "ns2.example.com.(192.0.2.2): lame: REFUSED",
                "ns2.example.com.(192.0.2.2): SOA serial 9, 1 server has 10"}));
}

// Findings of the same zone in two steps count the zone once; information
// counts apart from faults.
TEST(CheckJudgeTest, TotalsOverTheRun) {
  CheckJudge judge;
  for (int number = 1; number <= 2; ++number) {
    const client::Step step = testing::StepOf(
        number, "example.com.", "www.example.com.", dns::kTypeA,
        {ReplyFrom("ns1.example.com.", "192.0.2.1",
                   AuthReply("www.example.com.", dns::kTypeA, 2))});
    EXPECT_EQ(judge.Judge(step).findings.size(), 1u);
  }
  // example.org.: its NS TTL differs from the parent's, and nothing else.
  client::Step step =
      testing::StepOf(3, "example.org.", "www.example.org.", dns::kTypeA,
                      {ReplyFrom("ns.example.net.", "192.0.2.1",
                                 AuthReply("www.example.org.", dns::kTypeA))});
  step.parent = client::Delegation{
      "example.org.", {DelegatedServer("ns.example.net.", 86400, {})}};
  dns::Message ns = AuthReply("example.org.", dns::kTypeNS);
  ns.answer = {dns::MakeNameRecord("example.org.", dns::kTypeNS, 3600,
                                   "ns.example.net.")};
  client::SideQuery side;
  side.question = {"example.org.", dns::kTypeNS, dns::kClassIN};
  side.responses.push_back(ReplyFrom("ns.example.net.", "192.0.2.1", ns));
  step.side.push_back(std::move(side));
  const StepFindings findings = judge.Judge(step);
  ASSERT_EQ(findings.findings.size(), 1u);
  EXPECT_EQ(findings.findings[0].kind, Kind::kNsTtl);
  const Totals t = judge.Summary();
  EXPECT_EQ(t.faults, 2);
  EXPECT_EQ(t.notes, 1);
  EXPECT_EQ(t.zones, 1);
  EXPECT_EQ(judge.Faults(), 2);
}

}  // namespace
}  // namespace zorvik::check
