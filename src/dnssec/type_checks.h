// What the type bitmap of an NSEC or NSEC3 record says about its owner, as
// the NSEC and NSEC3 proofs both read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dnssec/denial.h"

namespace zorvik::dnssec {

// True when the owner is a delegation: NS without SOA.
bool IsDelegation(std::span<const uint8_t> types);

// True when names below the owner are another zone's or a DNAME's, so the
// record cannot deny them (RFC 6840 section 4.1): a delegation or a DNAME.
bool CutsBelow(std::span<const uint8_t> types);

// The NODATA proof by the record `at` ("NSEC at x.example.") with `types`:
// neither `qtype` nor CNAME is set, and unless `qtype` is DS the owner is no
// delegation, whose other types the child zone holds (RFC 6840 section
// 4.4). Its proof text is `before` followed by what the record shows.
Denial LacksTypes(std::span<const uint8_t> types, uint16_t qtype,
                  const std::string& at, const std::string& before);

}  // namespace zorvik::dnssec
