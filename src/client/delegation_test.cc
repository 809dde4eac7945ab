#include "client/delegation.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(RecordDelegationTest, EveryServerOfTheZone) {
  for (const bool top_level : {true, false}) {
    SCOPED_TRACE(top_level);
    DelegationCache dcache;
    LookupCache lcache;
    lcache.Set("ns2.other.", {"198.51.100.2"});
    RecordDelegation(Referral(), "Shop.Test.",
                     LearntBy{"test.", std::chrono::milliseconds(7), top_level},
                     dcache, lcache);
    const auto [zone, servers] = dcache.Get("www.shop.test.");
    EXPECT_EQ(zone, "shop.test.");
    EXPECT_EQ(Names(servers),
              "ns1.shop.test. glue 3600;ns2.other. noglue 7200;");
    // Only the top-level trace's zones are the top-level trace's to ask.
    EXPECT_EQ(dcache.Get("www.shop.test.", true).first,
              top_level ? "shop.test." : ".");
    EXPECT_EQ(lcache.Get("ns1.shop.test."),
              (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
    // A server without glue is looked up afresh.
    EXPECT_TRUE(lcache.Get("ns2.other.").empty());
    // Another owner's NS records and glue are not recorded.
    EXPECT_EQ(dcache.Get("www.evil.example.").first, ".");
    EXPECT_TRUE(lcache.Get("ns.evil.").empty());
    // The step's cost counts for a trace that knew only what came before.
    Knowledge before;
    before.zones_upto = 0;
    EXPECT_EQ(dcache.Reach("shop.test.", before), std::chrono::milliseconds(7));
  }
}

TEST(RecordDelegationTest, GlueIsTheHostsAddressesInOrderOnce) {
  EXPECT_EQ(Glue(Referral(), "ns1.SHOP.test."),
            (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
  EXPECT_TRUE(Glue(Referral(), "ns2.other.").empty());
}

}  // namespace
}  // namespace zorvik::client
