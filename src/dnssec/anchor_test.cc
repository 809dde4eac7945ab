#include "dnssec/anchor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/message.h"
#include "dns/rdata.h"
#include "testing/dnssec_records.h"

namespace zorvik::dnssec {
namespace {

std::vector<std::string> Texts(const std::vector<dns::Record>& records) {
  std::vector<std::string> out;
  for (const dns::Record& rr : records) out.push_back(dns::RecordText(rr));
  return out;
}

TEST(AnchorTest, ParsesDsAndDnskey) {
  const char* text =
      "; the example zone's keys\n"
      "\n"
      "Example.COM. 3600 IN DS 3613 15 2 3AA5AB37EFCE57F737FC1627013FEE07\n"
      "example.com.\tIN 172800 DS 3613 15 2 3aa5ab37efce57f737fc1627013fee07"
      " bdf241bd10f3b1964ab55c78e79a304b ; split digest\n"
      "example.com. dnskey 257 3 15 l02Woi0iS8Aa25FQkUd9RMzZHJpB "
      "oRQwAQEX1SxZJA4=\r\n"
      "   ; indented comment\n"
      "example.com. in ds 1 8 2 00";
  TrustAnchors parsed;
  ASSERT_EQ(ParseTrustAnchors(text, "anchors.txt", &parsed), Error());
  ASSERT_EQ(parsed.zones.size(), 1u);
  const TrustAnchor& anchors = parsed.zones[0];
  EXPECT_EQ(anchors.zone, "example.com.");
  EXPECT_EQ(Texts(anchors.ds),
            (std::vector<std::string>{
                "example.com.\t3600\tIN\tDS\t3613 15 2 "
                "3AA5AB37EFCE57F737FC1627013FEE07",
                "example.com.\t172800\tIN\tDS\t3613 15 2 "
                "3AA5AB37EFCE57F737FC1627013FEE07BDF241BD10F3B1964AB55C78E79A"
                "304B",
                "example.com.\t0\tIN\tDS\t1 8 2 00"}));
  dns::Record key = testing::DnskeyRecord(
      "example.com.", 257, 15, "l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=");
  key.ttl = 0;  // none given
  EXPECT_EQ(anchors.dnskey, std::vector<dns::Record>{key});
}

TEST(AnchorTest, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "anchors.txt: no trust anchor records"},
      {"; nothing\n\n", "anchors.txt: no trust anchor records"},
      {". DS 1 8 2 00\n\n. IN MX 10 a.\n",
       "anchors.txt:3: unknown type \"MX\""},
      {".", "anchors.txt:1: missing type"},
      {". 3600 IN", "anchors.txt:1: missing type"},
      {". 99999999999 DS 1 8 2 00", "anchors.txt:1: bad ttl \"99999999999\""},
      {"a..b. DS 1 8 2 00", "anchors.txt:1: bad owner \"a..b.\""},
      {". DS 65536 8 2 00", "anchors.txt:1: bad key tag \"65536\""},
      {". DS 1 256 2 00", "anchors.txt:1: bad algorithm \"256\""},
      {". DS 1 8 x 00", "anchors.txt:1: bad digest type \"x\""},
      {". DS 1 8 2", "anchors.txt:1: missing digest"},
      {". DS 1 8", "anchors.txt:1: missing digest type"},
      {". DS", "anchors.txt:1: missing key tag"},
      {". DS 1 8 2 0g", "anchors.txt:1: bad digest"},
      {". DNSKEY 257 3 8 A", "anchors.txt:1: bad key"},
      {". DNSKEY 257 3", "anchors.txt:1: missing algorithm"},
      {". DNSKEY -1 3 8 AAAA", "anchors.txt:1: bad flags \"-1\""},
  };
  for (const auto& [text, want] : cases) {
    TrustAnchors anchors;
    EXPECT_EQ(ParseTrustAnchors(text, "anchors.txt", &anchors).message(), want)
        << text;
  }
}

TEST(AnchorTest, BuiltInRootKeys) {
  const TrustAnchors anchors = BuiltInAnchors();
  ASSERT_EQ(anchors.zones.size(), 1u);
  const TrustAnchor& root = anchors.zones[0];
  EXPECT_EQ(root.zone, ".");
  EXPECT_TRUE(root.dnskey.empty());
  EXPECT_EQ(Texts(root.ds),
            (std::vector<std::string>{
                ".\t0\tIN\tDS\t20326 8 2 "
                "E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8"
                "EC8D",
                ".\t0\tIN\tDS\t38696 8 2 "
                "683D2D0ACB8C9B712A1948B27F741219298D0A450D612C483AF444A4C0FB"
                "2B16"}));
}

// A file may hold the anchors of several zones, their records in any
// order; each zone's records stay together.
TEST(AnchorTest, SeveralZones) {
  const char* text =
      ". DS 19715 8 2 0eb764dd839cbed1\n"
      "Corp.Example. DNSKEY 257 3 15 l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZ"
      "JA4=\n"
      "lab. DS 1 13 2 00\n"
      ". DS 20326 8 2 e06d\n"
      "corp.example. DS 3613 15 2 3aa5\n";
  TrustAnchors anchors;
  ASSERT_EQ(ParseTrustAnchors(text, "anchors.txt", &anchors).message(), "");
  std::vector<std::string> zones;
  for (const TrustAnchor& a : anchors.zones) {
    zones.push_back(a.zone + " " + std::to_string(a.ds.size()) + " DS " +
                    std::to_string(a.dnskey.size()) + " DNSKEY");
  }
  EXPECT_EQ(zones, (std::vector<std::string>{". 2 DS 0 DNSKEY",
                                             "corp.example. 1 DS 1 DNSKEY",
                                             "lab. 1 DS 0 DNSKEY"}));
  EXPECT_EQ(Texts(anchors.zones[0].ds),
            (std::vector<std::string>{".\t0\tIN\tDS\t19715 8 2 "
                                      "0EB764DD839CBED1",
                                      ".\t0\tIN\tDS\t20326 8 2 E06D"}));
}

// Each name is judged from the closest anchor at or above it.
TEST(AnchorTest, ClosestAnchor) {
  TrustAnchors anchors;
  ASSERT_EQ(ParseTrustAnchors("corp.example. DS 1 8 2 00\n"
                              ". DS 2 8 2 00\n"
                              "a.b.corp.example. DS 3 8 2 00\n",
                              "anchors.txt", &anchors),
            Error());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".", "."},
      {"com.", "."},
      {"example.", "."},
      {"corp.example.", "corp.example."},
      {"WWW.Corp.Example.", "corp.example."},
      {"b.corp.example.", "corp.example."},
      {"a.b.corp.example.", "a.b.corp.example."},
      {"x.a.b.corp.example.", "a.b.corp.example."},
      {"xcorp.example.", "."},
  };
  for (const auto& [name, want] : cases) {
    const TrustAnchor* closest = anchors.Closest(name);
    ASSERT_NE(closest, nullptr) << name;
    EXPECT_EQ(closest->zone, want) << name;
  }
  TrustAnchors lab;
  ASSERT_EQ(ParseTrustAnchors("lab. DS 1 8 2 00\n", "a", &lab), Error());
  EXPECT_EQ(lab.Closest("com."), nullptr);
  EXPECT_EQ(lab.Closest("."), nullptr);
  EXPECT_NE(lab.Closest("x.lab."), nullptr);
}

}  // namespace
}  // namespace zorvik::dnssec
