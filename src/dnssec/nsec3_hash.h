// The records of authenticated denial: NSEC (RFC 4034 section 4) and NSEC3
// (RFC 5155) RDATA, and the NSEC3 owner name hash. Their type bitmaps are
// read by dns/bitmap.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::dnssec {

// NSEC3 hash algorithm 1, SHA-1 (RFC 5155 section 11); the only one defined.
inline constexpr uint8_t kNsec3Sha1 = 1;
// The Opt-Out flag of the NSEC3 flags field (RFC 5155 section 3.1.2.1).
inline constexpr uint8_t kNsec3OptOut = 0x01;
// Above this many additional iterations a validator treats NSEC3 records as
// insecure (RFC 9276 section 3.2), and no hash is computed.
inline constexpr uint16_t kMaxNsec3Iterations = 150;

// The NSEC3 hash of presentation name `name` (RFC 5155 section 5): SHA-1 of
// the canonical wire form and `salt`, rehashed `iterations` more times with
// the salt, as lower-case base32hex without padding (32 characters). ""
// when the name does not parse or `iterations` exceeds kMaxNsec3Iterations.
std::string Nsec3Hash(std::string_view name, std::span<const uint8_t> salt,
                      uint16_t iterations);

struct Nsec3Rdata {
  uint8_t hash_algorithm = 0;
  uint8_t flags = 0;
  uint16_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> next_hashed;  // raw octets, at least one
  std::vector<uint8_t> types;        // the windowed type bitmap, validated

  bool opt_out() const { return (flags & kNsec3OptOut) != 0; }
};

// The fields of NSEC3 RDATA; nullopt when they do not fill it exactly, the
// next hashed owner is empty, or the type bitmap is malformed.
std::optional<Nsec3Rdata> ParseNsec3(std::span<const uint8_t> rdata);

struct NsecRdata {
  std::string next;            // presentation form, fully qualified
  std::vector<uint8_t> types;  // the windowed type bitmap, validated
};

// The fields of NSEC RDATA (the next name written out in full); nullopt
// when they do not fill it exactly or the type bitmap is malformed.
std::optional<NsecRdata> ParseNsec(std::span<const uint8_t> rdata);

}  // namespace zorvik::dnssec
