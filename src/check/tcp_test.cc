#include "check/tcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "check/judge.h"
#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::ReplyFrom;
using testing::SoaRecord;

// The zone's SOA from `server` at `addr`, or with `cause` no reply at all.
client::Response Soa(const std::string& server, const std::string& addr,
                     const std::string& cause = "") {
  dns::Message reply = AuthReply("example.com.", dns::kTypeSOA);
  reply.answer.push_back(SoaRecord("example.com.", 7));
  client::Response r = ReplyFrom(server, addr, reply);
  if (!cause.empty()) {
    r.Msg.reset();
    r.Err = Error::Network("connect", "", addr + ":53", cause);
  }
  return r;
}

// A step of example.com. whose SOA went to its servers over UDP (`udp`)
// and again over TCP (`tcp`).
client::Step Asked(std::vector<client::Response> udp,
                   std::vector<client::Response> tcp) {
  client::Step step =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA,
                      {Soa("ns1.example.com.", "10.0.0.1")});
  const dns::Question soa{"example.com.", dns::kTypeSOA, dns::kClassIN};
  step.side.push_back({soa, std::move(udp), {}});
  step.side.push_back({soa, std::move(tcp), {}, net::Protocol::kTcp});
  return step;
}

struct Case {
  const char* what;
  client::Response udp;
  client::Response tcp;
  std::vector<std::string> texts;  // of the findings, in order
};

TEST(FindTcpTest, AnAddressAnsweringOneWayOnlyIsAFault) {
  const std::string ns = "ns1.example.com.";
  const std::vector<Case> cases = {
      {"udp answers, tcp refused",
       Soa(ns, "10.0.0.1"),
       Soa(ns, "10.0.0.1", "connect: connection refused"),
       {"ns1.example.com.(10.0.0.1): answers SOA over UDP but not over TCP: "
        "connect: connection refused"}},
      {"tcp answers, udp times out",
       Soa(ns, "10.0.0.1", "i/o timeout"),
       Soa(ns, "10.0.0.1"),
       {"ns1.example.com.(10.0.0.1): answers SOA over TCP but not over UDP: "
        "i/o timeout"}},
      {"both answer", Soa(ns, "10.0.0.1"), Soa(ns, "10.0.0.1"), {}},
      {"neither answers (no_reply's)",
       Soa(ns, "10.0.0.1", "i/o timeout"),
       Soa(ns, "10.0.0.1", "i/o timeout"),
       {}},
      {"no route from this host",
       Soa(ns, "10.0.0.1"),
       Soa(ns, "10.0.0.1", "connect: network is unreachable"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> texts;
    for (const Finding& f : FindTcp(Asked({c.udp}, {c.tcp}))) {
      EXPECT_EQ(f.kind, Kind::kTcp);
      EXPECT_EQ(f.zone, "example.com.");
      EXPECT_EQ(f.addresses, (std::vector<std::string>{"10.0.0.1"}));
      texts.push_back(f.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

// Per address, matched by server and address whatever the order of
// arrival, in the order of the exchanges; an address asked one way only
// says nothing.
TEST(FindTcpTest, PerAddressInTheOrderOfTheExchanges) {
  const client::Step step = Asked(
      {Soa("ns2.example.com.", "10.0.0.2"), Soa("ns1.example.com.", "fd00::1"),
       Soa("ns1.example.com.", "10.0.0.1"),
       Soa("ns3.example.com.", "10.0.0.3")},
      {Soa("ns1.example.com.", "10.0.0.1", "connect: connection refused"),
       Soa("ns2.example.com.", "10.0.0.2", "read: connection reset by peer"),
       Soa("ns1.example.com.", "fd00::1", "connect: connection refused")});
  std::vector<std::string> texts, found;
  for (const Finding& f : FindTcp(step)) {
    texts.push_back(f.text);
    found.push_back(f.found);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "ns1.example.com.(10.0.0.1): answers SOA over UDP but not "
                "over TCP: connect: connection refused",
                "ns1.example.com.(fd00::1): answers SOA over UDP but not "
                "over TCP: connect: connection refused",
                "ns2.example.com.(10.0.0.2): answers SOA over UDP but not "
                "over TCP: read: connection reset by peer"}));
  EXPECT_EQ(found,
            (std::vector<std::string>{"connect: connection refused",
                                      "connect: connection refused",
                                      "read: connection reset by peer"}));
}

// The TCP side query's failures are this finding's, not no_reply's; and
// without a TCP side query (every query over TCP already) there is none.
TEST(FindTcpTest, WithoutATcpSideQueryNone) {
  client::Step step = Asked(
      {Soa("ns1.example.com.", "10.0.0.1")},
      {Soa("ns1.example.com.", "10.0.0.1", "connect: connection refused")});
  step.side.pop_back();
  EXPECT_TRUE(FindTcp(step).empty());
}

// The judge asks the zone's SOA over TCP, and a refused TCP exchange is a
// tcp finding, a fault, and no no_reply finding.
TEST(FindTcpTest, TheJudgeAsksOverTcpAndReportsItOnce) {
  CheckJudge judge;
  const client::Step start =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA, {});
  EXPECT_EQ(judge.TcpSideQuestions(start),
            (std::vector<dns::Question>{
                {"example.com.", dns::kTypeSOA, dns::kClassIN}}));
  const client::Step step = Asked(
      {Soa("ns1.example.com.", "10.0.0.1")},
      {Soa("ns1.example.com.", "10.0.0.1", "connect: connection refused")});
  std::vector<Kind> kinds;
  for (const Finding& f : judge.Judge(step).findings) kinds.push_back(f.kind);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::kTcp), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::kNoReply), 0);
  EXPECT_GE(judge.Faults(), 1);
}

}  // namespace
}  // namespace zorvik::check
