#include "dnssec/nsec3_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"
#include "testing/denial_records.h"
#include "testing/dns_builders.h"

namespace zorvik::dnssec {
namespace {

using testing::Hex;
using testing::TypeBitmap;

// The hashed owner names of the example zone of RFC 5155 (Appendix A, and
// the "H(name) =" notes of Appendix B): SHA-1, salt aabbccdd, 12
// iterations.
TEST(Nsec3HashTest, Rfc5155ExampleZone) {
  struct Case {
    const char* name;
    const char* hash;
  };
  const Case cases[] = {
      {"example.", "0p9mhaveqvm6t7vbl5lop2u3t2rp3tom"},
      {"a.example.", "35mthgpgcu1qg68fab165klnsnk3dpvl"},
      {"ns1.example.", "2t7b4g4vsa5smi47k61mv5bv1a22bojr"},
      {"w.example.", "k8udemvp1j2f7eg6jebps17vp3n8i58h"},
      {"*.w.example.", "r53bq7cc2uvmubfu5ocmm6pers9tk9en"},
      {"x.w.example.", "b4um86eghhds6nea196smvmlo4ors995"},
      {"y.w.example.", "ji6neoaepv8b5o6k4ev33abha8ht9fgc"},
      {"c.x.w.example.", "0va5bpr2ou0vk0lbqeeljri88laipsfh"},
      {"*.x.w.example.", "92pqneegtaue7pjatc3l3qnk738c6v5m"},
      {"c.example.", "4g6p9u5gvfshp30pqecj98b3maqbn1ck"},
      // Hashed in canonical form: letter case and the final dot do not count.
      {"X.W.Example", "b4um86eghhds6nea196smvmlo4ors995"},
  };
  const std::vector<uint8_t> salt = Hex("aabbccdd");
  for (const Case& c : cases) {
    EXPECT_EQ(Nsec3Hash(c.name, salt, 12), c.hash) << c.name;
  }
}

TEST(Nsec3HashTest, BoundsAndBadNames) {
  const std::vector<uint8_t> salt = Hex("aabbccdd");
  // More work than RFC 9276 allows is refused, not done.
  EXPECT_EQ(Nsec3Hash("example.", salt, kMaxNsec3Iterations + 1), "");
  EXPECT_EQ(Nsec3Hash("example.", salt, 500), "");
  EXPECT_EQ(Nsec3Hash("a..example.", salt, 1), "");
  // Parameters change the hash; the longest salt is hashed like any other.
  std::string at_limit = Nsec3Hash("example.", salt, kMaxNsec3Iterations);
  EXPECT_EQ(at_limit.size(), 32u);
  EXPECT_NE(at_limit, Nsec3Hash("example.", salt, 12));
  std::vector<uint8_t> long_salt(255, 0xab);
  std::string long_salted = Nsec3Hash("example.", long_salt, 12);
  EXPECT_EQ(long_salted.size(), 32u);
  EXPECT_NE(long_salted, Nsec3Hash("example.", salt, 12));
}

TEST(Nsec3HashTest, ParseNsec3) {
  dns::Record rr = testing::Nsec3Record(
      "0p9mhaveqvm6t7vbl5lop2u3t2rp3tom.example.",
      "1 1 12 aabbccdd 2t7b4g4vsa5smi47k61mv5bv1a22bojr MX DNSKEY NS SOA "
      "NSEC3PARAM RRSIG");
  std::optional<Nsec3Rdata> parsed = ParseNsec3(rr.rdata);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hash_algorithm, kNsec3Sha1);
  EXPECT_TRUE(parsed->opt_out());
  EXPECT_EQ(parsed->iterations, 12);
  EXPECT_EQ(parsed->salt, Hex("aabbccdd"));
  EXPECT_EQ(parsed->next_hashed,
            testing::Base32Hex("2t7b4g4vsa5smi47k61mv5bv1a22bojr"));
  EXPECT_EQ(parsed->types, TypeBitmap("MX DNSKEY NS SOA NSEC3PARAM RRSIG"));

  std::optional<Nsec3Rdata> no_salt = ParseNsec3(Hex("01 00 0000 00 01 ff"));
  ASSERT_TRUE(no_salt);
  EXPECT_FALSE(no_salt->opt_out());
  EXPECT_TRUE(no_salt->salt.empty());
  EXPECT_TRUE(no_salt->types.empty());
}

TEST(Nsec3HashTest, MalformedRdata) {
  const char* cases[] = {
      "",                                       // nothing
      "01 01 000c",                             // no salt length
      "01 01 000c 04 aabbcc",                   // salt cut short
      "01 01 000c 00 00",                       // empty next hashed owner
      "01 01 000c 00 14 00",                    // next hashed owner cut short
      "01 01 000c 00 01 ff 00",                 // bitmap window without length
      "01 01 000c 00 01 ff 00 00",              // bitmap window of no octets
      "01 01 000c 00 01 ff 00 02 40",           // bitmap window cut short
      "01 01 000c 00 01 ff 01 01 40 00 01 40",  // windows out of order
  };
  for (const char* hex : cases) {
    EXPECT_FALSE(ParseNsec3(Hex(hex))) << hex;
  }
  std::vector<uint8_t> window_too_long = Hex("01 01 000c 00 01 ff 00 21");
  window_too_long.resize(window_too_long.size() + 33, 0x40);
  EXPECT_FALSE(ParseNsec3(window_too_long));
}

TEST(Nsec3HashTest, ParseNsec) {
  dns::Record rr =
      testing::NsecRecord("a.example.", "B.Example.", "A MX RRSIG NSEC CAA");
  std::optional<NsecRdata> parsed = ParseNsec(rr.rdata);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->next, "B.Example.");
  EXPECT_EQ(parsed->types, TypeBitmap("A MX RRSIG NSEC CAA"));

  const char* malformed[] = {
      "",                            // no name
      "01 61",                       // name without its end
      "c0 00",                       // a compression pointer
      "01 61 00 00",                 // bitmap window without length
      "01 61 00 00 01 40 00 01 40",  // window 0 twice
  };
  for (const char* hex : malformed) {
    EXPECT_FALSE(ParseNsec(Hex(hex))) << hex;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
