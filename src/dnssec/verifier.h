// Verdicts on signed data: whether an RRset's RRSIGs verify with a zone's
// keys, and whether a zone's DNSKEY RRset is vouched for by trusted DS
// records or trust anchor keys (RFC 4035 section 5).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dns/message.h"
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
// the same signature over the same data by the same key is checked once.
// Records are compared by owner case-insensitively; `zone` is a
// presentation name.
class Verifier {
 public:
  // `now`: seconds since 1970 modulo 2^32, as RRSIG times are written.
  explicit Verifier(uint32_t now) : now_(now) {}

  // Whether `rrset` (records of one owner, type and class) is signed by one
  // of `keys` (the zone's DNSKEY records). Secure when one RRSIG of
  // `rrsigs` of the set's owner covering its type, with signer `zone`, a
  // labels field no greater than the owner's labels and `now` inside its
  // validity, verifies with a zone key of `keys` that has its key tag and
  // algorithm and is not revoked. Otherwise, from the RRSIG that came
  // closest: bogus with RRSIGs missing (none), signature expired or not
  // yet valid, DNSKEY missing (no key with its tag), no zone key bit set,
  // or DNSSEC bogus (a signer or labels mismatch, a revoked key, a
  // signature that does not verify); insecure with unsupported DNSKEY
  // algorithm when every RRSIG is of an unsupported algorithm.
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

 private:
  // VerifySignature, remembered by a SHA-256 of its inputs.
  bool CachedVerify(uint8_t algorithm, std::span<const uint8_t> public_key,
                    std::span<const uint8_t> data,
                    std::span<const uint8_t> signature);
  // The DNSKEY RRset's verdict by `key`, one of its records.
  KeysOutcome VerifyKeysBy(std::span<const dns::Record> dnskeys,
                           std::span<const dns::Record> rrsigs,
                           std::string_view zone, const dns::Record& key);

  uint32_t now_;
  std::map<std::array<uint8_t, 32>, bool> verified_;
  uint64_t crypto_verifications_ = 0;
  uint64_t signature_checks_ = 0;
};

}  // namespace zorvik::dnssec
