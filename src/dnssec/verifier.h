// Verdicts on signed data: whether an RRset's RRSIGs verify with a zone's
// keys, and whether a zone's DNSKEY RRset is vouched for by trusted DS
// records or trust anchor keys (RFC 4035 section 5).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dns/message.h"
#include "dnssec/records.h"
#include "dnssec/verdict.h"

namespace zorvik::dnssec {

struct Outcome {
  Security security = Security::kIndeterminate;
  std::optional<Reason> reason;  // why it is not secure
  // The key whose signature verified (secure), or the key of the RRSIG the
  // reason is about.
  std::optional<uint16_t> key_tag;
  uint8_t algorithm = 0;
};

// A DS record by its key tag, algorithm and digest type.
struct DsId {
  uint16_t key_tag = 0;
  uint8_t algorithm = 0;
  uint8_t digest_type = 0;
  friend bool operator==(const DsId&, const DsId&) = default;
};

struct KeysOutcome {
  Security security = Security::kIndeterminate;
  std::optional<Reason> reason;
  // The DS that matched a key of the set (absent for a trust anchor key).
  std::optional<DsId> ds;
  // The key the DS or trust anchor matched, and its algorithm.
  std::optional<uint16_t> key_tag;
  uint8_t algorithm = 0;
};

// Verifies at one validation time, remembering each signature check so that
// the same signature over the same data by the same key is checked once,
// and each DS digest of a key so that it is computed once.
// Records are compared by owner case-insensitively; `zone` is a
// presentation name.
//
// The work is bounded, so that a zone's hostile keys cannot make a verdict
// cost more than a few verifications (the KeyTrap attack, CVE-2023-50387:
// many keys with one key tag, many signatures by that tag). A signature
// check is one RRSIG tried with one key, whether the cryptography runs or
// memory answers it, so that the limits fall the same on every run:
// - of the keys with an RRSIG's key tag and algorithm, the first
//   kKeysPerSignature are tried;
// - one RRset's verdict makes at most kChecksPerRrset signature checks;
// - one reply's verdicts (StartReply to StartReply) make at most
//   kChecksPerReply;
// - memory holds at most kRemembered signature checks and as many DS
//   digests, each forgotten all at once when full.
// A verdict that reaches a limit before a signature verifies is bogus
// (DNSSEC bogus) and says which limit it reached. An RRSIG without a key of
// its tag, or failing on its signer, labels or times, costs no check.
class Verifier {
 public:
  static constexpr std::size_t kKeysPerSignature = 4;
  static constexpr std::size_t kChecksPerRrset = 8;
  static constexpr std::size_t kChecksPerReply = 32;
  static constexpr std::size_t kRemembered = 4096;

  // `now`: seconds since 1970; RRSIG times are compared with it modulo 2^32
  // in serial number arithmetic, and printed as the instants they name at
  // `now`.
  explicit Verifier(int64_t now) : now_(now) {}

  // Starts the count of one reply's signature checks (kChecksPerReply).
  // VerifyKeys and VerifyKeysWithAnchorKeys start one of their own.
  void StartReply() { reply_checks_ = 0; }

  // Whether `rrset` (records of one owner, type and class) is signed by one
  // of `keys` (the zone's DNSKEY records). Secure when one RRSIG of
  // `rrsigs` of the set's owner covering its type, with signer `zone`, a
  // labels field no greater than the owner's labels and `now` inside its
  // validity, verifies with a zone key of `keys` that has its key tag and
  // algorithm and is not revoked. Otherwise, from the RRSIG that came
  // closest: bogus with RRSIGs missing (none), signature expired or not
  // yet valid, DNSKEY missing (no key with its tag), no zone key bit set,
  // or DNSSEC bogus (a signer or labels mismatch, a revoked key, a
  // signature that does not verify, a limit reached); insecure with
  // unsupported DNSKEY algorithm when every RRSIG is of an unsupported
  // algorithm.
  Outcome VerifyRrset(std::span<const dns::Record> rrset,
                      std::span<const dns::Record> rrsigs,
                      std::string_view zone, std::span<const dns::Record> keys);

  // Whether the DNSKEY RRset `dnskeys` of `zone` is vouched for by one of
  // `trusted_ds`: secure when a supported DS matches a zone key of the set
  // and that key's RRSIG over the set verifies. Insecure with unsupported
  // DNSKEY algorithm or DS digest type when no DS is usable; bogus with
  // DNSKEY missing for an empty set, DNSSEC bogus when no key matches a
  // DS, or the failure of the matching key's signature. Indeterminate
  // without DS records.
  KeysOutcome VerifyKeys(std::span<const dns::Record> dnskeys,
                         std::span<const dns::Record> rrsigs,
                         std::string_view zone,
                         std::span<const dns::Record> trusted_ds);

  // As VerifyKeys with trust anchor DNSKEY records: a key of the set whose
  // RDATA equals one of `trusted_keys` takes a matching DS's place.
  KeysOutcome VerifyKeysWithAnchorKeys(
      std::span<const dns::Record> dnskeys, std::span<const dns::Record> rrsigs,
      std::string_view zone, std::span<const dns::Record> trusted_keys);

  // The signature checks that ran the cryptography, not answered from
  // memory.
  uint64_t crypto_verifications() const { return crypto_verifications_; }
  // Every signature check asked for, answered from memory or not.
  uint64_t signature_checks() const { return signature_checks_; }
  // The DS digests of keys computed, not answered from memory.
  uint64_t ds_digests() const { return ds_digests_; }

 private:
  // What vouches for a zone's keys: a DS record, or a trust anchor key.
  struct Vouch {
    std::optional<Ds> ds;
    const dns::Record* anchor = nullptr;
    // The DS's identity, none for an anchor key.
    std::optional<DsId> Id() const;
    // As a reason names it: "tag/algorithm/digest type" or the key tag.
    std::string Text() const;
  };

  // VerifySignature, remembered by a SHA-256 of its inputs.
  bool CachedVerify(uint8_t algorithm, std::span<const uint8_t> public_key,
                    std::span<const uint8_t> data,
                    std::span<const uint8_t> signature);
  // DsMatches, with the key's digest remembered.
  bool CachedDsMatches(const Ds& ds, std::string_view zone,
                       const dns::Record& key);
  // Whether `vouch` names `key`, a record of the zone's DNSKEY RRset.
  bool Vouches(const Vouch& vouch, std::string_view zone,
               const dns::Record& key);
  // The DNSKEY RRset's verdict by the first of its keys that one of
  // `vouches` names and whose signature over the set verifies.
  KeysOutcome VerifyKeysFrom(std::span<const Vouch> vouches,
                             std::span<const dns::Record> dnskeys,
                             std::span<const dns::Record> rrsigs,
                             std::string_view zone);
  // The DNSKEY RRset's verdict by `key`, one of its records.
  KeysOutcome VerifyKeysBy(std::span<const dns::Record> dnskeys,
                           std::span<const dns::Record> rrsigs,
                           std::string_view zone, const dns::Record& key);

  int64_t now_;
  std::map<std::array<uint8_t, 32>, bool> verified_;
  // DS digests by digest type, canonical owner and DNSKEY RDATA.
  std::map<std::string, std::vector<uint8_t>> digests_;
  std::size_t reply_checks_ = 0;
  uint64_t crypto_verifications_ = 0;
  uint64_t signature_checks_ = 0;
  uint64_t ds_digests_ = 0;
};

}  // namespace zorvik::dnssec
