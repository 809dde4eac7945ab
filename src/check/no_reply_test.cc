#include "check/no_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::ReplyFrom;

// An exchange with `server` at `addr` that ended with `cause` and no reply.
client::Response Silent(const std::string& server, const std::string& addr,
                        const std::string& cause) {
  client::Response r = ReplyFrom(server, addr, {});
  r.Msg.reset();
  r.Err = Error::Network("read", "", addr + ":53", cause);
  return r;
}

client::Response Answered(const std::string& server, const std::string& addr) {
  return ReplyFrom(server, addr, AuthReply("www.example.com.", dns::kTypeA));
}

// One finding per address, with the cause the server line shows, in the
// order of the servers' names and then of their addresses (IPv4 first),
// whatever the order of arrival.
TEST(FindNoReplyTest, OneFindingPerSilentAddress) {
  const client::Step step = testing::StepOf(
      2, "example.com.", "www.example.com.", dns::kTypeA,
      {Answered("ns1.example.com.", "192.0.2.1"),
       Silent("ns3.example.com.", "2001:db8::3", "connect: no route to host"),
       Silent("ns3.example.com.", "192.0.2.30", "i/o timeout"),
       Silent("ns2.example.com.", "192.0.2.2", "read: connection refused"),
       Silent("ns3.example.com.", "192.0.2.4", "i/o timeout"),
       Answered("ns1.example.com.", "2001:db8::1")});
  std::vector<std::string> texts, causes, addresses;
  for (const Finding& f : FindNoReply(step)) {
    EXPECT_EQ(f.kind, Kind::kNoReply);
    EXPECT_EQ(f.zone, "example.com.");
    ASSERT_EQ(f.servers.size(), 1u);
    texts.push_back(f.text);
    causes.push_back(f.found);
    addresses.push_back(f.addresses.at(0));
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "ns2.example.com.(192.0.2.2): no reply: read: connection "
                "refused",
                "ns3.example.com.(192.0.2.4): no reply: i/o timeout",
                "ns3.example.com.(192.0.2.30): no reply: i/o timeout",
                "ns3.example.com.(2001:db8::3): no reply: connect: no route "
                "to host"}));
  EXPECT_EQ(causes, (std::vector<std::string>{"read: connection refused",
                                              "i/o timeout", "i/o timeout",
                                              "connect: no route to host"}));
  EXPECT_EQ(addresses, (std::vector<std::string>{"192.0.2.2", "192.0.2.4",
                                                 "192.0.2.30", "2001:db8::3"}));
}

// An address that answered some questions and not others: the finding
// names the questions without a reply and the first one's cause.
TEST(FindNoReplyTest, SideQueriesCountToo) {
  client::Step step =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA,
                      {Answered("ns1.example.com.", "192.0.2.1"),
                       Silent("ns2.example.com.", "192.0.2.2", "i/o timeout")});
  client::SideQuery ns{{"example.com.", dns::kTypeNS, dns::kClassIN}, {}, {}};
  ns.responses = {Silent("ns1.example.com.", "192.0.2.1", "i/o timeout"),
                  Silent("ns2.example.com.", "192.0.2.2", "i/o timeout")};
  client::SideQuery soa{{"example.com.", dns::kTypeSOA, dns::kClassIN}, {}, {}};
  soa.responses = {
      Silent("ns1.example.com.", "192.0.2.1", "read: connection refused"),
      Answered("ns2.example.com.", "192.0.2.2")};
  step.side = {ns, soa};
  std::vector<std::string> texts;
  for (const Finding& f : FindNoReply(step)) texts.push_back(f.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "ns1.example.com.(192.0.2.1): no reply to NS example.com., SOA "
                "example.com.: i/o timeout",
                "ns2.example.com.(192.0.2.2): no reply to A www.example.com., "
                "NS example.com.: i/o timeout"}));
}

// A reply that could not be read is a reply; exchanges never sent are no
// exchanges, nor are those this host has no route for; a step whose
// servers all answered has no finding.
TEST(FindNoReplyTest, RepliesWithErrorsAndUnsentExchangesAreNotSilence) {
  client::Response garbled = Answered("ns1.example.com.", "192.0.2.1");
  garbled.Err = Error("dns: id mismatch");
  client::Step step =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA,
                      {garbled, Answered("ns2.example.com.", "192.0.2.2"),
                       Silent("ns2.example.com.", "2001:db8::2",
                              "connect: network is unreachable")});
  step.not_sent.push_back(client::Skipped{2, "-4 leaves IPv4 only"});
  EXPECT_EQ(FindNoReply(step), std::vector<Finding>{});
}

}  // namespace
}  // namespace zorvik::check
