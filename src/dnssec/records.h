// Parsed views of the DNSSEC records' data: DNSKEY, DS and RRSIG (RFC 4034
// sections 2, 3 and 5), and the key tag (appendix B).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"

namespace zorvik::dnssec {

struct Dnskey {
  uint16_t flags = 0;
  uint8_t protocol = 0;
  uint8_t algorithm = 0;
  std::vector<uint8_t> public_key;
};

struct Ds {
  uint16_t key_tag = 0;
  uint8_t algorithm = 0;
  uint8_t digest_type = 0;
  std::vector<uint8_t> digest;
};

struct Rrsig {
  uint16_t type_covered = 0;
  uint8_t algorithm = 0;
  uint8_t labels = 0;
  uint32_t original_ttl = 0;
  uint32_t expiration = 0;
  uint32_t inception = 0;
  uint16_t key_tag = 0;
  std::string signer;  // presentation form, fully qualified
  std::vector<uint8_t> signature;
  // The RDATA up to the signature, signer in wire form as it came: the
  // start of the data the signature covers (RFC 4034 section 3.1.8.1).
  std::vector<uint8_t> rdata_without_signature;
};

// The fields of a DNSKEY, DS or RRSIG record. nullopt when `rr` is of
// another type or its RDATA is shorter than the fixed fields; an RRSIG's
// signer must be one uncompressed name.
std::optional<Dnskey> ParseDnskey(const dns::Record& rr);
std::optional<Ds> ParseDs(const dns::Record& rr);
std::optional<Rrsig> ParseRrsig(const dns::Record& rr);

// The key tag of a key with this DNSKEY RDATA (RFC 4034 appendix B): for
// algorithm 1 the 16 bits above the key's last octet, for every other the
// ones' complement style sum of the RDATA. 0 for RDATA under 4 octets.
uint16_t KeyTag(std::span<const uint8_t> dnskey_rdata);

inline constexpr uint16_t kFlagZoneKey = 0x0100;  // bit 7
inline constexpr uint16_t kFlagRevoke = 0x0080;   // bit 8, RFC 5011
inline constexpr uint16_t kFlagSep = 0x0001;      // bit 15
inline constexpr uint8_t kDnskeyProtocol = 3;

// Whether the Zone Key flag is set: only such keys sign zone data.
inline bool IsZoneKey(const Dnskey& key) {
  return (key.flags & kFlagZoneKey) != 0;
}
// Whether the REVOKE flag of RFC 5011 is set.
inline bool IsRevoked(const Dnskey& key) {
  return (key.flags & kFlagRevoke) != 0;
}

}  // namespace zorvik::dnssec
