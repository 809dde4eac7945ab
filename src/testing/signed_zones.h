// Signed zones for the tests of DNSSEC chains: a zone with one Ed25519 key
// (one of RFC 8080's two) that signs RRsets at a fixed validity, and the DS
// record its parent publishes for that key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dns/message.h"

namespace zorvik::testing {

// RFC 8080 section 6.1's two Ed25519 key pairs (base64 seed, public key).
struct Ed25519Pair {
  const char* seed;
  const char* public_key;
};
extern const Ed25519Pair kRfc8080First;
extern const Ed25519Pair kRfc8080Second;

// The validity every SignedZone signature has by default, and a time in it.
inline constexpr uint32_t kSignedInception = 1767225600;   // 2026-01-01
inline constexpr uint32_t kSignedExpiration = 1798761600;  // 2027-01-01
inline constexpr uint32_t kSignedNow = 1781000000;         // 2026-06-09

// How to sign: zero fields take the defaults (the owner's labels, the
// validity above).
struct SignAs {
  uint8_t labels = 0;
  uint32_t inception = 0;
  uint32_t expiration = 0;
};

class SignedZone {
 public:
  // `zone`: a fully qualified presentation name; `pair`: its only key,
  // published with flags 257 (zone key, SEP).
  SignedZone(std::string zone, const Ed25519Pair& pair);

  const std::string& zone() const { return zone_; }
  const dns::Record& dnskey() const { return dnskey_; }
  uint16_t key_tag() const;
  // The DS record (SHA-256) of the key, owned by the zone.
  dns::Record Ds() const;

  // An RRSIG by the key over `rrset` (records of one owner, type, class).
  dns::Record Sign(const std::vector<dns::Record>& rrset,
                   const SignAs& as = {}) const;
  // `rrset` followed by its RRSIG.
  std::vector<dns::Record> Signed(std::vector<dns::Record> rrset,
                                  const SignAs& as = {}) const;
  // The DNSKEY RRset with its RRSIG.
  std::vector<dns::Record> Keys() const { return Signed({dnskey_}); }

 private:
  std::string zone_;
  std::string seed_;
  dns::Record dnskey_;
};

// "owner 3600 IN A address" (dotted quad).
dns::Record ARecord(std::string owner, std::string_view address);
// "owner 3600 IN NS host".
dns::Record NsRecord(std::string owner, std::string_view host);
// "owner 3600 IN CNAME target".
dns::Record CnameRecord(std::string owner, std::string_view target);

// `records` with the signature octets of every RRSIG among them flipped in
// their last octet, so none verifies.
std::vector<dns::Record> Broken(std::vector<dns::Record> records);

// `n` DNSKEY records that are not `key` but have its key tag, algorithm and
// flags, from the `skip`th on (so that two calls with different `skip`
// give different keys): its public key with `d` added to one octet at an
// even offset of the RDATA and taken from another, which leaves the key
// tag's sum alone. The keys need not be valid points or moduli. Fewer than
// `n` when the key has too few octets to vary.
std::vector<dns::Record> CollidingKeys(const dns::Record& key, std::size_t n,
                                       std::size_t skip = 0);

// `n` RRSIGs like `sig` that do not verify and differ from each other: the
// `i`th has `i` in its original TTL's high octet and its last octet
// flipped.
std::vector<dns::Record> Spoilt(const dns::Record& sig, std::size_t n);

}  // namespace zorvik::testing
