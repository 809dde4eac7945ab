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
  TrustAnchors anchors;
  ASSERT_EQ(ParseTrustAnchors(text, "anchors.txt", &anchors), Error());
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
      {". DS 1 8 2 00\ncom. DS 1 8 2 00",
       "anchors.txt:2: owner com. differs from ."},
  };
  for (const auto& [text, want] : cases) {
    TrustAnchors anchors;
    EXPECT_EQ(ParseTrustAnchors(text, "anchors.txt", &anchors).message(), want)
        << text;
  }
}

TEST(AnchorTest, BuiltInRootKeys) {
  TrustAnchors root = BuiltInAnchors();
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

}  // namespace
}  // namespace zorvik::dnssec
