// The denial proofs over NSEC3 records (RFC 5155 section 8). denial.h
// states what each proves; these take the records prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dnssec/denial.h"
#include "dnssec/name_order.h"

namespace zorvik::dnssec::nsec3 {

struct Entry {
  std::string hash;  // the owner's first label, lower case
  std::string next;  // the next hashed owner, lower-case base32hex
  bool opt_out = false;
  std::vector<uint8_t> types;
};

// The usable NSEC3 records of one zone, all with the same parameters.
struct Chain {
  Labels zone;
  std::vector<uint8_t> salt;
  uint16_t iterations = 0;
  std::vector<Entry> entries;
};

// Fills `chain` with the NSEC3 records of `records` owned one label below
// `zone` whose RDATA parses, whose hash algorithm is SHA-1 and whose salt
// and iterations are those of the first such record. Returns the insecure
// outcome when the records cannot be used: iterations above
// kMaxNsec3Iterations, or only unknown hash algorithms.
std::optional<Denial> Collect(std::span<const dns::Record> records,
                              const Labels& zone, Chain* chain);

// Each requires `qname` (or `child`) at or below the chain's zone;
// WildcardAnswer requires `encloser_labels` below the label count of
// `qname` and not below that of the zone.
Denial NoData(const Chain& chain, const Labels& qname, uint16_t qtype);
Denial NxDomain(const Chain& chain, const Labels& qname);
Denial NoDs(const Chain& chain, const Labels& child);
Denial WildcardAnswer(const Chain& chain, const Labels& qname,
                      std::size_t encloser_labels);

}  // namespace zorvik::dnssec::nsec3
