#include "dnssec/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dns/message.h"
#include "testing/dns_builders.h"
#include "testing/dnssec_records.h"

namespace zorvik::dnssec {
namespace {

using testing::Hex;

dns::Record Rr(uint16_t type, std::string_view rdata_hex) {
  dns::Record rr;
  rr.name = "example.";
  rr.type = type;
  rr.rdata = Hex(rdata_hex);
  return rr;
}

TEST(RecordsTest, Dnskey) {
  std::optional<Dnskey> key =
      ParseDnskey(Rr(dns::kTypeDNSKEY, "0101 03 0d 0a0b"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->flags, 257);
  EXPECT_EQ(key->protocol, 3);
  EXPECT_EQ(key->algorithm, 13);
  EXPECT_EQ(key->public_key, Hex("0a0b"));
  EXPECT_TRUE(IsZoneKey(*key));
  EXPECT_FALSE(IsRevoked(*key));
  key->flags = 0x0181;
  EXPECT_TRUE(IsRevoked(*key));
  key->flags = 0x0001;
  EXPECT_FALSE(IsZoneKey(*key));
  EXPECT_EQ(ParseDnskey(Rr(dns::kTypeDNSKEY, "0101 03")), std::nullopt);
  EXPECT_EQ(ParseDnskey(Rr(dns::kTypeDS, "0101 03 0d 0a0b")), std::nullopt);
}

TEST(RecordsTest, Ds) {
  std::optional<Ds> ds = ParseDs(Rr(dns::kTypeDS, "ec45 05 01 2bb1"));
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->key_tag, 60485);
  EXPECT_EQ(ds->algorithm, 5);
  EXPECT_EQ(ds->digest_type, 1);
  EXPECT_EQ(ds->digest, Hex("2bb1"));
  EXPECT_EQ(ParseDs(Rr(dns::kTypeDS, "ec45 05")), std::nullopt);
}

TEST(RecordsTest, Rrsig) {
  const char* fixed = "0001 08 03 00000e10 70dbd880 386d4380 2349";
  dns::Record rr =
      Rr(dns::kTypeRRSIG,
         std::string(fixed) + "07 4578616d706c65 03 6e6574 00 aabb");
  std::optional<Rrsig> sig = ParseRrsig(rr);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->type_covered, dns::kTypeA);
  EXPECT_EQ(sig->algorithm, 8);
  EXPECT_EQ(sig->labels, 3);
  EXPECT_EQ(sig->original_ttl, 3600U);
  EXPECT_EQ(sig->expiration, 1893456000U);
  EXPECT_EQ(sig->inception, 946684800U);
  EXPECT_EQ(sig->key_tag, 9033);
  EXPECT_EQ(sig->signer, "Example.net.");
  EXPECT_EQ(sig->signature, Hex("aabb"));
  EXPECT_EQ(sig->rdata_without_signature,
            std::vector<uint8_t>(rr.rdata.begin(), rr.rdata.end() - 2));

  const std::vector<std::string> bad = {
      "0001 08 03 00000e10",                     // short fixed fields
      std::string(fixed),                        // no signer
      std::string(fixed) + "07 4578616d706c65",  // signer cut short
      std::string(fixed) + "c000 aabb",          // compression pointer
      std::string(fixed) + "40" + std::string(128, 'a') + "00",  // label > 63
  };
  for (const std::string& hex : bad)
    EXPECT_EQ(ParseRrsig(Rr(dns::kTypeRRSIG, hex)), std::nullopt) << hex;
}

TEST(RecordsTest, KeyTag) {
  // RFC 4034 appendix B's sum, with an odd length; RSAMD5 (algorithm 1)
  // takes the two octets before the key's last one.
  const std::vector<std::pair<std::string_view, uint16_t>> cases = {
      {"0100 03 08 01", 0x0100 + 0x0308 + 0x0100},
      {"ffff ff 08 ff", (0xffff + 0xff08 + 0xff00 + 0x0002) & 0xffff},
      {"0100 03 01 0a0b0c0d0e", 0x0c0d},
      {"0100 03 01 0a", 0},  // too short to have those octets
      {"0100 03", 0},
  };
  for (const auto& [hex, want] : cases)
    EXPECT_EQ(KeyTag(Hex(hex)), want) << hex;
}

}  // namespace
}  // namespace zorvik::dnssec
