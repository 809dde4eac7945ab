#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/test_peer.h"
#include "testing/sim_world.h"
#include "testing/trace_query.h"

namespace zorvik::client {
namespace {

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

constexpr ms kTimeout{500};
const std::string kHost = "ns.example.";

// A lookup's query: the host, of no type yet.
dns::Message LookupQuery(const std::string& host) {
  return testing::TraceQuery(host, 0);
}

// The roots answer A questions with `a` and all others with `aaaa`.
void ServeByType(sim::SimWorld& w, sim::SimHandler a, sim::SimHandler aaaa) {
  w.ServeRoots([a, aaaa](const dns::Message& q) {
    return q.question.at(0).type == dns::kTypeA ? a(q) : aaaa(q);
  });
}

dns::Record Addr(const std::string& owner, const std::string& addr) {
  return dns::MakeAddressRecord(owner, 300, addr);
}

struct Case {
  std::string name;
  std::optional<std::vector<std::string>> cached;  // LookupCache entry first
  sim::SimHandler a, aaaa;
  std::vector<std::string> want_addrs;
  ms want_rtt;
  std::string want_err;
  std::vector<std::string> want_cached;  // the entry afterwards
  int want_queries;                      // -1: not checked
};

TEST(LookupHostTest, Cases) {
  const sim::SimHandler nodata = sim::AnswerWith({}, ms(3));
  const std::vector<Case> cases = {
      {"a cache hit sends nothing",
       std::vector<std::string>{"198.51.100.1", "2001:db8::1"},
       sim::AnswerWith({Addr(kHost, "198.51.100.2")}, ms(1)),
       nodata,
       {"198.51.100.1", "2001:db8::1"},
       ms(0),
       "",
       {"198.51.100.1", "2001:db8::1"},
       0},
      {"an empty entry is traced afresh",
       std::vector<std::string>{},
       sim::AnswerWith({Addr(kHost, "198.51.100.5")}, ms(5)),
       nodata,
       {"198.51.100.5"},
       ms(5),
       "",
       {"198.51.100.5"},
       52},
      {"two A records and no AAAA: the larger time",
       std::nullopt,
       sim::AnswerWith(
           {Addr(kHost, "198.51.100.6"), Addr(kHost, "198.51.100.7")}, ms(7)),
       sim::AnswerWith({}, ms(9)),
       {"198.51.100.6", "198.51.100.7"},
       ms(9),
       "",
       {"198.51.100.6", "198.51.100.7"},
       52},
      {"a failed AAAA sub-trace fails the lookup",
       std::nullopt,
       sim::AnswerWith({Addr(kHost, "198.51.100.6")}, ms(1)),
       sim::FailWith(Error("simulated refusal"), ms(2)),
       {},
       ms(0),
       "simulated refusal",
       {},
       -1},
      {"both sub-traces at the step limit",
       std::nullopt,
       sim::AnswerWith({dns::MakeNameRecord(kHost, dns::kTypeCNAME, 60, kHost)},
                       ms(1)),
       sim::AnswerWith({dns::MakeNameRecord(kHost, dns::kTypeCNAME, 60, kHost)},
                       ms(2)),
       {},
       99 * ms(2),
       "",
       {},
       2 * 99 * 26},
      {"a CNAME then the target's A records",
       std::nullopt,
       sim::AnswerWith(
           {dns::MakeNameRecord(kHost, dns::kTypeCNAME, 60, "host.example."),
            Addr("host.example.", "198.51.100.8"),
            Addr("host.example.", "198.51.100.9")},
           ms(4)),
       nodata,
       {"198.51.100.8", "198.51.100.9"},
       ms(4),
       "",
       {"198.51.100.8", "198.51.100.9"},
       52},
      {"an IPv4-mapped AAAA record gives dotted text",
       std::nullopt,
       nodata,
       sim::AnswerWith({Addr(kHost, "::ffff:198.51.100.33")}, ms(6)),
       {"198.51.100.33"},
       ms(6),
       "",
       {"198.51.100.33"},
       52},
      {"a repeated address counts once, in A and AAAA alike",
       std::nullopt,
       sim::AnswerWith({Addr(kHost, "198.51.100.5"), Addr(kHost, "2001:db8::5"),
                        Addr(kHost, "198.51.100.5")},
                       ms(2)),
       sim::AnswerWith(
           {Addr(kHost, "2001:db8::5"), Addr(kHost, "198.51.100.5")}, ms(1)),
       {"2001:db8::5", "198.51.100.5"},
       ms(2),
       "",
       {"2001:db8::5", "198.51.100.5"},
       52},
      {"address records of any owner and type, others skipped",
       std::nullopt,
       sim::AnswerWith(
           {Addr("other.example.", "2001:db8::5"),
            dns::MakeNameRecord(kHost, dns::kTypeNS, 60, "x.example."),
            Addr(kHost, "198.51.100.6")},
           ms(2)),
       nodata,
       {"2001:db8::5", "198.51.100.6"},
       ms(3),
       "",
       {"2001:db8::5", "198.51.100.6"},
       52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = std::make_shared<sim::SimWorld>();
    ServeByType(*world, c.a, c.aaaa);
    auto client = std::make_unique<Client>(world, kTimeout);
    if (c.cached) client->LCache.Set(kHost, *c.cached);
    const dns::Message query = LookupQuery(kHost);
    const ClientTestPeer::HostAddrs got =
        ClientTestPeer::LookupHost(*client, query);
    EXPECT_EQ(got.addrs, c.want_addrs);
    EXPECT_EQ(got.rtt, c.want_rtt);
    EXPECT_EQ(got.err.message(), c.want_err);
    EXPECT_EQ(client->LCache.Get(kHost), c.want_cached);
    if (c.want_queries >= 0) {
      const std::vector<sim::SimQuery> seen = world->Queries();
      EXPECT_EQ(static_cast<int>(seen.size()), c.want_queries);
      for (const sim::SimQuery& s : seen) {
        // Each sub-trace sends the lookup's query with its own type.
        dns::Message want = query;
        want.question[0].type = s.query.question.at(0).type;
        EXPECT_EQ(s.query, want);
      }
    }
  }
}

// The lookup returns at the A sub-trace's failure; the AAAA sub-trace,
// behind a slow root, runs on in the loop and ends with the run.
TEST(LookupHostTest, ReturnsAtTheFirstFailureWhileTheOtherRunsOn) {
  auto world = std::make_shared<sim::SimWorld>();
  ServeByType(*world, sim::FailWith(Error("simulated refusal"), ms(3)),
              sim::AnswerWith({Addr(kHost, "2001:db8::5")}, ms(400)));
  auto client = std::make_unique<Client>(world, kTimeout);

  const ClientTestPeer::HostAddrs got =
      ClientTestPeer::LookupHost(*client, LookupQuery(kHost));
  EXPECT_EQ(got.err.message(), "simulated refusal");
  EXPECT_EQ(got.addrs, std::vector<std::string>{});
  EXPECT_EQ(world->Now(), ms(3));
  EXPECT_EQ(client->LCache.Get(kHost), std::vector<std::string>{});

  // Gone with the Client, unfinished: nothing more is delivered.
  client.reset();
  EXPECT_TRUE(world->Run([] { return false; }, ms(1000)));
  EXPECT_EQ(world->Now(), ms(3));
}

}  // namespace
}  // namespace zorvik::client

namespace zorvik::client {
namespace {

// With -4 or -6, the root step asks only that family's addresses and an
// address lookup traces only A or only AAAA; its time is that sub-trace's.
TEST(AddressFamilyTest, OnlyTheChosenFamilyIsQueriedAndLookedUp) {
  struct Case {
    AddressFamily family;
    uint16_t lookup_type;
    std::vector<std::string> want_addrs;
    ms want_rtt;
  };
  const Case cases[] = {
      {AddressFamily::kIPv4, dns::kTypeA, {"198.51.100.5"}, ms(5)},
      {AddressFamily::kIPv6, dns::kTypeAAAA, {"2001:db8::5"}, ms(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup_type);
    auto world = std::make_shared<sim::SimWorld>();
    ServeByType(*world, sim::AnswerWith({Addr(kHost, "198.51.100.5")}, ms(5)),
                sim::AnswerWith({Addr(kHost, "2001:db8::5")}, ms(3)));
    auto client = std::make_unique<Client>(world, kTimeout, c.family);
    const ClientTestPeer::HostAddrs got =
        ClientTestPeer::LookupHost(*client, LookupQuery(kHost));
    EXPECT_EQ(got.addrs, c.want_addrs);
    EXPECT_EQ(got.rtt, c.want_rtt);
    // One sub-trace: its one step asks each root address of the family.
    const std::vector<sim::SimQuery> seen = world->Queries();
    EXPECT_EQ(seen.size(), 13u);
    for (const sim::SimQuery& s : seen) {
      EXPECT_EQ(s.query.question.at(0).type, c.lookup_type);
      EXPECT_TRUE(FamilyWanted(c.family, s.addr)) << s.addr;
    }
  }
}

}  // namespace
}  // namespace zorvik::client
