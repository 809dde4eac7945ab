// The engine's timing and bounds, on the simulated world's virtual clock:
// lookups that all start at once, each with its own cold cost; a lookup
// that returns at its first failure; the run's time limit; the address
// bounds of a step.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/limits.h"
#include "dns/wire.h"
#include "testing/sim_world.h"
#include "testing/trace_query.h"

namespace zorvik::client {
namespace {

using testing::TraceQuery;

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

constexpr ms kTimeout{500};

// Every step, in order.
std::vector<Step> Steps(Client& client, const dns::Message& query,
                        TraceResult* result) {
  std::vector<Step> steps;
  *result = client.RecursiveQuery(
      query, [&steps](const Step& step) { steps.push_back(step); });
  return steps;
}

std::string Host(const std::string& prefix, int i, const std::string& zone) {
  return prefix + std::to_string(i) + "." + zone;
}

std::string Addr(int i) { return "203.0.113." + std::to_string(i + 1); }

// Every server of a glueless referral is asked, each with the lookup time
// of its own cold sub-traces, also when the servers' own zone is delegated
// without glue and so nests a lookup in each of theirs.
TEST(SimulatedTimeTest, EveryGluelessServerIsQueriedWithItsOwnLookupTime) {
  for (int n : {11, 16, 64}) {
    SCOPED_TRACE(n);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(
        sim::SimZone(".")
            .Delegate("test.", {{"ns.nic.test.", {"198.51.100.1"}}})
            .Handler(ms(10)));
    std::vector<sim::SimNameServer> servers;
    sim::SimZone hosts("hosts.test.");
    for (int i = 0; i < n; ++i) {
      servers.push_back({Host("ns", i, "hosts.test."), {}});
      hosts.Address(Host("ns", i, "hosts.test."), Addr(i));
      world->Serve(Addr(i), sim::AnswerWith(
                                {dns::MakeAddressRecord("www.example.test.", 60,
                                                        "198.51.100.80")},
                                ms(10 + i)));
    }
    world->Serve("198.51.100.1",
                 sim::SimZone("test.")
                     .Delegate("example.test.", servers)
                     .Delegate("hosts.test.", {{"ns.provider.test.", {}}})
                     .Address("ns.provider.test.", "198.51.100.2")
                     .Handler(ms(20)));
    world->Serve("198.51.100.2", hosts.Handler(ms(5)));
    Client client(world, kTimeout);

    TraceResult result;
    const std::vector<Step> steps =
        Steps(client, TraceQuery("www.example.test."), &result);

    ASSERT_EQ(steps.size(), 3u);
    std::set<std::string> asked;
    for (const Response& r : steps[2].responses) {
      asked.insert(r.Server->Name);
      // From test.: 20 ms to the referral of hosts.test., 20 ms for the
      // nested lookup of ns.provider.test., 5 ms for the address.
      EXPECT_EQ(r.Server->LookupRTT, ms(45)) << r.Server->Name;
      EXPECT_TRUE(r.Err.ok()) << r.Err.message();
    }
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(steps[2].responses.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(result.total, ms(10 + 20 + 45 + 10));
  }
}

// Lookups behind a slow parent all start cold at once: none of them finds
// the parent cached by another, so each pays for it, and so does the cold
// best path.
TEST(SimulatedTimeTest, LookupsBehindASlowParentEachPayForIt) {
  for (int n : {20, 64}) {
    SCOPED_TRACE(n);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(
        sim::SimZone(".")
            .Delegate("test.", {{"ns.nic.test.", {"198.51.100.1"}}})
            .Delegate("slow.", {{"ns.slow.", {"198.51.100.3"}}})
            .Handler(ms(10)));
    std::vector<sim::SimNameServer> servers;
    sim::SimZone slow("slow.");
    for (int i = 0; i < n; ++i) {
      servers.push_back({Host("ns", i, "slow."), {}});
      slow.Address(Host("ns", i, "slow."), Addr(i));
      world->Serve(Addr(i), sim::AnswerWith(
                                {dns::MakeAddressRecord("www.example.test.", 60,
                                                        "198.51.100.80")},
                                ms(5)));
    }
    world->Serve("198.51.100.1", sim::SimZone("test.")
                                     .Delegate("example.test.", servers)
                                     .Handler(ms(20)));
    world->Serve("198.51.100.3", slow.Handler(ms(200)));
    Client client(world, kTimeout);

    TraceResult result;
    const std::vector<Step> steps =
        Steps(client, TraceQuery("www.example.test."), &result);

    ASSERT_EQ(steps.size(), 3u);
    ASSERT_EQ(steps[2].responses.size(), static_cast<std::size_t>(n));
    for (const Response& r : steps[2].responses) {
      EXPECT_EQ(r.Server->LookupRTT, ms(10 + 200)) << r.Server->Name;
    }
    EXPECT_EQ(result.total, ms(10 + 20 + 210 + 5));
  }
}

// A lookup returns at the failure of its A sub-trace; its AAAA sub-trace,
// still waiting on a slow root, does not hold up the end of the run.
TEST(SimulatedTimeTest, TheRunEndsWithTheTraceNotWithItsSubTraces) {
  auto world = std::make_shared<sim::SimWorld>();
  const sim::SimZone roots =
      sim::SimZone(".").Delegate("test.", {{"ns.nic.test.", {"198.51.100.1"}}});
  world->ServeRoots([roots](const dns::Message& q) {
    const dns::Question& question = q.question.at(0);
    if (question.name != "ns.other.") {
      return sim::SimReply{roots.Respond(q), ms(10), Error()};
    }
    if (question.type == dns::kTypeA) {
      return sim::SimReply{nullptr, ms(3), Error("simulated refusal")};
    }
    return sim::SimReply{sim::MakeReply(q, {}), ms(400), Error()};
  });
  world->Serve(
      "198.51.100.1",
      sim::SimZone("test.")
          .Delegate("example.test.", {{"ns1.example.test.", {"198.51.100.4"}},
                                      {"ns.other.", {}}})
          .Handler(ms(20)));
  world->Serve("198.51.100.4",
               sim::AnswerWith({dns::MakeAddressRecord("www.example.test.", 60,
                                                       "198.51.100.80")},
                               ms(10)));
  Client client(world, kTimeout);

  TraceResult result;
  const std::vector<Step> steps =
      Steps(client, TraceQuery("www.example.test."), &result);

  EXPECT_TRUE(result.err.ok()) << result.err.message();
  ASSERT_EQ(steps.size(), 3u);
  ASSERT_EQ(steps[2].responses.size(), 1u);
  EXPECT_EQ(steps[2].responses[0].Server->Name, "ns1.example.test.");
  // The lookup's failure after 3 ms, then the answer after 10 ms.
  EXPECT_EQ(world->Now(), ms(10 + 20 + 3 + 10));
}

// Replies built to be slow at every step: the run stops at its limit.
TEST(SimulatedTimeTest, TheRunStopsAtItsTimeLimit) {
  auto world = std::make_shared<sim::SimWorld>();
  sim::ServeSlowChain(*world, 4, 90, ms(400));
  Client client(world, kTimeout);
  ASSERT_EQ(client.RunLimit, std::chrono::minutes(2));

  TraceResult result;
  const std::vector<Step> steps =
      Steps(client, TraceQuery("www.l4.l3.l2.l1.slow."), &result);

  EXPECT_EQ(result.end, TraceEnd::kDeadline);
  EXPECT_EQ(result.reply, nullptr);
  EXPECT_TRUE(result.err.ok());
  EXPECT_EQ(world->Now(), client.RunLimit);
  // The steps before the limit were reported: the roots, slow. and three
  // levels, each behind a lookup of 36.4 s; the fourth lookup ran past it.
  EXPECT_EQ(steps.size(), 5u);
}

// A server's repeated addresses are asked once, at most 16 of them, and a
// step asks at most 512 addresses; the rest is counted, not sent.
TEST(SimulatedTimeTest, AStepAsksEachAddressOnceWithinItsBounds) {
  constexpr int kServers = 40;
  constexpr int kDistinct = 20;
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(sim::SimZone(".")
                        .Delegate("test.", {{"ns.nic.test.", {"198.51.100.1"}}})
                        .Handler(ms(10)));
  std::vector<sim::SimNameServer> servers;
  for (int i = 0; i < kServers; ++i) {
    sim::SimNameServer ns{Host("ns", i, "example.test."), {}};
    for (int copy = 0; copy < 3; ++copy) {
      for (int k = 0; k < kDistinct; ++k) {
        ns.glue.push_back("198.18." + std::to_string(i) + "." +
                          std::to_string(k));
      }
    }
    servers.push_back(ns);
  }
  world->Serve(
      "198.51.100.1",
      sim::SimZone("test.").Delegate("example.test.", servers).Handler(ms(20)));
  world->Serve("198.18.0.0",
               sim::AnswerWith({dns::MakeAddressRecord("www.example.test.", 60,
                                                       "198.51.100.80")},
                               ms(5)));
  Client client(world, kTimeout);

  TraceResult result;
  const std::vector<Step> steps =
      Steps(client, TraceQuery("www.example.test."), &result);

  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2].responses.size(), kMaxAddressesPerStep);
  std::map<std::string, int> per_server;
  std::set<std::string> addrs;
  for (const Response& r : steps[2].responses) {
    ++per_server[r.Server->Name];
    EXPECT_TRUE(addrs.insert(r.Addr).second) << r.Addr;
  }
  for (const auto& [name, count] : per_server) {
    EXPECT_LE(count, static_cast<int>(kMaxAddressesPerServer)) << name;
  }
  ASSERT_EQ(steps[2].not_sent.size(), 1u);
  EXPECT_EQ(
      steps[2].not_sent[0].count,
      static_cast<std::size_t>(kServers) * kDistinct - kMaxAddressesPerStep);
  EXPECT_EQ(steps[2].not_sent[0].reason, kOverAddressBounds);
  // Of the step's replies only the best is kept.
  int kept = 0;
  for (const Response& r : steps[2].responses) kept += r.Msg != nullptr;
  EXPECT_EQ(kept, 1);
  const Response& best = steps[2].Best();
  EXPECT_EQ(best.Addr, "198.18.0.0");
  EXPECT_EQ(best.Size, dns::WireSize(*best.Msg));
}

}  // namespace
}  // namespace zorvik::client
