// A step's best response is certain before its slowest exchange ends; the
// trace goes on from that moment, on the simulated world's virtual clock,
// while every exchange of the step still gets its place in the report.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "testing/sim_world.h"
#include "testing/trace_query.h"

namespace zorvik::client {
namespace {

using testing::TraceQuery;

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

constexpr ms kTimeout{500};

// When `addr` was first asked, on the virtual clock.
Duration FirstSent(const sim::SimWorld& world, const std::string& addr) {
  for (const sim::SimQuery& q : world.Queries()) {
    if (q.addr == addr) return q.sent;
  }
  ADD_FAILURE() << addr << " was never asked";
  return Duration{-1};
}

// The reports of a trace: each step's addresses in report order, the
// address of its best response and when it was decided.
struct Reported {
  std::vector<std::vector<std::string>> addrs;
  std::vector<std::string> best;
  std::vector<Duration> decided;
};

TraceResult Trace(Client& client, const std::string& name, Reported* out) {
  return client.RecursiveQuery(TraceQuery(name), [out](const Step& step) {
    std::vector<std::string> addrs;
    for (const Response& r : step.responses) addrs.push_back(r.Addr);
    out->addrs.push_back(addrs);
    out->best.push_back(step.Best().Addr);
    out->decided.push_back(step.decided);
  });
}

// The roots answer after 10 ms but for one address, after 400 ms: the next
// step starts at 10 ms, the reports are those of a full wait, and the run
// ends with the slow root.
TEST(EarlyStepTest, TheNextStepStartsWhenTheBestIsCertain) {
  auto world = std::make_shared<sim::SimWorld>();
  const sim::SimZone root =
      sim::SimZone(".").Delegate("test.", {{"ns.test.", {"198.51.100.1"}}});
  world->ServeRoots(root.Handler(ms(10)));
  world->Serve("198.41.0.4", root.Handler(ms(400)));
  world->Serve(
      "198.51.100.1",
      sim::AnswerWith({dns::MakeAddressRecord("www.test.", 300, "203.0.113.1")},
                      ms(20)));
  Client client(world, kTimeout);
  Reported reported;
  const TraceResult r = Trace(client, "www.test.", &reported);
  EXPECT_EQ(r.end, TraceEnd::kAnswer);
  EXPECT_EQ(r.total, ms(30));
  EXPECT_EQ(FirstSent(*world, "198.51.100.1"), ms(10));
  EXPECT_EQ(world->Now(), ms(400));
  ASSERT_EQ(reported.addrs.size(), 2u);
  ASSERT_EQ(reported.addrs[0].size(), 26u);
  EXPECT_EQ(reported.addrs[0].back(), "198.41.0.4");
  EXPECT_EQ(reported.addrs[1], std::vector<std::string>{"198.51.100.1"});
  // Each step is decided by its best reply, not by its slowest exchange.
  EXPECT_EQ(reported.decided, (std::vector<Duration>{ms(10), ms(30)}));
}

// test. has ns1.other. without glue (its lookup takes 20 ms) answering in
// 10 ms, ns2.test. with glue answering in `ns2_rtt`, and ns3.test. that
// takes 300 ms. All three are sent at 30 ms. ns1's reply costs 30 ms: ns2
// beats it when quicker than that, so the step waits to see; when ns2 is
// slower, the step is certain at 60 ms, when ns2 can no longer beat it.
TEST(EarlyStepTest, AnExchangeWithAShorterLookupMayStillBeatTheFirstReply) {
  struct Case {
    ms ns2_rtt;
    std::string best;
    ms next_step;
    ms total;
  };
  const Case cases[] = {
      {ms(25), "198.51.100.2", ms(55), ms(40)},
      {ms(35), "198.51.100.1", ms(60), ms(45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns2_rtt.count());
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(sim::SimZone(".")
                          .Delegate("test.", {{"ns1.other.", {}},
                                              {"ns2.test.", {"198.51.100.2"}},
                                              {"ns3.test.", {"198.51.100.3"}}})
                          .Delegate("other.", {{"ns.other.", {"198.51.100.9"}}})
                          .Handler(ms(10)));
    world->Serve("198.51.100.9", sim::SimZone("other.")
                                     .Address("ns1.other.", "198.51.100.1")
                                     .Handler(ms(10)));
    const sim::SimZone test = sim::SimZone("test.").Delegate(
        "sub.test.", {{"ns.sub.test.", {"198.51.100.4"}}});
    world->Serve("198.51.100.1", test.Handler(ms(10)));
    world->Serve("198.51.100.2", test.Handler(c.ns2_rtt));
    world->Serve("198.51.100.3", test.Handler(ms(300)));
    world->Serve("198.51.100.4",
                 sim::AnswerWith({dns::MakeAddressRecord("www.sub.test.", 300,
                                                         "203.0.113.1")},
                                 ms(5)));
    Client client(world, kTimeout);
    Reported reported;
    const TraceResult r = Trace(client, "www.sub.test.", &reported);
    EXPECT_EQ(r.end, TraceEnd::kAnswer);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(FirstSent(*world, "198.51.100.1"), ms(30));
    EXPECT_EQ(FirstSent(*world, "198.51.100.4"), c.next_step);
    EXPECT_EQ(world->Now(), ms(330));
    ASSERT_EQ(reported.best.size(), 3u);
    EXPECT_EQ(reported.best[1], c.best);
    // The step is decided when the next one starts: its servers have glue.
    EXPECT_EQ(reported.decided[1], c.next_step);
    EXPECT_EQ(reported.addrs[1].size(), 3u);
    EXPECT_EQ(reported.addrs[1].back(), "198.51.100.3");
  }
}

// A glueless server's address lookup ends at its answer while a root
// exchange of its sub-traces is still pending, and it costs its cold best
// path, not its slowest exchange.
TEST(EarlyStepTest, ALookupEndsAtItsAnswer) {
  auto world = std::make_shared<sim::SimWorld>();
  const sim::SimZone root =
      sim::SimZone(".")
          .Delegate("test.", {{"ns.other.", {}}})
          .Delegate("other.", {{"ns.nic.other.", {"198.51.100.9"}}});
  world->ServeRoots(root.Handler(ms(10)));
  world->Serve("198.41.0.4", root.Handler(ms(400)));
  world->Serve("198.51.100.9", sim::SimZone("other.")
                                   .Address("ns.other.", "198.51.100.1")
                                   .Handler(ms(10)));
  world->Serve(
      "198.51.100.1",
      sim::AnswerWith({dns::MakeAddressRecord("www.test.", 300, "203.0.113.1")},
                      ms(5)));
  Client client(world, kTimeout);
  std::vector<std::vector<Response>> steps;
  const TraceResult r = client.RecursiveQuery(
      TraceQuery("www.test."),
      [&](const Step& step) { steps.push_back(step.responses); });
  EXPECT_EQ(r.end, TraceEnd::kAnswer);
  // The lookup starts at 10 ms and takes 20 ms (roots, then other.).
  EXPECT_EQ(FirstSent(*world, "198.51.100.1"), ms(30));
  ASSERT_EQ(steps.size(), 2u);
  ASSERT_EQ(steps[1].size(), 1u);
  EXPECT_EQ(steps[1][0].Server->LookupRTT, ms(20));
  EXPECT_EQ(r.total, ms(10 + 20 + 5));
  EXPECT_EQ(world->Now(), ms(400));
}

}  // namespace
}  // namespace zorvik::client
