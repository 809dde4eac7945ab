// An address lookup costs the fastest cold path to the server's addresses,
// however the parent orders the servers of the zones on the way, on the
// simulated world's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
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

// The roots (10 ms) refer test. to ns.test. (10 ms), which refers
// glueless.test. to ns.glueless.host. without glue. The roots refer host.
// to a, b and c.ns.host. (30, 5 and 20 ms), turning the order of their NS
// records and glue by one at every query, as a server that rotates its
// RRsets does. ns.glueless.host. (5 ms) answers www.glueless.test.
std::shared_ptr<sim::SimWorld> RotatingWorld() {
  auto world = std::make_shared<sim::SimWorld>();
  const sim::SimZone root =
      sim::SimZone(".")
          .Delegate("test.", {{"ns.test.", {"198.51.100.1"}}})
          .Delegate("host.", {{"a.ns.host.", {"198.51.100.11"}},
                              {"b.ns.host.", {"198.51.100.12"}},
                              {"c.ns.host.", {"198.51.100.13"}}});
  auto turn = std::make_shared<std::size_t>(0);
  world->ServeRoots([root, turn](const dns::Message& query) {
    auto reply = std::make_shared<dns::Message>(*root.Respond(query));
    const std::size_t by = (*turn)++;
    for (auto* section : {&reply->authority, &reply->additional}) {
      if (!section->empty()) {
        std::rotate(section->begin(),
                    section->begin() +
                        static_cast<std::ptrdiff_t>(by % section->size()),
                    section->end());
      }
    }
    return sim::SimReply{reply, ms(10), Error()};
  });
  world->Serve("198.51.100.1",
               sim::SimZone("test.")
                   .Delegate("glueless.test.", {{"ns.glueless.host.", {}}})
                   .Handler(ms(10)));
  const sim::SimZone host =
      sim::SimZone("host.").Address("ns.glueless.host.", "198.51.100.20");
  world->Serve("198.51.100.11", host.Handler(ms(30)));
  world->Serve("198.51.100.12", host.Handler(ms(5)));
  world->Serve("198.51.100.13", host.Handler(ms(20)));
  world->Serve("198.51.100.20",
               sim::AnswerWith({dns::MakeAddressRecord("www.glueless.test.",
                                                       300, "203.0.113.1")},
                               ms(5)));
  return world;
}

TEST(FastestLookupTest, TheSameLookupTimeWhateverTheOrderOfTheParentsNs) {
  // The roots' turn differs at every run: each run sends them more queries.
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const std::shared_ptr<sim::SimWorld> world = RotatingWorld();
    // Turn the roots' order by `run` before the trace.
    for (int k = 0; k < run; ++k) {
      world->ExchangeAll(
          [] {
            dns::Message q;
            q.SetQuestion("x.host.", dns::kTypeA);
            return q;
          }(),
          std::vector<std::string>{"198.41.0.4"}, ms(500),
          [](std::size_t, net::Exchange) {});
    }
    Client client(world, ms(500));
    dns::Message query;
    query.SetQuestion("www.glueless.test.", dns::kTypeA);
    std::vector<Duration> lookups;
    const TraceResult r = client.RecursiveQuery(query, [&](const Step& step) {
      for (const Response& response : step.responses) {
        if (!response.Server->HasGlue) {
          lookups.push_back(response.Server->LookupRTT);
        }
      }
    });
    ASSERT_EQ(r.end, TraceEnd::kAnswer);
    // Each sub-trace: the roots (10 ms), then host.'s fastest server (5).
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0], ms(15));
    EXPECT_EQ(r.total, ms(10 + 10 + 15 + 5));
  }
}

}  // namespace
}  // namespace zorvik::client
