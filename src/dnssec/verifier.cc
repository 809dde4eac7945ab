#include "dnssec/verifier.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dns/coding.h"
#include "dns/name.h"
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

Attempt Failed(Stage stage, const Rrsig& sig, Ede code, std::string text) {
  Attempt out{stage, Verdict(Security::kBogus, code, std::move(text))};
  out.outcome.key_tag = sig.key_tag;
  out.outcome.algorithm = sig.algorithm;
  return out;
}

// The zone's DNSKEY records that may have made `sig`: its owner, protocol
// 3, the RRSIG's algorithm and key tag.
std::vector<const dns::Record*> KeysFor(const Rrsig& sig,
                                        std::span<const dns::Record> keys,
                                        std::string_view zone) {
  std::vector<const dns::Record*> found;
  for (const dns::Record& rr : keys) {
    std::optional<Dnskey> key = ParseDnskey(rr);
    if (key && key->protocol == kDnskeyProtocol &&
        key->algorithm == sig.algorithm && KeyTag(rr.rdata) == sig.key_tag &&
        dns::NameEqual(rr.name, zone))
      found.push_back(&rr);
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

// The signature's check by the first usable key of `candidates` (the keys
// with its tag and algorithm); `verify(algorithm, key, data, signature)`
// runs the cryptography.
template <typename Verify>
Attempt CheckSignature(const Rrsig& sig, std::span<const dns::Record> rrset,
                       const std::vector<const dns::Record*>& candidates,
                       const Verify& verify) {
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
    if (verify(sig.algorithm, key->public_key, *data, sig.signature))
      return {Stage::kSignature, Outcome{Security::kSecure, std::nullopt,
                                         sig.key_tag, sig.algorithm}};
  }
  if (!zone_key)
    return Failed(Stage::kNotZoneKey, sig, Ede::kNoZoneKeyBitSet,
                  "DNSKEY " + tag + " has no zone key bit");
  if (!usable)
    return Failed(Stage::kNotZoneKey, sig, Ede::kDnssecBogus,
                  "DNSKEY " + tag + " is revoked");
  return Failed(Stage::kSignature, sig, Ede::kDnssecBogus,
                "signature by key " + tag + " does not verify");
}

// One RRSIG's checks in the order of RFC 4035 section 5.3.1 at time `now`,
// then its key and its signature.
template <typename Verify>
Attempt Check(const Rrsig& sig, std::span<const dns::Record> rrset,
              std::string_view zone, std::span<const dns::Record> keys,
              uint32_t now, const Verify& verify) {
  std::optional<int> owner_labels = RrsigLabelCount(rrset.front().name);
  if (!dns::NameEqual(sig.signer, zone))
    return Failed(Stage::kMismatch, sig, Ede::kDnssecBogus,
                  "signer " + sig.signer + " is not the zone " +
                      dns::CanonicalName(zone));
  if (!owner_labels || sig.labels > *owner_labels)
    return Failed(
        Stage::kMismatch, sig, Ede::kDnssecBogus,
        "RRSIG labels " + std::to_string(sig.labels) + " exceed the owner's");
  if (SerialBefore(sig.expiration, now))
    return Failed(Stage::kTime, sig, Ede::kSignatureExpired,
                  "signature expired " + TimeText(sig.expiration));
  if (SerialBefore(now, sig.inception))
    return Failed(Stage::kTime, sig, Ede::kSignatureNotYetValid,
                  "signature not yet valid " + TimeText(sig.inception));
  return CheckSignature(sig, rrset, KeysFor(sig, keys, zone), verify);
}

}  // namespace

Outcome Verifier::VerifyRrset(std::span<const dns::Record> rrset,
                              std::span<const dns::Record> rrsigs,
                              std::string_view zone,
                              std::span<const dns::Record> keys) {
  if (rrset.empty())
    return Verdict(Security::kBogus, Ede::kDnssecBogus, "no records");
  const dns::Record& first = rrset.front();
  auto verify = [this](uint8_t algorithm, std::span<const uint8_t> key,
                       std::span<const uint8_t> data,
                       std::span<const uint8_t> signature) {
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

KeysOutcome Verifier::VerifyKeys(std::span<const dns::Record> dnskeys,
                                 std::span<const dns::Record> rrsigs,
                                 std::string_view zone,
                                 std::span<const dns::Record> trusted_ds) {
  KeysOutcome unusable;
  std::vector<Ds> usable = UsableDs(trusted_ds, &unusable);
  if (usable.empty()) return unusable;
  if (dnskeys.empty()) return NoKeys();
  std::optional<KeysOutcome> failure;
  std::string unmatched;
  for (const Ds& ds : usable) {
    const DsId id{ds.key_tag, ds.algorithm, ds.digest_type};
    bool matched = false;
    for (const dns::Record& key : dnskeys) {
      if (!dns::NameEqual(key.name, zone) || !DsMatches(ds, zone, key))
        continue;
      matched = true;
      KeysOutcome out = VerifyKeysBy(dnskeys, rrsigs, zone, key);
      out.ds = id;
      if (out.security == Security::kSecure) return out;
      if (!failure) failure = std::move(out);
    }
    if (!matched) unmatched += (unmatched.empty() ? "" : ", ") + DsText(id);
  }
  if (failure) return *failure;
  return KeysVerdict(Security::kBogus, Ede::kDnssecBogus,
                     "no DNSKEY matches DS " + unmatched);
}

KeysOutcome Verifier::VerifyKeysWithAnchorKeys(
    std::span<const dns::Record> dnskeys, std::span<const dns::Record> rrsigs,
    std::string_view zone, std::span<const dns::Record> trusted_keys) {
  KeysOutcome out;
  std::vector<const dns::Record*> usable;
  for (const dns::Record& rr : trusted_keys) {
    std::optional<Dnskey> key = ParseDnskey(rr);
    if (!key) continue;
    if (AlgorithmSupported(key->algorithm)) {
      usable.push_back(&rr);
    } else {
      out =
          KeysVerdict(Security::kInsecure, Ede::kUnsupportedDnskeyAlgorithm,
                      "unsupported algorithm " + AlgorithmName(key->algorithm));
    }
  }
  if (usable.empty()) return out;
  if (dnskeys.empty()) return NoKeys();
  std::optional<KeysOutcome> failure;
  std::string unmatched;
  for (const dns::Record* anchor : usable) {
    auto same = [anchor, zone](const dns::Record& key) {
      return key.type == dns::kTypeDNSKEY && key.rdata == anchor->rdata &&
             dns::NameEqual(key.name, zone);
    };
    auto key = std::find_if(dnskeys.begin(), dnskeys.end(), same);
    if (key == dnskeys.end()) {
      unmatched += (unmatched.empty() ? "" : ", ") +
                   std::to_string(KeyTag(anchor->rdata));
      continue;
    }
    KeysOutcome verdict = VerifyKeysBy(dnskeys, rrsigs, zone, *key);
    if (verdict.security == Security::kSecure) return verdict;
    if (!failure) failure = std::move(verdict);
  }
  if (failure) return *failure;
  return KeysVerdict(Security::kBogus, Ede::kDnssecBogus,
                     "no DNSKEY matches trust anchor key " + unmatched);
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
  if (keyed) verified_.emplace(id, ok);
  return ok;
}

}  // namespace zorvik::dnssec
