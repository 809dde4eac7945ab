#include "client/cache.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorvik::client
