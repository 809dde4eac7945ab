#include "client/types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorvik::client {
namespace {

using std::chrono::milliseconds;

TEST(RootServersTest, ListsTheThirteenRootsInLetterOrderWithGlue) {
  struct Row {
    std::string name, v4, v6;
  };
  const std::vector<Row> want = {
      {"A.root-servers.net.", "198.41.0.4", "2001:503:ba3e::2:30"},
      {"B.root-servers.net.", "199.9.14.201", "2001:500:200::b"},
      {"C.root-servers.net.", "192.33.4.12", "2001:500:2::c"},
      {"D.root-servers.net.", "199.7.91.13", "2001:500:2d::d"},
      {"E.root-servers.net.", "192.203.230.10", "2001:500:a8::e"},
      {"F.root-servers.net.", "192.5.5.241", "2001:500:2f::f"},
      {"G.root-servers.net.", "192.112.36.4", "2001:500:12::d0d"},
      {"H.root-servers.net.", "198.97.190.53", "2001:500:1::53"},
      {"I.root-servers.net.", "192.36.148.17", "2001:7fe::53"},
      {"J.root-servers.net.", "192.58.128.30", "2001:503:c27::2:30"},
      {"K.root-servers.net.", "193.0.14.129", "2001:7fd::1"},
      {"L.root-servers.net.", "199.7.83.42", "2001:500:9f::42"},
      {"M.root-servers.net.", "202.12.27.33", "2001:dc3::35"},
  };
  ASSERT_EQ(rootServers.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Server& s = rootServers[i];
    EXPECT_EQ(s.Name, want[i].name);
    EXPECT_TRUE(s.HasGlue) << s.Name;
    EXPECT_EQ(s.TTL, 446311u) << s.Name;
    EXPECT_EQ(s.Addrs, (std::vector<std::string>{want[i].v4, want[i].v6}));
    EXPECT_EQ(s.LookupRTT, Duration{0}) << s.Name;
    EXPECT_TRUE(s.LookupErr.ok()) << s.Name;
  }
}

// The engine's name for the rule dns::NameEqual owns (its cases are in
// dns/name_test.cc).
TEST(DomainEqualTest, IsTheDnsNameEquality) {
  EXPECT_TRUE(domainEqual("Example.COM", "example.com."));
  EXPECT_TRUE(domainEqual("\\065.example.", "a.Example"));
  EXPECT_FALSE(domainEqual("a\\.example.", "a.example."));
  EXPECT_FALSE(domainEqual("example.com", "example.co"));
}

// A reply with status `rcode` (12 bits: above 15 through an OPT record).
std::shared_ptr<const dns::Message> Status(unsigned rcode) {
  auto msg = std::make_shared<dns::Message>();
  msg->header.rcode = static_cast<uint8_t>(rcode & 0xf);
  if (rcode > 0xf) {
    msg->SetEdns0(1232, false);
    msg->additional.back().ttl = (rcode >> 4) << 24;
  }
  return msg;
}

Response Made(std::string addr, milliseconds lookup, milliseconds rtt,
              bool with_msg, std::string err, unsigned rcode = 0,
              Standing standing = Standing::kGoesOn) {
  Response r;
  auto server = std::make_shared<Server>();
  server->Name = "ns.example.";
  server->LookupRTT = lookup;
  r.Server = std::move(server);
  r.Addr = std::move(addr);
  if (with_msg) r.Msg = Status(rcode);
  r.RTT = rtt;
  if (!err.empty()) r.Err = Error(std::move(err));
  r.Standing = standing;
  return r;
}

TEST(FastestTest, PicksTheErrorFreeResponseOfLeastCost) {
  using ms = milliseconds;
  struct Case {
    std::string name;
    std::vector<Response> responses;
    std::string want_addr;  // empty: the empty Response
  };
  const std::vector<Case> cases = {
      {"empty list", {}, ""},
      {"all failed",
       {Made("a", ms(0), ms(1), false, "i/o timeout"),
        Made("b", ms(0), ms(2), true, "dns: bad rdata")},
       ""},
      {"tie goes to the earlier",
       {Made("a", ms(0), ms(5), true, ""), Made("b", ms(0), ms(5), true, "")},
       "a"},
      {"tie in cost across lookup time",
       {Made("a", ms(3), ms(2), true, ""), Made("b", ms(0), ms(5), true, "")},
       "a"},
      {"strictly cheaper later wins",
       {Made("a", ms(0), ms(5), true, ""), Made("b", ms(0), ms(4), true, "")},
       "b"},
      {"smaller RTT but larger cost loses",
       {Made("a", ms(0), ms(9), true, ""), Made("b", ms(8), ms(2), true, "")},
       "a"},
      {"a reply with an error never qualifies",
       {Made("a", ms(0), ms(1), true, "dns: overflow"),
        Made("b", ms(0), ms(7), true, "")},
       "b"},
      {"an error-free pick without reply gives way",
       {Made("a", ms(0), ms(1), false, ""), Made("b", ms(0), ms(7), true, "")},
       "b"},
      {"a quicker REFUSED gives way to a later answer",
       {Made("a", ms(0), ms(1), true, "", 5),
        Made("b", ms(0), ms(7), true, "")},
       "b"},
      {"a quicker SERVFAIL gives way to a later name error",
       {Made("a", ms(0), ms(1), true, "", 2),
        Made("b", ms(0), ms(7), true, "", 3)},
       "b"},
      {"YXDOMAIN is a status a resolver uses",
       {Made("a", ms(0), ms(9), true, "", 6),
        Made("b", ms(0), ms(2), true, "", 5)},
       "a"},
      {"an extended status (BADVERS) is not NOERROR",
       {Made("a", ms(0), ms(1), true, "", 16),
        Made("b", ms(0), ms(3), true, "")},
       "b"},
      {"with only lame replies the quickest decides",
       {Made("a", ms(0), ms(6), true, "", 5),
        Made("b", ms(0), ms(2), true, "", 2)},
       "b"},
      {"an authoritative answer outranks a quicker one without AA",
       {Made("a", ms(0), ms(1), true, "", 0, Standing::kNotAuthoritative),
        Made("b", ms(0), ms(7), true, "")},
       "b"},
      {"a quicker answer without AA stays below a later referral down",
       {Made("a", ms(0), ms(1), true, "", 3, Standing::kNotAuthoritative),
        Made("b", ms(3), ms(4), true, "")},
       "b"},
      {"a referral not followed ranks below an answer without AA",
       {Made("a", ms(0), ms(1), true, "", 0, Standing::kUnfollowed),
        Made("b", ms(0), ms(9), true, "", 0, Standing::kNotAuthoritative)},
       "b"},
      {"a referral not followed ranks below a later referral down",
       {Made("a", ms(0), ms(1), true, "", 0, Standing::kUnfollowed),
        Made("b", ms(0), ms(9), true, "")},
       "b"},
      {"the status still ranks first: REFUSED below a referral not followed",
       {Made("a", ms(0), ms(1), true, "", 5),
        Made("b", ms(0), ms(9), true, "", 0, Standing::kUnfollowed)},
       "b"},
      {"among answers without AA the quickest decides",
       {Made("a", ms(0), ms(6), true, "", 0, Standing::kNotAuthoritative),
        Made("b", ms(0), ms(2), true, "", 0, Standing::kNotAuthoritative)},
       "b"},
  };
  for (const Case& c : cases) {
    const std::optional<std::size_t> best = Fastest(c.responses);
    if (c.want_addr.empty()) {
      EXPECT_FALSE(best.has_value()) << c.name;
    } else {
      ASSERT_TRUE(best.has_value()) << c.name;
      EXPECT_EQ(c.responses[*best].Addr, c.want_addr) << c.name;
    }
  }
}

// Only an error-free reply of a usable status and the best standing can
// decide a step before its other exchanges end.
TEST(PreferredTest, OnlyTheBestKindOfReply) {
  using ms = milliseconds;
  const struct {
    std::string name;
    Response r;
    bool want;
  } cases[] = {
      {"an authoritative answer", Made("a", ms(0), ms(1), true, ""), true},
      {"a name error", Made("a", ms(0), ms(1), true, "", 3), true},
      {"REFUSED", Made("a", ms(0), ms(1), true, "", 5), false},
      {"an answer without AA",
       Made("a", ms(0), ms(1), true, "", 0, Standing::kNotAuthoritative),
       false},
      {"a referral not followed",
       Made("a", ms(0), ms(1), true, "", 0, Standing::kUnfollowed), false},
      {"a reply with an error", Made("a", ms(0), ms(1), true, "dns: x"), false},
      {"no reply", Made("a", ms(0), ms(1), false, ""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Preferred(c.r), c.want) << c.name;
}

}  // namespace
}  // namespace zorvik::client
