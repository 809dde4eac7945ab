#include "client/cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorvik::client {
namespace {

Server Ns(std::string name, uint32_t ttl, std::vector<std::string> addrs) {
  Server s;
  s.Name = std::move(name);
  s.HasGlue = !addrs.empty();
  s.TTL = ttl;
  s.Addrs = std::move(addrs);
  return s;
}

// The zone and "name ttl addr,addr" of each server that Get returns.
std::string Describe(const std::pair<std::string, std::vector<Server>>& got) {
  std::string out = got.first + " =";
  for (const Server& s : got.second) {
    out += " " + s.Name + " " + std::to_string(s.TTL);
    for (const std::string& a : s.Addrs)
      out += (&a == &s.Addrs[0] ? " " : ",") + a;
  }
  return out;
}

TEST(DelegationCacheTest, EmptyCacheGivesTheRootHints) {
  DelegationCache cache;
  for (const char* name : {"www.example.com.", "com.", ".", ""}) {
    const auto [zone, servers] = cache.Get(name);
    EXPECT_EQ(zone, ".") << name;
    ASSERT_EQ(servers.size(), 13u) << name;
    for (std::size_t i = 0; i < servers.size(); ++i) {
      EXPECT_EQ(servers[i].Name, std::string(1, static_cast<char>('A' + i)) +
                                     ".root-servers.net.");
      EXPECT_EQ(servers[i].Addrs, rootServers[i].Addrs);
    }
  }
}

TEST(DelegationCacheTest, GetReturnsTheDeepestCachedSuffixZone) {
  DelegationCache cache;
  cache.Add("COM.", Ns("a.gtld.net.", 10, {"198.51.100.1"}));
  cache.Add("Example.COM.", Ns("NS1.Example.com.", 20, {"198.51.100.2"}));
  cache.Add("EXAMPLE.com.", Ns("ns2.example.com.", 30, {}));
  cache.Add("b.c.", Ns("ns.b.c.", 40, {"198.51.100.3"}));
  cache.Add("c.", Ns("ns.c.", 50, {"198.51.100.4"}));
  cache.Add(".", Ns("private.root.", 60, {"198.51.100.5"}));
  cache.Add("solo", Ns("ns.solo.", 70, {"198.51.100.6"}));

  const std::string roots = Describe({".", rootServers});
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"WWW.example.Com.",
       "example.com. = NS1.Example.com. 20 198.51.100.2 ns2.example.com. 30"},
      {"example.com.",
       "example.com. = NS1.Example.com. 20 198.51.100.2 ns2.example.com. 30"},
      {"www.other.com.", "com. = a.gtld.net. 10 198.51.100.1"},
      // A name without the final dot is looked up as if it had one.
      {"www.example.com",
       "example.com. = NS1.Example.com. 20 198.51.100.2 ns2.example.com. 30"},
      // An escaped dot starts no suffix; after two backslashes it does.
      {"a\\.b.c.", "c. = ns.c. 50 198.51.100.4"},
      {"a\\\\.b.c.", "b.c. = ns.b.c. 40 198.51.100.3"},
      {"a\\\\\\.b.c.", "c. = ns.c. 50 198.51.100.4"},
      // "." is looked up only for "." itself or an empty last label.
      {".", ". = private.root. 60 198.51.100.5"},
      {"x..", ". = private.root. 60 198.51.100.5"},
      {"zz.", roots},
      // A zone added without the final dot is stored with it.
      {"SOLO", "solo. = ns.solo. 70 198.51.100.6"},
      {"Solo.", "solo. = ns.solo. 70 198.51.100.6"},
      {"other", roots},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(cache.Get(c.name)), c.want) << c.name;

  // A DS question for a zone's apex goes to the zone above.
  const Case ds_cases[] = {
      {"example.com.", "com. = a.gtld.net. 10 198.51.100.1"},
      {"EXAMPLE.Com", "com. = a.gtld.net. 10 198.51.100.1"},
      {"www.example.com.",
       "example.com. = NS1.Example.com. 20 198.51.100.2 ns2.example.com. 30"},
      {"b.c.", "c. = ns.c. 50 198.51.100.4"},
      {"com.", roots},  // as for "zz." above
      {".", ". = private.root. 60 198.51.100.5"},
  };
  for (const Case& c : ds_cases)
    EXPECT_EQ(Describe(cache.Get(c.name, false, true)), c.want) << c.name;
}

TEST(DelegationCacheTest, ReturnedListIsACopy) {
  DelegationCache cache;
  cache.Add("example.", Ns("ns.example.", 5, {}));
  auto [zone, servers] = cache.Get("www.example.");
  servers[0].Addrs = {"198.51.100.9"};
  servers[0].LookupRTT = Duration{7};
  servers[0].LookupErr = Error("lookup failed");
  servers.push_back(Ns("extra.", 1, {}));
  auto again = cache.Get("www.example.");
  ASSERT_EQ(again.second.size(), 1u);
  EXPECT_EQ(again.second[0].Addrs, std::vector<std::string>{});
  EXPECT_EQ(again.second[0].LookupRTT, Duration{0});
  EXPECT_TRUE(again.second[0].LookupErr.ok());
  auto roots = cache.Get("org.");
  roots.second[0].Addrs.clear();
  EXPECT_EQ(cache.Get("org.").second[0].Addrs, rootServers[0].Addrs);
}

TEST(DelegationCacheTest, FirstRecordPerServerNameWins) {
  DelegationCache cache;
  cache.Add("example.", Ns("ns1.example.", 100, {"198.51.100.1"}));
  cache.Add("example.", Ns("NS1.EXAMPLE.", 200, {"198.51.100.2"}));
  cache.Add("Example.", Ns("ns1.example", 300, {}));
  cache.Add("example.", Ns("ns2.example.", 400, {"2001:db8::2"}));
  cache.Add("other.", Ns("ns1.example.", 500, {}));
  EXPECT_EQ(Describe(cache.Get("example.")),
            "example. = ns1.example. 100 198.51.100.1 ns2.example. 400 "
            "2001:db8::2");
  EXPECT_EQ(Describe(cache.Get("other.")), "other. = ns1.example. 500");
}

TEST(LookupCacheTest, StoresListsUnderLowerCasedNames) {
  LookupCache cache;
  EXPECT_EQ(cache.Get("ns.example."), std::vector<std::string>{});
  cache.Set("NS.Example.", {"198.51.100.1", "2001:db8::1"});
  EXPECT_EQ(cache.Get("ns.EXAMPLE."),
            (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
  // Keys are made fully qualified.
  EXPECT_EQ(cache.Get("ns.example"),
            (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
  cache.Set("ns.example.", {});
  EXPECT_EQ(cache.Get("ns.example."), std::vector<std::string>{});
  cache.Set("ns.example.", {"198.51.100.3"});
  EXPECT_EQ(cache.Get("NS.EXAMPLE."), std::vector<std::string>{"198.51.100.3"});
}

using std::chrono::milliseconds;

// com. was learnt at 10 ms before a lookup began; while it ran, another
// trace learnt example.com. from com. at 20 ms and sub.example.com. from it
// at 5 ms (and a slower step, 30 ms, learnt example.com. again).
struct Learnt {
  DelegationCache cache;
  Knowledge at_start;  // what the lookup knew when it began

  Learnt() {
    cache.Add("com.", Ns("a.gtld.", 1, {"198.51.100.1"}));
    cache.Learnt("com.", ".", milliseconds(10));
    at_start.zones_upto = cache.Serial();
    cache.Add("Example.com.", Ns("ns.example.com.", 1, {"198.51.100.2"}));
    cache.Learnt("Example.com.", "com.", milliseconds(20));
    cache.Add("sub.example.com.", Ns("ns.sub.example.com.", 1, {}));
    cache.Learnt("sub.example.com.", "example.COM.", milliseconds(5));
    cache.Learnt("example.com.", "com.", milliseconds(30));
  }
};

TEST(DelegationCacheTest, ReachCountsWhatATraceDidNotKnow) {
  Learnt learnt;
  Knowledge nothing;
  nothing.zones_upto = 0;
  Knowledge reached_example = learnt.at_start;
  reached_example.zones.insert("example.com.");
  const struct {
    std::string name;
    const Knowledge& known;
    std::string zone;
    milliseconds want;
  } cases[] = {
      {"everything known", Knowledge(), "sub.example.com.", milliseconds(0)},
      {"known at the start", learnt.at_start, "com.", milliseconds(0)},
      {"learnt beside: the cheapest step", learnt.at_start, "example.com.",
       milliseconds(20)},
      {"two levels learnt beside", learnt.at_start, "SUB.example.com.",
       milliseconds(25)},
      {"nothing known", nothing, "sub.example.com.", milliseconds(35)},
      {"a zone reached since", reached_example, "sub.example.com.",
       milliseconds(5)},
      {"the root", nothing, ".", milliseconds(0)},
      {"a zone not cached", nothing, "org.", milliseconds(0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(learnt.cache.Reach(c.zone, c.known), c.want) << c.name;
  }
}

TEST(DelegationCacheTest, MarkAddsWhatReachCounted) {
  Learnt learnt;
  Knowledge known = learnt.at_start;
  learnt.cache.Mark("sub.example.com.", &known);
  EXPECT_EQ(known.zones, (std::set<std::string, std::less<>>{
                             "example.com.", "sub.example.com."}));
  EXPECT_EQ(learnt.cache.Reach("sub.example.com.", known), milliseconds(0));
}

TEST(LookupCacheTest, CostOfAddressesFoundBeside) {
  Learnt learnt;
  LookupCache cache;
  cache.Set("known.", {"198.51.100.7"}, milliseconds(40));
  Knowledge known = learnt.at_start;
  known.hosts_upto = cache.Serial();
  cache.Set("found.", {"198.51.100.8"}, milliseconds(40));
  cache.Set("glue.sub.example.com.", {"198.51.100.9"}, milliseconds(0),
            "sub.example.com.");
  cache.Set("empty.", {}, milliseconds(40));
  Knowledge found_it = known;
  found_it.hosts.insert("found.");
  const struct {
    std::string name;
    const Knowledge& known;
    std::string host;
    std::optional<milliseconds> want;
  } cases[] = {
      {"found before the lookup began", known, "Known.", milliseconds(0)},
      {"found beside: the lookup's time", known, "found.", milliseconds(40)},
      {"found by the trace itself", found_it, "found.", milliseconds(0)},
      {"glue: the reach of its zone", known, "glue.sub.example.com.",
       milliseconds(25)},
      {"none stored", known, "empty.", std::nullopt},
      {"never stored", known, "other.", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Duration> got =
        cache.Cost(c.host, c.known, learnt.cache);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace zorvik::client
