#include "world_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dns/types.h"

namespace zorvik::lab {
namespace {

namespace fs = std::filesystem;

// A world of three zones in a temporary folder: the root on a.root (IPv4 and
// IPv6), com. on one gTLD address, and example.com. on ns1 (glue in com.)
// and ns2 (lame).
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik-world-test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    Write("root.zone",
          ".\t86400\tIN\tSOA\ta.root. x. 1 1 1 1 1\n"
          ".\t518400\tIN\tNS\ta.root.\n"
          "a.root.\t518400\tIN\tA\t198.41.0.4\n"
          "a.root.\t518400\tIN\tAAAA\t2001:503:BA3E:0:0:0:2:30\n"
          "com.\t172800\tIN\tNS\ta.gtld.\n"
          "a.gtld.\t172800\tIN\tA\t192.5.6.30\n");
    Write("com.zone",
          "$ORIGIN com.\n$TTL 86400\n"
          "@\t3600\tSOA\ta.gtld. x. 1 1 1 1 1\n"
          "@\t172800\tNS\ta.gtld.\n"
          "example\tNS\tns1.example.com.\n"
          "\tNS\tns2.example.com.\n"
          "ns1.example\tA\t198.51.100.20\n"
          "ns2.example\tA\t198.51.100.21 ; lame\n");
    Write("example.com.zone",
          "$ORIGIN example.com.\n"
          "@\tSOA\tns1 x. 1 1 1 1 1\n"
          "@\tNS\tns1\n"
          "@\tNS\tns2\n"
          "ns1\tAAAA\t2001:db8::20\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }

  // Loads the world with `extra` appended to a configuration of the three
  // zones.
  Error Load(const std::string& extra, World* world) {
    Write("world.conf",
          "seed 7\njitter 10\n"
          "class anycast 2 40  # the default\n"
          "class hosting 5 80\n"
          "zone . anycast\nzone com anycast\nzone example.com hosting\n" +
              extra);
    return World::Load(dir_ + "/world.conf", dir_, world);
  }

  std::string dir_;
};

TEST_F(WorldTest, ServersServeTheZonesOfTheirNsRecords) {
  World world;
  ASSERT_EQ(Error(),
            Load("lame 198.51.100.21\ndrop 198.51.100.20 30\n", &world));
  struct Case {
    std::string address;
    std::vector<std::string> zones;  // deepest first
    double drop_share;
  } cases[] = {
      {"198.41.0.4", {"."}, 0},
      {"2001:503:ba3e::2:30", {"."}, 0},  // read uncompressed, kept canonical
      {"192.5.6.30", {"com."}, 0},
      {"198.51.100.20", {"example.com."}, 0.3},
      {"2001:db8::20", {"example.com."}, 0},
      {"198.51.100.21", {}, 0},  // lame
      {"203.0.113.99", {}, 0},   // named by no zone
  };
  for (const Case& c : cases) {
    const Server& server = world.At(c.address);
    std::vector<std::string> zones;
    for (const Zone& zone : server.zones) zones.push_back(zone.origin);
    EXPECT_EQ(c.zones, zones) << c.address;
    EXPECT_EQ(c.drop_share, server.drop_share) << c.address;
  }
}

TEST_F(WorldTest, VariantAndNoAaLinesMarkTheirServersOnly) {
  World world;
  // ns1.example.com. by name: both of its addresses (glue in com., AAAA in
  // the zone); com. by one address of its server.
  ASSERT_EQ(Error(), Load("variant example.com ns1.example.com.\n"
                          "variant com 192.5.6.30\n"
                          "noaa 2001:db8::20\n",
                          &world));
  struct Case {
    std::string address;
    std::string zone;  // its one zone
    bool variant;
    bool clear_aa;
  } cases[] = {
      {"198.51.100.20", "example.com.", true, false},
      {"2001:db8::20", "example.com.", true, true},
      {"192.5.6.30", "com.", true, false},
      {"198.41.0.4", ".", false, false},
  };
  for (const Case& c : cases) {
    const Server& server = world.At(c.address);
    ASSERT_EQ(1u, server.zones.size()) << c.address;
    EXPECT_EQ(c.zone, server.zones[0].origin) << c.address;
    EXPECT_EQ(c.variant, server.zones[0].variant) << c.address;
    EXPECT_EQ(c.clear_aa, server.clear_aa) << c.address;
    // The zone as the server serves it names the same Knot instance.
    const std::string qname = c.zone == "." ? "example." : "www." + c.zone;
    EXPECT_EQ(c.variant, ZoneFor(server, qname)->variant) << c.address;
  }
  std::vector<std::string> variants;
  for (const Zone& zone : world.variants()) variants.push_back(zone.origin);
  EXPECT_EQ((std::vector<std::string>{"example.com.", "com."}), variants);
}

TEST_F(WorldTest, VariantAndNoAaLinesMustNameAServerOfTheZone) {
  struct Case {
    std::string extra;
    std::string error;  // after the file's path
  } cases[] = {
      // A server of another zone, a lame one, and one the world lacks.
      {"variant example.com 192.5.6.30\n",
       ": variant example.com. 192.5.6.30: 192.5.6.30 does not serve "
       "example.com."},
      {"lame 198.51.100.21\nvariant example.com ns2.example.com.\n",
       ": variant example.com. ns2.example.com.: 198.51.100.21 does not "
       "serve example.com."},
      {"variant example.com ns9.example.com.\n",
       ": variant example.com. ns9.example.com.: no such server"},
      {"noaa 203.0.113.99\n", ": noaa 203.0.113.99: no such server"},
      {"nosoa 203.0.113.99\n", ": nosoa 203.0.113.99: no such server"},
      {"truncate 203.0.113.99 1232\n",
       ": truncate 203.0.113.99: no such server"},
      {"truncate ns1.example.com. 511\n",
       ":8: bad line: truncate ns1.example.com. 511"},
      {"truncate ns1.example.com. 65536\n",
       ":8: bad line: truncate ns1.example.com. 65536"},
      {"truncate ns1.example.com. 1232.5\n",
       ":8: bad line: truncate ns1.example.com. 1232.5"},
      {"truncate ns1.example.com.\n",
       ":8: bad line: truncate ns1.example.com."},
      {"tcp-only 203.0.113.99\n", ": tcp-only 203.0.113.99: no such server"},
      {"udp-drop-over ns9.example.com. 1232\n",
       ": udp-drop-over ns9.example.com.: no such server"},
      {"udp-drop-over ns1.example.com. 100\n",
       ":8: bad line: udp-drop-over ns1.example.com. 100"},
      {"tcp-refused ns1.example.com.\n",
       ":8: bad line: tcp-refused ns1.example.com."},
      {"variant example.com ns1.example.com. NOSUCHTYPE\n",
       ":8: bad line: variant example.com ns1.example.com. NOSUCHTYPE"},
      {"variant example.com\n", ":8: bad line: variant example.com"},
  };
  for (const Case& c : cases) {
    World world;
    EXPECT_EQ(Error(dir_ + "/world.conf" + c.error), Load(c.extra, &world))
        << c.extra;
  }
}

TEST_F(WorldTest, DelaysComeFromTheClassOfTheFirstZoneNamingTheServer) {
  World world;
  ASSERT_EQ(Error(), Load("", &world));
  for (const std::string address : {"198.41.0.4", "192.5.6.30"}) {
    EXPECT_GE(world.At(address).delay_ms, 2) << address;
    EXPECT_LE(world.At(address).delay_ms, 40) << address;
  }
  EXPECT_GE(world.At("198.51.100.20").delay_ms, 5);
  EXPECT_LE(world.At("198.51.100.20").delay_ms, 80);
  EXPECT_EQ(2, world.At("203.0.113.99").delay_ms);  // the default's minimum
  // Jitter of 10 %: the draw's ends and middle.
  EXPECT_DOUBLE_EQ(90, world.Jittered(100, 0));
  EXPECT_DOUBLE_EQ(100, world.Jittered(100, 0.5));
  EXPECT_DOUBLE_EQ(110, world.Jittered(100, 1));
}

TEST_F(WorldTest, UnreachableShareCoversIpv6ServerAddressesButTheReachable) {
  World none, all;
  ASSERT_EQ(Error(), Load("ipv6-unreachable 0\n", &none));
  EXPECT_TRUE(none.Unreachable().empty());
  ASSERT_EQ(Error(),
            Load("ipv6-unreachable 100\nreachable 2001:db8::20\n", &all));
  EXPECT_EQ(std::vector<std::string>{"2001:503:ba3e::2:30"}, all.Unreachable());
}

// unreachable lines add addresses of either family, each once, and
// icmp-refused lines list theirs.
TEST_F(WorldTest, UnreachableAndIcmpRefusedLines) {
  World world;
  ASSERT_EQ(Error(), Load("ipv6-unreachable 100\nreachable 2001:db8::20\n"
                          "unreachable 198.51.100.20\n"
                          "unreachable 2001:503:BA3E::2:30\n"
                          "icmp-refused 198.51.100.21\n"
                          "icmp-refused 2001:DB8::20\n",
                          &world));
  EXPECT_EQ((std::vector<std::string>{"2001:503:ba3e::2:30", "198.51.100.20"}),
            world.Unreachable());
  EXPECT_EQ((std::vector<std::string>{"198.51.100.21", "2001:db8::20"}),
            world.IcmpRefused());
}

// A variant line with a type serves the other version to queries of that
// type only; a nosoa line marks its server's addresses.
TEST_F(WorldTest, VariantOfOneTypeAndNoSoa) {
  World world;
  ASSERT_EQ(Error(), Load("variant example.com ns1.example.com. NS\n"
                          "nosoa 2001:db8::20\n",
                          &world));
  const Server& v4 = world.At("198.51.100.20");
  const Server& v6 = world.At("2001:db8::20");
  ASSERT_EQ(1u, v4.zones.size());
  EXPECT_TRUE(ServesVariant(v4.zones[0], 2));   // NS
  EXPECT_FALSE(ServesVariant(v4.zones[0], 1));  // A
  EXPECT_FALSE(ServesVariant(v4.zones[0], 6));  // SOA
  EXPECT_FALSE(v4.empty_soa);
  EXPECT_TRUE(v6.empty_soa);
  ASSERT_EQ(Error(), Load("variant example.com ns1.example.com.\n", &world));
  EXPECT_TRUE(ServesVariant(world.At("198.51.100.20").zones[0], 1));
  EXPECT_FALSE(ServesVariant(world.At("192.5.6.30").zones[0], 1));
}

// A truncate line limits the UDP replies of every address of its server,
// and of no other.
TEST_F(WorldTest, TruncateLineLimitsItsServersPayload) {
  World world;
  ASSERT_EQ(Error(), Load("truncate ns1.example.com. 1232\n"
                          "truncate 192.5.6.30 512\n",
                          &world));
  EXPECT_EQ(1232, world.At("198.51.100.20").udp_limit);
  EXPECT_EQ(1232, world.At("2001:db8::20").udp_limit);
  EXPECT_EQ(512, world.At("192.5.6.30").udp_limit);
  EXPECT_EQ(0, world.At("198.41.0.4").udp_limit);
}

// The other transport lines mark their own servers, and each only its own
// fault.
TEST_F(WorldTest, TransportLinesMarkTheirServersOnly) {
  World world;
  ASSERT_EQ(Error(), Load("tcp-only ns1.example.com.\n"
                          "udp-drop-over 192.5.6.30 1232\n"
                          "tcp-refused 198.41.0.4\n",
                          &world));
  EXPECT_TRUE(world.At("198.51.100.20").tcp_only);
  EXPECT_TRUE(world.At("2001:db8::20").tcp_only);
  EXPECT_FALSE(world.At("192.5.6.30").tcp_only);
  EXPECT_EQ(1232, world.At("192.5.6.30").udp_drop_over);
  EXPECT_EQ(0, world.At("198.51.100.20").udp_drop_over);
  EXPECT_EQ(0, world.At("192.5.6.30").udp_limit);
  EXPECT_EQ(std::vector<std::string>{"198.41.0.4"}, world.TcpRefused());
  EXPECT_TRUE(world.IcmpRefused().empty());
}

TEST_F(WorldTest, BadConfigurationsAreRefusedWithTheirLine) {
  struct Case {
    std::string extra;
    std::string error;  // after the file's path
  } cases[] = {
      {"zone org nosuchclass\n", ":8: bad line: zone org nosuchclass"},
      {"drop 198.51.100.20 130\n", ":8: bad line: drop 198.51.100.20 130"},
      {"lame ns1.example.com.\n", ":8: bad line: lame ns1.example.com."},
      {"unreachable ns1.example.com.\n",
       ":8: bad line: unreachable ns1.example.com."},
      {"icmp-refused 198.51.100\n", ":8: bad line: icmp-refused 198.51.100"},
      {"class slow 50 10\n", ":8: bad line: class slow 50 10"},
  };
  for (const Case& c : cases) {
    World world;
    EXPECT_EQ(Error(dir_ + "/world.conf" + c.error), Load(c.extra, &world))
        << c.extra;
  }
  World world;
  EXPECT_EQ(Error("cannot read " + dir_ + "/org.zone"),
            Load("zone org anycast\n", &world));
}

TEST(ZoneForTest, TheDeepestZoneHoldingTheName) {
  Server server;
  server.zones = {{"co.uk.", 2}, {"uk.", 1}};
  Server child_only;
  child_only.zones = {{"co.uk.", 2}};
  struct Case {
    std::string qname;
    uint16_t qtype;
    std::string zone;  // "" for none
    const Server* server;
  } cases[] = {
      {"www.example.co.uk.", dns::kTypeA, "co.uk.", &server},
      {"WWW.Example.CO.UK", dns::kTypeA, "co.uk.", &server},  // any case
      {"co.uk.", dns::kTypeA, "co.uk.", &server},
      {"nic.uk.", dns::kTypeA, "uk.", &server},
      {"uk.", dns::kTypeA, "uk.", &server},
      {"xuk.", dns::kTypeA, "", &server},  // a label boundary
      {"www.example.com.", dns::kTypeA, "", &server},
      // The DS of an apex lives in the parent, when the server serves it.
      {"co.uk.", dns::kTypeDS, "uk.", &server},
      {"CO.uk", dns::kTypeDS, "uk.", &server},
      {"example.co.uk.", dns::kTypeDS, "co.uk.", &server},
      {"uk.", dns::kTypeDS, "uk.", &server},
      {"co.uk.", dns::kTypeDS, "co.uk.", &child_only},
  };
  for (const Case& c : cases) {
    std::optional<Zone> zone = ZoneFor(*c.server, c.qname, c.qtype);
    EXPECT_EQ(c.zone, zone ? zone->origin : "") << c.qname << " " << c.qtype;
  }
  Server root;
  root.zones = {{".", 0}};
  EXPECT_EQ(".", ZoneFor(root, "anything.example.")->origin);
}

TEST(DrawTest, SameKeySameDrawAndAlikeKeysApart) {
  EXPECT_EQ(Draw(14, "delay 198.51.100.10"), Draw(14, "delay 198.51.100.10"));
  EXPECT_NE(Draw(14, "delay 198.51.100.10"), Draw(15, "delay 198.51.100.10"));
  // Addresses ending alike once drew delays 0.2 % apart.
  EXPECT_GT(std::abs(Draw(14, "delay 198.51.100.10") -
                     Draw(14, "delay 203.0.113.10")),
            0.05);
  for (const std::string key : {"", "a", "delay 2001:db8::1"}) {
    EXPECT_GE(Draw(1, key), 0);
    EXPECT_LT(Draw(1, key), 1);
  }
}

}  // namespace
}  // namespace zorvik::lab
