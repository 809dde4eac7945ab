#include "dnssec/verifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dnssec/canonical.h"
#include "dnssec/records.h"
#include "testing/dnssec_records.h"

namespace zorvik::dnssec {
namespace {

using testing::Base64;
using testing::DnskeyRecord;
using testing::DsRecord;
using testing::MxRecord;
using testing::RrsigFields;
using testing::RrsigRecord;
using Records = std::vector<dns::Record>;

// The two Ed25519 keys of RFC 8080 section 6.1, the first the zone's KSK
// (its published DS is 3613 15 2 3aa5...), the second its ZSK.
const char kKskSeed[] = "ODIyNjAzODQ2MjgwODAxMjI2NDUxOTAyMDQxNDIyNjI=";
const char kKskPublic[] = "l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=";
const char kZskSeed[] = "DSSF3o0s0f+ElWzj9E/Osxw8hLpk55chkmx0LYN5WiY=";
const char kZskPublic[] = "zPnZ/QwEe7S8C5SPz2OfS5RR40ATk2/rYnE9xHIEijs=";
const char kKskDs[] =
    "3aa5ab37efce57f737fc1627013fee07bdf241bd10f3b1964ab55c78e79a304b";

constexpr uint32_t kInception = 1767225600;   // 2026-01-01 00:00:00
constexpr uint32_t kExpiration = 1798761600;  // 2027-01-01 00:00:00
constexpr uint32_t kNow = 1781000000;

const dns::Record kKsk = DnskeyRecord("example.com.", 257, 15, kKskPublic);
const dns::Record kZsk = DnskeyRecord("example.com.", 256, 15, kZskPublic);

// An RRSIG over `rrset` with `fields` (signer example.com., algorithm 15,
// the owner's labels, the validity above unless given), signed with `seed`.
dns::Record Sign(RrsigFields fields, const std::vector<dns::Record>& rrset,
                 const char* seed) {
  const dns::Record& first = rrset.front();
  if (fields.owner.empty()) fields.owner = first.name;
  if (fields.type_covered == 0) fields.type_covered = first.type;
  if (fields.algorithm == 0) fields.algorithm = 15;
  if (fields.labels == 0)
    fields.labels = static_cast<uint8_t>(RrsigLabelCount(first.name).value());
  if (fields.expiration == 0) fields.expiration = kExpiration;
  if (fields.inception == 0) fields.inception = kInception;
  if (fields.signer.empty()) fields.signer = "example.com.";
  dns::Record rr = RrsigRecord(fields);
  std::vector<uint8_t> data = SignedData(ParseRrsig(rr).value(), rrset).value();
  std::vector<uint8_t> signature = testing::Ed25519Sign(Base64(seed), data);
  rr.rdata.insert(rr.rdata.end(), signature.begin(), signature.end());
  return rr;
}

RrsigFields ByKey(const dns::Record& key) {
  RrsigFields f;
  f.key_tag = KeyTag(key.rdata);
  return f;
}

const std::vector<dns::Record> kMx = {
    MxRecord("example.com.", 10, "mail.example.com."),
    MxRecord("example.com.", 20, "backup.example.com.")};

std::string Text(const std::optional<Reason>& reason) {
  return reason ? std::to_string(static_cast<int>(reason->code)) + " " +
                      reason->text
                : "secure";
}

TEST(VerifierTest, RrsetVerdicts) {
  const uint16_t zsk = KeyTag(kZsk.rdata);
  const std::string tag = std::to_string(zsk);
  dns::Record no_zone_bit = DnskeyRecord("example.com.", 0, 15, kZskPublic);
  dns::Record revoked = DnskeyRecord("example.com.", 0x0180, 15, kZskPublic);
  RrsigFields unsupported = ByKey(kZsk);
  unsupported.algorithm = 12;
  RrsigFields other_signer = ByKey(kZsk);
  other_signer.signer = "example.org.";
  std::vector<dns::Record> other_mx = {
      MxRecord("example.com.", 30, "mail.example.com.")};
  dns::Record a = dns::MakeAddressRecord("example.com.", 3600, "192.0.2.1");
  // Validity past 2106, where the 32-bit fields wrap: 2100 to 2107, and
  // 2107 to 2110.
  constexpr int64_t k2100 = 4102444800, k2107 = 4323283200, k2108 = 4354819200,
                    k2110 = 4417977600;
  RrsigFields until_2107 = ByKey(kZsk);
  until_2107.inception = static_cast<uint32_t>(k2100);
  until_2107.expiration = static_cast<uint32_t>(k2107);
  RrsigFields from_2107 = ByKey(kZsk);
  from_2107.inception = static_cast<uint32_t>(k2107);
  from_2107.expiration = static_cast<uint32_t>(k2110);

  struct Case {
    const char* name;
    std::vector<dns::Record> rrsigs;
    std::vector<dns::Record> keys;
    int64_t now;
    std::string zone;
    std::string want;  // "secure" or "<EDE code> <text>"
  };
  const std::vector<Case> cases = {
      {"good",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kKsk, kZsk},
       kNow,
       "example.com.",
       "secure"},
      {"zone in other case",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kNow,
       "EXAMPLE.Com",
       "secure"},
      {"first second of validity",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kInception,
       "example.com.",
       "secure"},
      {"last second of validity",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kExpiration,
       "example.com.",
       "secure"},
      {"expired",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kExpiration + 1,
       "example.com.",
       "7 signature expired 2027-01-01 00:00:00"},
      {"not yet valid",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kInception - 1,
       "example.com.",
       "8 signature not yet valid 2026-01-01 00:00:00"},
      {"valid across the wrap of 2106",
       {Sign(until_2107, kMx, kZskSeed)},
       {kZsk},
       k2107 - 1,
       "example.com.",
       "secure"},
      {"expired after the wrap of 2106",
       {Sign(until_2107, kMx, kZskSeed)},
       {kZsk},
       k2108,
       "example.com.",
       "7 signature expired 2107-01-01 00:00:00"},
      {"not yet valid, from after the wrap of 2106",
       {Sign(from_2107, kMx, kZskSeed)},
       {kZsk},
       k2100,
       "example.com.",
       "8 signature not yet valid 2107-01-01 00:00:00"},
      {"no key with the tag",
       {Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kKsk},
       kNow,
       "example.com.",
       "9 no DNSKEY with key tag " + tag},
      {"no zone key bit",
       {Sign(ByKey(no_zone_bit), kMx, kZskSeed)},
       {no_zone_bit},
       kNow,
       "example.com.",
       "11 DNSKEY " + std::to_string(KeyTag(no_zone_bit.rdata)) +
           " has no zone key bit"},
      {"revoked key",
       {Sign(ByKey(revoked), kMx, kZskSeed)},
       {revoked},
       kNow,
       "example.com.",
       "6 DNSKEY " + std::to_string(KeyTag(revoked.rdata)) + " is revoked"},
      {"signature of other data",
       {Sign(ByKey(kZsk), other_mx, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "6 signature by key " + tag + " does not verify"},
      {"signed by the other key",
       {Sign(ByKey(kZsk), kMx, kKskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "6 signature by key " + tag + " does not verify"},
      {"no RRSIG", {}, {kZsk}, kNow, "example.com.", "10 no RRSIG covering MX"},
      {"rrsig of another type",
       {Sign(ByKey(kZsk), {a}, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "10 no RRSIG covering MX"},
      {"only an unsupported algorithm",
       {Sign(unsupported, kMx, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "1 unsupported algorithm ECC-GOST"},
      {"signer is not the zone",
       {Sign(other_signer, kMx, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "6 signer example.org. is not the zone example.com."},
      // Of several failures the one that got furthest is reported.
      {"expired and bad",
       {Sign(ByKey(kZsk), kMx, kZskSeed),
        Sign(ByKey(kZsk), other_mx, kZskSeed)},
       {kZsk},
       kExpiration + 1,
       "example.com.",
       "7 signature expired 2027-01-01 00:00:00"},
      {"missing key and bad signature",
       {Sign(ByKey(kKsk), kMx, kKskSeed),
        Sign(ByKey(kZsk), other_mx, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "6 signature by key " + tag + " does not verify"},
      {"one good of several",
       {Sign(unsupported, kMx, kZskSeed), Sign(ByKey(kKsk), kMx, kKskSeed),
        Sign(ByKey(kZsk), kMx, kZskSeed)},
       {kZsk},
       kNow,
       "example.com.",
       "secure"},
  };
  for (const Case& c : cases) {
    Verifier verifier(c.now);
    Outcome got = verifier.VerifyRrset(kMx, c.rrsigs, c.zone, c.keys);
    EXPECT_EQ(Text(got.reason), c.want) << c.name;
    EXPECT_EQ(got.security == Security::kSecure, c.want == "secure") << c.name;
  }
}

TEST(VerifierTest, ExpiredIsBogusUnsupportedIsInsecure) {
  Verifier verifier(kExpiration + 1);
  EXPECT_EQ(verifier
                .VerifyRrset(kMx, Records{Sign(ByKey(kZsk), kMx, kZskSeed)},
                             "example.com.", Records{kZsk})
                .security,
            Security::kBogus);
  RrsigFields unsupported = ByKey(kZsk);
  unsupported.algorithm = 1;
  Outcome got =
      verifier.VerifyRrset(kMx, Records{Sign(unsupported, kMx, kZskSeed)},
                           "example.com.", Records{kZsk});
  EXPECT_EQ(got.security, Security::kInsecure);
  EXPECT_EQ(got.algorithm, 1);
}

// Validity windows compare in serial number arithmetic: one that spans
// the wrap of the 32-bit counter holds on both sides of it.
TEST(VerifierTest, ValidityAcrossTheWrap) {
  RrsigFields f = ByKey(kZsk);
  f.inception = 0xFFFFFF00;
  f.expiration = 0x00000100;
  dns::Record sig = Sign(f, kMx, kZskSeed);
  for (uint32_t now : {0xFFFFFF00U, 0xFFFFFFFFU, 0U, 0x100U}) {
    EXPECT_EQ(Verifier(now)
                  .VerifyRrset(kMx, Records{sig}, "example.com.", Records{kZsk})
                  .security,
              Security::kSecure)
        << now;
  }
  for (uint32_t now : {0xFFFFFEFFU, 0x101U}) {
    EXPECT_NE(Verifier(now)
                  .VerifyRrset(kMx, Records{sig}, "example.com.", Records{kZsk})
                  .security,
              Security::kSecure)
        << now;
  }
}

// A wildcard expansion's RRSIG has fewer labels than the owner and was
// made over the "*." owner.
TEST(VerifierTest, WildcardExpansion) {
  std::vector<dns::Record> wild = {
      dns::MakeAddressRecord("*.example.com.", 3600, "192.0.2.7")};
  std::vector<dns::Record> expanded = {
      dns::MakeAddressRecord("a.b.Example.com.", 3600, "192.0.2.7")};
  dns::Record sig = Sign(ByKey(kZsk), wild, kZskSeed);
  sig.name = "a.b.Example.com.";
  Verifier verifier(kNow);
  EXPECT_EQ(
      verifier
          .VerifyRrset(expanded, Records{sig}, "example.com.", Records{kZsk})
          .security,
      Security::kSecure);
  // The same signature does not hold for another name's data.
  std::vector<dns::Record> elsewhere = {
      dns::MakeAddressRecord("a.b.example.net.", 3600, "192.0.2.7")};
  sig.name = elsewhere[0].name;
  EXPECT_EQ(
      verifier
          .VerifyRrset(elsewhere, Records{sig}, "example.com.", Records{kZsk})
          .reason->code,
      Ede::kDnssecBogus);
}

TEST(VerifierTest, RepeatedChecksRunTheCryptographyOnce) {
  Verifier verifier(kNow);
  dns::Record good = Sign(ByKey(kZsk), kMx, kZskSeed);
  std::vector<dns::Record> other_mx = {
      MxRecord("example.com.", 30, "mail.example.com.")};
  dns::Record bad = Sign(ByKey(kZsk), other_mx, kZskSeed);
  // The same set in another order and case is the same signed data.
  std::vector<dns::Record> reordered = {
      MxRecord("EXAMPLE.com.", 20, "BACKUP.example.com."),
      MxRecord("EXAMPLE.com.", 10, "mail.example.com.")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        verifier.VerifyRrset(kMx, Records{good}, "example.com.", Records{kZsk})
            .security,
        Security::kSecure);
    EXPECT_EQ(verifier
                  .VerifyRrset(reordered, Records{good}, "example.com.",
                               Records{kZsk})
                  .security,
              Security::kSecure);
    EXPECT_EQ(
        verifier.VerifyRrset(kMx, Records{bad}, "example.com.", Records{kZsk})
            .security,
        Security::kBogus);
  }
  EXPECT_EQ(verifier.crypto_verifications(), 2U);
  EXPECT_EQ(verifier.signature_checks(), 9U);
  // Another Verifier remembers nothing.
  Verifier fresh(kNow);
  fresh.VerifyRrset(kMx, Records{good}, "example.com.", Records{kZsk});
  EXPECT_EQ(fresh.crypto_verifications(), 1U);
}

struct KeysCase {
  const char* name;
  std::vector<dns::Record> keys;
  std::vector<dns::Record> rrsigs;
  std::vector<dns::Record> ds;
  uint32_t now;
  std::string want;
};

TEST(VerifierTest, KeysByDs) {
  const std::vector<dns::Record> keys = {kKsk, kZsk};
  const dns::Record by_ksk = Sign(ByKey(kKsk), keys, kKskSeed);
  const dns::Record by_zsk = Sign(ByKey(kZsk), keys, kZskSeed);
  const dns::Record ds = DsRecord("example.com.", 3613, 15, 2, kKskDs);
  const dns::Record gost = DsRecord("example.com.", 3613, 15, 3, kKskDs);
  const dns::Record alg12 = DsRecord("example.com.", 3613, 12, 2, kKskDs);
  const dns::Record stranger = DsRecord("example.com.", 12345, 15, 2, kKskDs);
  const std::vector<KeysCase> cases = {
      {"good", keys, {by_zsk, by_ksk}, {stranger, ds}, kNow, "secure"},
      {"only an unsupported digest",
       keys,
       {by_ksk},
       {gost, alg12},
       kNow,
       "2 unsupported DS digest type 3"},
      {"only an unsupported algorithm",
       keys,
       {by_ksk},
       {alg12},
       kNow,
       "1 unsupported algorithm ECC-GOST"},
      {"no key matches the ds",
       keys,
       {by_ksk},
       {stranger},
       kNow,
       "6 no DNSKEY matches DS 12345/15/2"},
      {"no keys", {}, {}, {ds}, kNow, "9 no DNSKEY records"},
      {"not signed by the ds's key",
       keys,
       {by_zsk},
       {ds},
       kNow,
       "10 no RRSIG by key 3613 covering DNSKEY"},
      {"expired",
       keys,
       {by_ksk},
       {ds},
       kExpiration + 1,
       "7 signature expired 2027-01-01 00:00:00"},
      {"a key added after signing",
       {kKsk, kZsk, kKsk},
       {by_ksk},
       {ds},
       kNow,
       "secure"},
      {"a key removed after signing",
       {kKsk},
       {by_ksk},
       {ds},
       kNow,
       "6 signature by key 3613 does not verify"},
  };
  for (const KeysCase& c : cases) {
    Verifier verifier(c.now);
    KeysOutcome got =
        verifier.VerifyKeys(c.keys, c.rrsigs, "example.com.", c.ds);
    EXPECT_EQ(Text(got.reason), c.want) << c.name;
    EXPECT_EQ(got.security == Security::kSecure, c.want == "secure") << c.name;
  }
  Verifier verifier(kNow);
  KeysOutcome got =
      verifier.VerifyKeys(keys, Records{by_ksk}, "example.com.", Records{ds});
  EXPECT_EQ(got.ds, (DsId{3613, 15, 2}));
  EXPECT_EQ(got.key_tag, 3613);
  EXPECT_EQ(got.algorithm, 15);
  EXPECT_EQ(
      verifier.VerifyKeys(keys, Records{by_ksk}, "example.com.", Records{})
          .security,
      Security::kIndeterminate);
  EXPECT_EQ(
      verifier.VerifyKeys(keys, Records{by_ksk}, "example.com.", Records{gost})
          .security,
      Security::kInsecure);
}

TEST(VerifierTest, KeysByAnchorKeys) {
  const std::vector<dns::Record> keys = {kKsk, kZsk};
  const dns::Record by_ksk = Sign(ByKey(kKsk), keys, kKskSeed);
  dns::Record other = DnskeyRecord("example.com.", 257, 15, kZskPublic);
  dns::Record gost = DnskeyRecord("example.com.", 257, 12, kZskPublic);
  const std::vector<KeysCase> cases = {
      {"good", keys, {by_ksk}, {kKsk}, kNow, "secure"},
      {"anchor not in the set",
       keys,
       {by_ksk},
       {other},
       kNow,
       "6 no DNSKEY matches trust anchor key " +
           std::to_string(KeyTag(other.rdata))},
      {"anchor key did not sign",
       keys,
       {Sign(ByKey(kZsk), keys, kZskSeed)},
       {kKsk},
       kNow,
       "10 no RRSIG by key 3613 covering DNSKEY"},
      {"unsupported anchor",
       keys,
       {by_ksk},
       {gost},
       kNow,
       "1 unsupported algorithm ECC-GOST"},
  };
  for (const KeysCase& c : cases) {
    Verifier verifier(c.now);
    KeysOutcome got = verifier.VerifyKeysWithAnchorKeys(c.keys, c.rrsigs,
                                                        "example.com.", c.ds);
    EXPECT_EQ(Text(got.reason), c.want) << c.name;
    EXPECT_EQ(got.security == Security::kSecure, c.want == "secure") << c.name;
    EXPECT_EQ(got.ds, std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
