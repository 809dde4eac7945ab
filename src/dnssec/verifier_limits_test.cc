// The Verifier's bounds against hostile keys: many keys with one key tag,
// many signatures that do not verify, and the memory of checks.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dns/message.h"
#include "dnssec/canonical.h"
#include "dnssec/records.h"
#include "dnssec/verifier.h"
#include "testing/dnssec_records.h"
#include "testing/signed_zones.h"

namespace zorvik::dnssec {
namespace {

using testing::SignedZone;
using Records = std::vector<dns::Record>;

// Pins the exact point at which a Verifier gives up on hostile input. A test builds a SignedZone,
// puts a chosen number of failing keys or signatures ahead of the good one, asks for a verdict and
// compares the reason's text and the verifier's counters. The counters and the memory last as long
// as the Verifier, so a test or table case makes its own. The expected texts spell the limits out
// in digits and the expected counts use the constants, so changing a limit means changing the
// texts too.
const char kZone[] = "trap.example.";

std::string Text(const std::optional<Reason>& reason) {
  return reason ? std::to_string(static_cast<int>(reason->code)) + " " +
                      reason->text
                : "secure";
}

// KeysTriedPerSignature asserts what the other tests rely on: `n` keys come back, and they carry
// the key tag of `key`.
Records Colliding(const dns::Record& key, std::size_t n) {
  return testing::CollidingKeys(key, n);
}

// `rrset`'s RRSIG by `zone` with its signature spoilt, the `n`th of such.
dns::Record Spoilt(const SignedZone& zone, const Records& rrset,
                   std::size_t n) {
  // `n` counts from zero, so n + 1 are asked for and the last one taken; n = 0 asks for one, which
  // keeps back() off an empty vector.
  return testing::Spoilt(zone.Sign(rrset), n + 1).back();
}

const Records kA = {
    dns::MakeAddressRecord("www.trap.example.", 3600, "198.51.100.7")};

// The zone's own key stands behind `before` junk keys of the same tag. With 3 ahead it is the
// fourth key tried and verifies; with 4 ahead the limit of 4 is spent before its turn. Eight ahead
// cost no more than four.
TEST(VerifierLimitsTest, KeysTriedPerSignature) {
  const SignedZone zone(kZone, testing::kRfc8080First);
  const std::string tag = std::to_string(zone.key_tag());
  const Records junk = Colliding(zone.dnskey(), 8);
  ASSERT_EQ(junk.size(), 8U);
  for (const dns::Record& k : junk) ASSERT_EQ(KeyTag(k.rdata), zone.key_tag());
  struct Case {
    std::size_t before;  // colliding keys ahead of the zone's own
    std::string want;
    uint64_t checks;
  };
  const Case cases[] = {
      {0, "secure", 1},
      {Verifier::kKeysPerSignature - 1, "secure", Verifier::kKeysPerSignature},
      {Verifier::kKeysPerSignature,
       "6 verification limit reached: signature by key " + tag +
           " tried with 4 of the 5 DNSKEYs with its tag, none verifies",
       Verifier::kKeysPerSignature},
      {8,
       "6 verification limit reached: signature by key " + tag +
           " tried with 4 of the 9 DNSKEYs with its tag, none verifies",
       Verifier::kKeysPerSignature},
  };
  for (const Case& c : cases) {
    Records keys(junk.begin(),
                 junk.begin() + static_cast<std::ptrdiff_t>(c.before));
    // The good key goes last because keys are tried in the order given; placed first it would
    // verify on check one in every case.
    keys.push_back(zone.dnskey());
    Verifier verifier(testing::kSignedNow);
    const Outcome out =
        verifier.VerifyRrset(kA, Records{zone.Sign(kA)}, kZone, keys);
    EXPECT_EQ(Text(out.reason), c.want) << c.before;
    EXPECT_EQ(verifier.signature_checks(), c.checks) << c.before;
  }
}

// With a single key each RRSIG costs one check. Seven spoilt ones and the good one make exactly 8,
// which is still secure; with 8 or 34 spoilt ones the good one is never reached and the count
// stays at 8.
TEST(VerifierLimitsTest, ChecksPerRrset) {
  const SignedZone zone(kZone, testing::kRfc8080First);
  const Records keys = {zone.dnskey()};
  struct Case {
    std::size_t spoilt;  // signatures that fail ahead of the good one
    std::string want;
    uint64_t checks;
  };
  const Case cases[] = {
      {Verifier::kChecksPerRrset - 1, "secure", Verifier::kChecksPerRrset},
      {Verifier::kChecksPerRrset,
       "6 verification limit reached: 8 signature checks for A, none verifies",
       Verifier::kChecksPerRrset},
      {34,
       "6 verification limit reached: 8 signature checks for A, none verifies",
       Verifier::kChecksPerRrset},
  };
  for (const Case& c : cases) {
    Records sigs;
    for (std::size_t i = 0; i < c.spoilt; ++i)
      sigs.push_back(Spoilt(zone, kA, i));
    sigs.push_back(zone.Sign(kA));
    Verifier verifier(testing::kSignedNow);
    const Outcome out = verifier.VerifyRrset(kA, sigs, kZone, keys);
    EXPECT_EQ(Text(out.reason), c.want) << c.spoilt;
    EXPECT_EQ(verifier.signature_checks(), c.checks) << c.spoilt;
  }
}

TEST(VerifierLimitsTest, ChecksPerReply) {
  const SignedZone zone(kZone, testing::kRfc8080First);
  const Records keys = {zone.dnskey()};
  Records spoilt;
  for (std::size_t i = 0; i < Verifier::kChecksPerRrset; ++i)
    spoilt.push_back(Spoilt(zone, kA, i));
  const Records good = {zone.Sign(kA)};
  Verifier verifier(testing::kSignedNow);
  verifier.StartReply();
  // 32 / 8 gives four rounds, each spending a full RRset's allowance. The rounds repeat the same
  // eight signatures, so this also shows that a check answered from memory counts against the
  // reply.
  for (std::size_t i = 0;
       i < Verifier::kChecksPerReply / Verifier::kChecksPerRrset; ++i) {
    EXPECT_EQ(verifier.VerifyRrset(kA, spoilt, kZone, keys).security,
              Security::kBogus);
  }
  // The reply's checks are spent: even a good signature is not tried.
  EXPECT_EQ(Text(verifier.VerifyRrset(kA, good, kZone, keys).reason),
            "6 verification limit reached: 32 signature checks in one reply");
  // The refused verdict just above added nothing to the count.
  EXPECT_EQ(verifier.signature_checks(), Verifier::kChecksPerReply);
  // Only the reply's count starts again; signature_checks() keeps running.
  verifier.StartReply();
  EXPECT_EQ(Text(verifier.VerifyRrset(kA, good, kZone, keys).reason), "secure");
}

TEST(VerifierLimitsTest, KeySetChecksAreOneReplys) {
  // A DS for each of many colliding keys, and the set signed by none of
  // them: each matched key costs a check until the reply's are spent.
  const SignedZone zone(kZone, testing::kRfc8080First);
  Records keys = Colliding(zone.dnskey(), 40);
  Records ds;
  for (const dns::Record& key : keys) {
    // The digest type given here has to be the one zone.Ds() carries, because that record's header
    // is kept below.
    std::optional<std::vector<uint8_t>> digest = DsDigest(2, kZone, key);
    ASSERT_TRUE(digest);
    dns::Record rr = zone.Ds();
    // The first 4 octets of DS RDATA are key tag, algorithm and digest type. They fit each
    // colliding key, so only the digest is replaced.
    rr.rdata.resize(4);
    rr.rdata.insert(rr.rdata.end(), digest->begin(), digest->end());
    ds.push_back(rr);
  }
  Records sigs;
  // 40 signatures by a tag that 40 keys share allow 1600 pairings, far above the 32 checks at
  // which the verdict must stop.
  for (std::size_t i = 0; i < 40; ++i) sigs.push_back(Spoilt(zone, keys, i));
  Verifier verifier(testing::kSignedNow);
  verifier.StartReply();
  const KeysOutcome out = verifier.VerifyKeys(keys, sigs, kZone, ds);
  EXPECT_EQ(out.security, Security::kBogus);
  EXPECT_EQ(Text(out.reason),
            "6 verification limit reached: 32 signature checks in one reply");
  EXPECT_EQ(verifier.signature_checks(), Verifier::kChecksPerReply);
}

TEST(VerifierLimitsTest, DsDigestsOncePerKey) {
  const SignedZone zone(kZone, testing::kRfc8080First);
  const Records keys = {zone.dnskey()};
  const Records sigs = {zone.Sign(keys)};
  const Records ds = {zone.Ds()};
  Verifier verifier(testing::kSignedNow);
  // The zone name is in another case than the DS and DNSKEY owners, so the match must ignore case.
  // Five rounds leave one digest computed.
  for (int server = 0; server < 5; ++server) {
    EXPECT_EQ(verifier.VerifyKeys(keys, sigs, "TRAP.example.", ds).security,
              Security::kSecure);
  }
  EXPECT_EQ(verifier.ds_digests(), 1U);
  // Another key is digested on its own.
  const SignedZone other(kZone, testing::kRfc8080Second);
  const Records other_keys = {other.dnskey()};
  EXPECT_EQ(verifier
                .VerifyKeys(other_keys, Records{other.Sign(other_keys)}, kZone,
                            Records{other.Ds()})
                .security,
            Security::kSecure);
  EXPECT_EQ(verifier.ds_digests(), 2U);
}

TEST(VerifierLimitsTest, MemoryOfChecksIsBounded) {
  const SignedZone zone(kZone, testing::kRfc8080First);
  const Records keys = {zone.dnskey()};
  const Records good = {zone.Sign(kA)};
  Verifier verifier(testing::kSignedNow);
  verifier.VerifyRrset(kA, good, kZone, keys);
  verifier.VerifyRrset(kA, good, kZone, keys);
  // The second, identical call was answered from memory.
  EXPECT_EQ(verifier.crypto_verifications(), 1U);
  // As many other checks as memory holds: the first is forgotten.
  for (std::size_t i = 0; i < Verifier::kRemembered; ++i) {
    // Without a new reply each round, the limit of 32 would refuse the later checks and memory
    // would never fill.
    verifier.StartReply();
    const Records a = {dns::MakeAddressRecord(
        "www.trap.example.", 3600,
        "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256))};
    verifier.VerifyRrset(a, Records{Spoilt(zone, a, 0)}, kZone, keys);
  }
  EXPECT_EQ(verifier.crypto_verifications(), 1U + Verifier::kRemembered);
  verifier.StartReply();
  EXPECT_EQ(verifier.VerifyRrset(kA, good, kZone, keys).security,
            Security::kSecure);
  // One run more than before: the good signature, remembered at the start, had to be verified
  // again.
  EXPECT_EQ(verifier.crypto_verifications(), 2U + Verifier::kRemembered);
}

}  // namespace
}  // namespace zorvik::dnssec
