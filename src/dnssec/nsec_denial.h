// The denial proofs over NSEC records (RFC 4035 sections 5.3.4 and 5.4).
// denial.h states what each proves; these take the records prepared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dnssec/denial.h"
#include "dnssec/name_order.h"

namespace zorvik::dnssec::nsec {

struct Entry {
  Labels owner;
  Labels next;
  std::vector<uint8_t> types;
};

// The NSEC records of `records` owned at or below `zone` whose RDATA parses.
std::vector<Entry> Collect(std::span<const dns::Record> records,
                           const Labels& zone);

// Each requires `name` (or `child`) at or below `zone`.
Denial NoData(std::span<const Entry> entries, const Labels& qname,
              uint16_t qtype, const Labels& zone);
Denial NxDomain(std::span<const Entry> entries, const Labels& qname,
                const Labels& zone);
Denial NoDs(std::span<const Entry> entries, const Labels& child);
// `encloser_labels` is the label count of the wildcard's parent, which
// requires it below that of `qname` and not below that of `zone`.
Denial WildcardAnswer(std::span<const Entry> entries, const Labels& qname,
                      std::size_t encloser_labels, const Labels& zone);

}  // namespace zorvik::dnssec::nsec
