// A truncated reply is asked again over TCP at once, to the same address;
// the TCP reply is the server's answer, and what it cost counts both legs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "testing/sim_world.h"

namespace zorvik::client {
namespace {

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

constexpr ms kTimeout{500};

dns::Message Query(const std::string& name) {
  dns::Message q;
  q.SetQuestion(name, dns::kTypeTXT);
  q.SetEdns0(1232, true);
  return q;
}

dns::Record Txt(const std::string& owner, char fill) {
  std::vector<uint8_t> rdata(201, static_cast<uint8_t>(fill));
  rdata[0] = 200;
  return {owner, dns::kTypeTXT, dns::kClassIN, 300, rdata};
}

// A server whose UDP replies come truncated (TC, no records) after
// `udp`, and whose TCP replies hold the answer `fill` after a handshake and
// a delay of `tcp` each.
void ServeTruncating(sim::SimWorld& world, const std::string& addr, ms udp,
                     ms tcp, char fill) {
  world.Serve(addr, [udp](const dns::Message& q) {
    auto reply = sim::MakeReply(q, {});
    std::const_pointer_cast<dns::Message>(reply)->header.tc = true;
    return sim::SimReply{reply, udp, Error()};
  });
  world.ServeTcp(addr, sim::AnswerWith({Txt("big.test.", fill)}, tcp), tcp);
}

// The roots answer big.test. themselves: one step, asked of every root
// address; those the test does not serve fail at once.
std::vector<std::string> RootAddrs() {
  std::vector<std::string> addrs;
  for (const Server& root : rootServers) {
    for (const std::string& addr : root.Addrs) addrs.push_back(addr);
  }
  return addrs;
}

struct Traced {
  TraceResult result;
  std::vector<Response> responses;
  std::optional<std::size_t> best;
};

Traced Trace(Client& client) {
  Traced t;
  t.result = client.RecursiveQuery(Query("big.test."), [&t](const Step& step) {
    t.responses = step.responses;
    t.best = step.best;
  });
  return t;
}

const Response* At(const Traced& t, const std::string& addr) {
  for (const Response& r : t.responses) {
    if (r.Addr == addr) return &r;
  }
  return nullptr;
}

TEST(TcpRetryTest, TheTcpReplyIsTheAnswerAndCostsBothLegs) {
  auto world = std::make_shared<sim::SimWorld>();
  const std::vector<std::string> roots = RootAddrs();
  // a: truncated at 5 ms, TCP 5 + 5 ms: 15 ms in all, the best.
  // b: answers over UDP at 20 ms.
  // c: truncated at 2 ms, TCP 10 + 10 ms: 22 ms.
  // d: truncated, and refuses TCP.
  ServeTruncating(*world, roots[0], ms(5), ms(5), 'a');
  world->Serve(roots[1], sim::AnswerWith({Txt("big.test.", 'b')}, ms(20)));
  ServeTruncating(*world, roots[2], ms(2), ms(10), 'c');
  ServeTruncating(*world, roots[3], ms(1), ms(1), 'd');
  world->ServeTcp(
      roots[3],
      sim::FailWith(
          Error::Network("dial", "", "x", "connect: connection refused", "tcp"),
          ms(1)),
      ms(1));
  Client client(world, kTimeout);
  const Traced t = Trace(client);

  ASSERT_EQ(t.result.err.message(), "");
  ASSERT_NE(t.result.reply, nullptr);
  ASSERT_EQ(t.result.reply->answer.size(), 1u);
  EXPECT_EQ(t.result.reply->answer[0], Txt("big.test.", 'a'));
  EXPECT_EQ(t.result.total, ms(15));

  const Response* a = At(t, roots[0]);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(t.best);
  EXPECT_EQ(&t.responses[*t.best], a);
  EXPECT_EQ(a->Transport, net::Protocol::kTcp);
  EXPECT_EQ(a->Connect, ms(5));
  EXPECT_EQ(a->RTT, ms(10));
  EXPECT_EQ(a->Sent, ms(5));
  ASSERT_TRUE(a->Truncated);
  EXPECT_EQ(a->Truncated->RTT, ms(5));
  EXPECT_EQ(a->Truncated->Sent, ms(0));
  EXPECT_GT(a->Truncated->Size, 0u);
  ASSERT_TRUE(a->Truncated->Outline);
  EXPECT_TRUE(a->Truncated->Outline->header.tc);
  EXPECT_EQ(a->Cost(), ms(15));

  const Response* b = At(t, roots[1]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Transport, net::Protocol::kUdp);
  EXPECT_FALSE(b->Truncated);
  EXPECT_EQ(b->Cost(), ms(20));

  const Response* c = At(t, roots[2]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Transport, net::Protocol::kTcp);
  EXPECT_EQ(c->Cost(), ms(22));
  EXPECT_TRUE(c->Err.ok());

  const Response* d = At(t, roots[3]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Transport, net::Protocol::kTcp);
  EXPECT_EQ(d->Err.cause(), "connect: connection refused");
  EXPECT_TRUE(d->Truncated);

  // Each truncating server was asked once over each transport, the same
  // address both times; the others over UDP only.
  std::vector<std::string> tcp;
  std::size_t udp = 0;
  for (const sim::SimQuery& q : world->Queries()) {
    if (q.protocol == net::Protocol::kTcp) {
      tcp.push_back(q.addr);
    } else {
      ++udp;
    }
  }
  EXPECT_EQ(udp, roots.size());
  EXPECT_EQ(tcp, (std::vector<std::string>{roots[3], roots[2], roots[0]}));
}

// A retry takes one exchange of the run's budget; without one left, the
// truncated reply stays, with an error that says why.
TEST(TcpRetryTest, ARetryNeedsAnExchangeOfTheBudget) {
  auto world = std::make_shared<sim::SimWorld>();
  const std::vector<std::string> roots = RootAddrs();
  ServeTruncating(*world, roots[0], ms(5), ms(5), 'a');
  world->Serve(roots[1], sim::AnswerWith({Txt("big.test.", 'b')}, ms(20)));
  ServeTruncating(*world, roots[2], ms(2), ms(10), 'c');
  Client client(world, kTimeout, AddressFamily::kAny, roots.size() + 1);
  const Traced t = Trace(client);

  ASSERT_EQ(t.result.err.message(), "");
  EXPECT_EQ(t.result.total, ms(20));
  const Response* a = At(t, roots[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Transport, net::Protocol::kUdp);
  EXPECT_EQ(a->Err.message(), kTruncatedNoBudget);
  EXPECT_FALSE(a->Truncated);
  const Response* c = At(t, roots[2]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Transport, net::Protocol::kTcp);
  EXPECT_EQ(c->Err.message(), "");
}

// Over TCP only, every query goes over TCP, each with its handshake.
TEST(TcpRetryTest, TcpOnlyAsksEveryAddressOverTcp) {
  auto world = std::make_shared<sim::SimWorld>();
  const std::vector<std::string> roots = RootAddrs();
  ServeTruncating(*world, roots[0], ms(5), ms(5), 'a');
  world->Serve(roots[1], sim::AnswerWith({Txt("big.test.", 'b')}, ms(20)));
  Client client(world, kTimeout);
  client.Transport = net::Protocol::kTcp;
  const Traced t = Trace(client);

  ASSERT_EQ(t.result.err.message(), "");
  EXPECT_EQ(t.result.total, ms(10));
  for (const sim::SimQuery& q : world->Queries()) {
    EXPECT_EQ(q.protocol, net::Protocol::kTcp) << q.addr;
  }
  const Response* b = At(t, roots[1]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Transport, net::Protocol::kTcp);
  EXPECT_EQ(b->Connect, ms(20));
  EXPECT_EQ(b->RTT, ms(40));
  EXPECT_FALSE(b->Truncated);
}

}  // namespace
}  // namespace zorvik::client
