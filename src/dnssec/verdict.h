// The vocabulary of DNSSEC verdicts: the four security states and the
// reasons, named by their extended DNS error codes (RFC 8914).
#pragma once

#include <cstdint>
#include <string>

namespace zorvik::dnssec {

enum class Security {
  kSecure,         // a chain of signatures from a trusted key
  kInsecure,       // a proven unsigned delegation, or only unsupported keys
  kBogus,          // a chain that should hold and does not
  kIndeterminate,  // no chain was established to judge it by
};

// Extended DNS error codes (RFC 8914) that name why a verdict is not secure.
enum class Ede : uint16_t {
  kUnsupportedDnskeyAlgorithm = 1,
  kUnsupportedDsDigestType = 2,
  kDnssecBogus = 6,
  kSignatureExpired = 7,
  kSignatureNotYetValid = 8,
  kDnskeyMissing = 9,
  kRrsigsMissing = 10,
  kNoZoneKeyBitSet = 11,
  kNsecMissing = 12,
  kUnsupportedNsec3Iterations = 27,  // RFC 9276
};

struct Reason {
  Ede code = Ede::kDnssecBogus;
  // Short and specific, e.g. "signature expired 2026-12-01 00:00:00".
  std::string text;
  friend bool operator==(const Reason&, const Reason&) = default;
};

}  // namespace zorvik::dnssec
