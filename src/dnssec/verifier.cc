#include "dnssec/verifier.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/serial.h"
#include "dns/types.h"
#include "dnssec/algorithms.h"
#include "dnssec/canonical.h"
#include "dnssec/crypto.h"
#include "dnssec/records.h"
#include "dnssec/time.h"

namespace zorvik::dnssec {
namespace {

// How far one RRSIG got on its way to verifying: a failure at a later
// stage tells more about what is wrong than one at an earlier stage.
enum class Stage {
  kMismatch,    // not usable for this set: signer, labels, data
  kTime,        // outside its validity
  kNoKey,       // no key with its tag and algorithm
  kNotZoneKey,  // only keys that may not sign zone data
  kSignature,   // the signature does not verify
};

struct Attempt {
  Stage stage = Stage::kMismatch;
  Outcome outcome;
  bool limited = false;  // a limit on checks stopped it
};

Outcome Verdict(Security security, Ede code, std::string text) {
  Outcome out;
  out.security = security;
  out.reason = Reason{code, std::move(text)};
  return out;
}

KeysOutcome KeysVerdict(Security security, Ede code, std::string text) {
  KeysOutcome out;
  out.security = security;
  out.reason = Reason{code, std::move(text)};
  return out;
}

constexpr char kLimitText[] = "verification limit reached: ";

std::string ReplySpentText() {
  return std::to_string(Verifier::kChecksPerReply) +
         " signature checks in one reply";
}

Attempt Failed(Stage stage, const Rrsig& sig, Ede code, std::string text) {
  Attempt out{stage, Verdict(Security::kBogus, code, std::move(text))};
  out.outcome.key_tag = sig.key_tag;
  out.outcome.algorithm = sig.algorithm;
  return out;
}

// The zone's DNSKEY records that may have made `sig`: its owner, protocol
// 3, the RRSIG's algorithm and key tag; the first kKeysPerSignature of
// them, and in `*count` how many there are.
std::vector<const dns::Record*> KeysFor(const Rrsig& sig,
                                        std::span<const dns::Record> keys,
                                        std::string_view zone,
                                        std::size_t* count) {
  std::vector<const dns::Record*> found;
  *count = 0;
  for (const dns::Record& rr : keys) {
    // The cheap tests first: a set may hold many keys.
    if (rr.type != dns::kTypeDNSKEY || rr.rdata.size() < 4 ||
        rr.rdata[2] != kDnskeyProtocol || rr.rdata[3] != sig.algorithm ||
        KeyTag(rr.rdata) != sig.key_tag || !dns::NameEqual(rr.name, zone))
      continue;
    if (++*count <= Verifier::kKeysPerSignature) found.push_back(&rr);
  }
  return found;
}

std::string DsText(const DsId& ds) {
  return std::to_string(ds.key_tag) + "/" + std::to_string(ds.algorithm) + "/" +
         std::to_string(ds.digest_type);
}

// The supported DS records of `records`; when there are none, `*unusable`
// is the verdict that says why (indeterminate for no DS at all).
std::vector<Ds> UsableDs(std::span<const dns::Record> records,
                         KeysOutcome* unusable) {
  std::vector<Ds> usable;
  for (const dns::Record& rr : records) {
    std::optional<Ds> ds = ParseDs(rr);
    if (!ds) continue;
    if (!AlgorithmSupported(ds->algorithm)) {
      // An unsupported digest type tells more: keep it when seen.
      if (!unusable->reason)
        *unusable = KeysVerdict(
            Security::kInsecure, Ede::kUnsupportedDnskeyAlgorithm,
            "unsupported algorithm " + AlgorithmName(ds->algorithm));
    } else if (!DigestSupported(ds->digest_type)) {
      *unusable = KeysVerdict(
          Security::kInsecure, Ede::kUnsupportedDsDigestType,
          "unsupported DS digest type " + std::to_string(ds->digest_type));
    } else {
      usable.push_back(*std::move(ds));
    }
  }
  return usable;
}

KeysOutcome NoKeys() {
  return KeysVerdict(Security::kBogus, Ede::kDnskeyMissing,
                     "no DNSKEY records");
}

// A check the limits did not allow; VerifyRrset says which limit.
Attempt Limited(const Rrsig& sig) {
  Attempt out = Failed(Stage::kSignature, sig, Ede::kDnssecBogus, kLimitText);
  out.limited = true;
  return out;
}

// The signature's check by the first usable key of `candidates` (the keys
// with its tag and algorithm, `count` of them in the set);
// `verify(algorithm, key, data, signature)` runs the cryptography, or
// returns nullopt when no check may be made.
template <typename Verify>
Attempt CheckSignature(const Rrsig& sig, std::span<const dns::Record> rrset,
                       const std::vector<const dns::Record*>& candidates,
                       std::size_t count, const Verify& verify) {
  const std::string tag = std::to_string(sig.key_tag);
  if (candidates.empty())
    return Failed(Stage::kNoKey, sig, Ede::kDnskeyMissing,
                  "no DNSKEY with key tag " + tag);
  std::optional<std::vector<uint8_t>> data = SignedData(sig, rrset);
  if (!data)
    return Failed(Stage::kMismatch, sig, Ede::kDnssecBogus,
                  "no signed data for the rrset");
  bool zone_key = false;
  bool usable = false;
  for (const dns::Record* rr : candidates) {
    std::optional<Dnskey> key = ParseDnskey(*rr);
    if (!key || !IsZoneKey(*key)) continue;
    zone_key = true;
    if (IsRevoked(*key)) continue;
    usable = true;
    const std::optional<bool> ok =
        verify(sig.algorithm, key->public_key, *data, sig.signature);
    if (!ok) return Limited(sig);
    if (*ok)
      return {Stage::kSignature, Outcome{Security::kSecure, std::nullopt,
                                         sig.key_tag, sig.algorithm}};
  }
  if (!zone_key)
    return Failed(Stage::kNotZoneKey, sig, Ede::kNoZoneKeyBitSet,
                  "DNSKEY " + tag + " has no zone key bit");
  if (!usable)
    return Failed(Stage::kNotZoneKey, sig, Ede::kDnssecBogus,
                  "DNSKEY " + tag + " is revoked");
  // Not a stop: another RRSIG may still verify.
  if (count > candidates.size())
    return Failed(Stage::kSignature, sig, Ede::kDnssecBogus,
                  kLimitText + ("signature by key " + tag) + " tried with " +
                      std::to_string(candidates.size()) + " of the " +
                      std::to_string(count) +
                      " DNSKEYs with its tag, none verifies");
  return Failed(Stage::kSignature, sig, Ede::kDnssecBogus,
                "signature by key " + tag + " does not verify");
}

// One RRSIG's checks in the order of RFC 4035 section 5.3.1 at time `now`,
// then its key and its signature.
template <typename Verify>
Attempt Check(const Rrsig& sig, std::span<const dns::Record> rrset,
              std::string_view zone, std::span<const dns::Record> keys,
              int64_t now, const Verify& verify) {
  std::optional<int> owner_labels = RrsigLabelCount(rrset.front().name);
  if (!dns::NameEqual(sig.signer, zone))
    return Failed(Stage::kMismatch, sig, Ede::kDnssecBogus,
                  "signer " + sig.signer + " is not the zone " +
                      dns::CanonicalName(zone));
  if (!owner_labels || sig.labels > *owner_labels)
    return Failed(
        Stage::kMismatch, sig, Ede::kDnssecBogus,
        "RRSIG labels " + std::to_string(sig.labels) + " exceed the owner's");
  const auto serial_now = static_cast<uint32_t>(now);
  if (dns::SerialBefore(sig.expiration, serial_now))
    return Failed(
        Stage::kTime, sig, Ede::kSignatureExpired,
        "signature expired " + TimeText(SignatureInstant(sig.expiration, now)));
  if (dns::SerialBefore(serial_now, sig.inception))
    return Failed(Stage::kTime, sig, Ede::kSignatureNotYetValid,
                  "signature not yet valid " +
                      TimeText(SignatureInstant(sig.inception, now)));
  std::size_t count = 0;
  std::vector<const dns::Record*> candidates = KeysFor(sig, keys, zone, &count);
  return CheckSignature(sig, rrset, candidates, count, verify);
}

}  // namespace

Outcome Verifier::VerifyRrset(std::span<const dns::Record> rrset,
                              std::span<const dns::Record> rrsigs,
                              std::string_view zone,
                              std::span<const dns::Record> keys) {
  if (rrset.empty())
    return Verdict(Security::kBogus, Ede::kDnssecBogus, "no records");
  const dns::Record& first = rrset.front();
  const std::string type = dns::TypeText(first.type);
  std::size_t checks = 0;
  std::string spent;  // which limit stopped the checks
  auto verify = [&](uint8_t algorithm, std::span<const uint8_t> key,
                    std::span<const uint8_t> data,
                    std::span<const uint8_t> signature) -> std::optional<bool> {
    if (checks == kChecksPerRrset) {
      spent = std::to_string(kChecksPerRrset) + " signature checks for " +
              type + ", none verifies";
      return std::nullopt;
    }
    if (reply_checks_ == kChecksPerReply) {
      spent =
          std::to_string(kChecksPerReply) + " signature checks in one reply";
      return std::nullopt;
    }
    ++checks;
    ++reply_checks_;
    return CachedVerify(algorithm, key, data, signature);
  };
  std::optional<Attempt> best;
  std::optional<uint8_t> unsupported;
  for (const dns::Record& rr : rrsigs) {
    std::optional<Rrsig> sig = ParseRrsig(rr);
    if (!sig || sig->type_covered != first.type ||
        !dns::NameEqual(rr.name, first.name))
      continue;
    if (!AlgorithmSupported(sig->algorithm)) {
      unsupported = sig->algorithm;
      continue;
    }
    Attempt attempt = Check(*sig, rrset, zone, keys, now_, verify);
    if (attempt.outcome.security == Security::kSecure) return attempt.outcome;
    if (attempt.limited) {
      attempt.outcome.reason->text += spent;
      return attempt.outcome;
    }
    if (!best || attempt.stage > best->stage) best = std::move(attempt);
  }
  if (best) return best->outcome;
  if (unsupported) {
    Outcome out =
        Verdict(Security::kInsecure, Ede::kUnsupportedDnskeyAlgorithm,
                "unsupported algorithm " + AlgorithmName(*unsupported));
    out.algorithm = *unsupported;
    return out;
  }
  return Verdict(Security::kBogus, Ede::kRrsigsMissing,
                 "no RRSIG covering " + dns::TypeText(first.type));
}

KeysOutcome Verifier::VerifyKeysBy(std::span<const dns::Record> dnskeys,
                                   std::span<const dns::Record> rrsigs,
                                   std::string_view zone,
                                   const dns::Record& key) {
  const uint16_t tag = KeyTag(key.rdata);
  const uint8_t algorithm = key.rdata[3];
  // Only this key's signatures count: another key's would fail for want of
  // its key and hide why this one's did.
  std::vector<dns::Record> own;
  for (const dns::Record& rr : rrsigs) {
    std::optional<Rrsig> sig = ParseRrsig(rr);
    if (sig && sig->key_tag == tag && sig->algorithm == algorithm)
      own.push_back(rr);
  }
  KeysOutcome out{Security::kBogus, std::nullopt, std::nullopt, tag, algorithm};
  if (own.empty()) {
    out.reason =
        Reason{Ede::kRrsigsMissing,
               "no RRSIG by key " + std::to_string(tag) + " covering DNSKEY"};
    return out;
  }
  Outcome verdict =
      VerifyRrset(dnskeys, own, zone, std::span<const dns::Record>(&key, 1));
  out.security = verdict.security;
  out.reason = std::move(verdict.reason);
  return out;
}

std::optional<DsId> Verifier::Vouch::Id() const {
  if (!ds) return std::nullopt;
  return DsId{ds->key_tag, ds->algorithm, ds->digest_type};
}

std::string Verifier::Vouch::Text() const {
  if (ds) return DsText(*Id());
  return std::to_string(KeyTag(anchor->rdata));
}

bool Verifier::Vouches(const Vouch& vouch, std::string_view zone,
                       const dns::Record& key) {
  if (key.type != dns::kTypeDNSKEY || !dns::NameEqual(key.name, zone))
    return false;
  if (vouch.ds) return CachedDsMatches(*vouch.ds, zone, key);
  return key.rdata == vouch.anchor->rdata;
}

KeysOutcome Verifier::VerifyKeysFrom(std::span<const Vouch> vouches,
                                     std::span<const dns::Record> dnskeys,
                                     std::span<const dns::Record> rrsigs,
                                     std::string_view zone) {
  if (dnskeys.empty()) return NoKeys();
  StartReply();
  std::optional<KeysOutcome> failure;
  std::string unmatched;
  for (const Vouch& vouch : vouches) {
    bool matched = false;
    for (const dns::Record& key : dnskeys) {
      if (!Vouches(vouch, zone, key)) continue;
      matched = true;
      // Spent: the keys left are not checked.
      if (reply_checks_ == kChecksPerReply)
        return KeysVerdict(Security::kBogus, Ede::kDnssecBogus,
                           std::string(kLimitText) + ReplySpentText());
      KeysOutcome out = VerifyKeysBy(dnskeys, rrsigs, zone, key);
      if (vouch.ds)
        out.ds =
            DsId{vouch.ds->key_tag, vouch.ds->algorithm, vouch.ds->digest_type};
      if (out.security == Security::kSecure) return out;
      if (!failure) failure = std::move(out);
    }
    if (matched) continue;
    if (!unmatched.empty()) unmatched += ", ";
    unmatched += vouch.Text();
  }
  if (failure) return *failure;
  const bool by_ds = vouches.front().ds.has_value();
  return KeysVerdict(Security::kBogus, Ede::kDnssecBogus,
                     std::string("no DNSKEY matches ") +
                         (by_ds ? "DS " : "trust anchor key ") + unmatched);
}

KeysOutcome Verifier::VerifyKeys(std::span<const dns::Record> dnskeys,
                                 std::span<const dns::Record> rrsigs,
                                 std::string_view zone,
                                 std::span<const dns::Record> trusted_ds) {
  KeysOutcome unusable;
  std::vector<Vouch> vouches;
  for (Ds& ds : UsableDs(trusted_ds, &unusable))
    vouches.push_back(Vouch{std::move(ds), nullptr});
  if (vouches.empty()) return unusable;
  return VerifyKeysFrom(vouches, dnskeys, rrsigs, zone);
}

KeysOutcome Verifier::VerifyKeysWithAnchorKeys(
    std::span<const dns::Record> dnskeys, std::span<const dns::Record> rrsigs,
    std::string_view zone, std::span<const dns::Record> trusted_keys) {
  KeysOutcome unusable;
  std::vector<Vouch> vouches;
  for (const dns::Record& rr : trusted_keys) {
    std::optional<Dnskey> key = ParseDnskey(rr);
    if (!key) continue;
    if (AlgorithmSupported(key->algorithm)) {
      vouches.push_back(Vouch{std::nullopt, &rr});
    } else {
      unusable =
          KeysVerdict(Security::kInsecure, Ede::kUnsupportedDnskeyAlgorithm,
                      "unsupported algorithm " + AlgorithmName(key->algorithm));
    }
  }
  if (vouches.empty()) return unusable;
  return VerifyKeysFrom(vouches, dnskeys, rrsigs, zone);
}

bool Verifier::CachedDsMatches(const Ds& ds, std::string_view zone,
                               const dns::Record& key) {
  if (!DsNamesKey(ds, key) || !DigestSupported(ds.digest_type)) return false;
  std::optional<std::vector<uint8_t>> owner = CanonicalOwner(zone);
  if (!owner) return false;
  std::string id(1, static_cast<char>(ds.digest_type));
  id.append(owner->begin(), owner->end());
  id.append(key.rdata.begin(), key.rdata.end());
  auto known = digests_.find(id);
  if (known == digests_.end()) {
    std::optional<std::vector<uint8_t>> digest =
        DsDigest(ds.digest_type, zone, key);
    if (!digest) return false;
    ++ds_digests_;
    if (digests_.size() == kRemembered) digests_.clear();
    known = digests_.emplace(std::move(id), *std::move(digest)).first;
  }
  return known->second == ds.digest;
}

bool Verifier::CachedVerify(uint8_t algorithm,
                            std::span<const uint8_t> public_key,
                            std::span<const uint8_t> data,
                            std::span<const uint8_t> signature) {
  ++signature_checks_;
  // Length-prefixed, so that no two different inputs run together alike.
  std::vector<uint8_t> input{algorithm};
  dns::PutU32(static_cast<uint32_t>(public_key.size()), &input);
  input.insert(input.end(), public_key.begin(), public_key.end());
  dns::PutU32(static_cast<uint32_t>(signature.size()), &input);
  input.insert(input.end(), signature.begin(), signature.end());
  input.insert(input.end(), data.begin(), data.end());
  std::optional<std::vector<uint8_t>> digest = Digest(kDigestSha256, input);
  std::array<uint8_t, 32> id{};
  const bool keyed = digest && digest->size() == id.size();
  if (keyed) {
    std::copy(digest->begin(), digest->end(), id.begin());
    auto known = verified_.find(id);
    if (known != verified_.end()) return known->second;
  }
  ++crypto_verifications_;
  bool ok = VerifySignature(algorithm, public_key, data, signature);
  if (keyed) {
    if (verified_.size() == kRemembered) verified_.clear();
    verified_.emplace(id, ok);
  }
  return ok;
}

}  // namespace zorvik::dnssec
