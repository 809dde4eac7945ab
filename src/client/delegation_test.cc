#include "client/delegation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::client {
namespace {

// A referral of shop.test. to ns1 (two addresses, one of them twice), ns2
// (no glue) and, under another owner, ns.evil.; glue for a name it does not
// name as a server stays unused.
dns::Message Referral() {
  dns::Message m;
  m.authority = {
      dns::MakeNameRecord("Shop.Test.", dns::kTypeNS, 3600, "ns1.shop.test."),
      dns::MakeNameRecord("evil.example.", dns::kTypeNS, 60, "ns.evil."),
      dns::MakeNameRecord("shop.test.", dns::kTypeNS, 7200, "ns2.other."),
  };
  m.additional = {
      dns::MakeAddressRecord("ns1.shop.test.", 3600, "198.51.100.1"),
      dns::MakeAddressRecord("NS1.shop.test.", 3600, "2001:db8::1"),
      dns::MakeAddressRecord("ns1.shop.test.", 3600, "198.51.100.1"),
      dns::MakeAddressRecord("ns.evil.", 60, "198.51.100.66"),
  };
  return m;
}

std::string Names(const std::vector<Server>& servers) {
  std::string out;
  for (const Server& s : servers) {
    out += s.Name + (s.HasGlue ? " glue " : " noglue ") +
           std::to_string(s.TTL) + ";";
  }
  return out;
}

TEST(RecordDelegationTest, EveryServerOrTheFirstOfTheZoneOnly) {
  struct Case {
    bool every_server;
    std::string servers;
    bool complete;
  };
  const Case cases[] = {
      {true, "ns1.shop.test. glue 3600;ns2.other. noglue 7200;", true},
      {false, "ns1.shop.test. glue 3600;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every_server);
    DelegationCache dcache;
    LookupCache lcache;
    RecordDelegation(Referral(), "Shop.Test.", c.every_server, dcache, lcache);
    const auto [zone, servers] = dcache.Get("www.shop.test.");
    EXPECT_EQ(zone, "shop.test.");
    EXPECT_EQ(Names(servers), c.servers);
    EXPECT_EQ(dcache.Get("www.shop.test.", true).first,
              c.complete ? "shop.test." : ".");
    EXPECT_EQ(lcache.Get("ns1.shop.test."),
              (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
    // Another owner's NS records and glue are not recorded.
    EXPECT_EQ(dcache.Get("www.evil.example.").first, ".");
    EXPECT_TRUE(lcache.Get("ns.evil.").empty());
  }
}

TEST(RecordDelegationTest, GlueIsTheHostsAddressesInOrderOnce) {
  EXPECT_EQ(Glue(Referral(), "ns1.SHOP.test."),
            (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
  EXPECT_TRUE(Glue(Referral(), "ns2.other.").empty());
}

}  // namespace
}  // namespace zorvik::client
