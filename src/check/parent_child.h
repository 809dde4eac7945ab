// Where a zone's servers disagree with the delegation that led to them
// (NS names, glue, NS TTL) and with each other on the SOA serial, read
// from the side queries of the step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "client/step.h"
#include "dns/message.h"

namespace zorvik::check {

// The questions to ask the servers of `zone` beside the step's own: NS and
// SOA of the zone.
std::vector<dns::Question> SideQuestionsFor(const std::string& zone);

// The questions to ask the servers of `zone` for the child's own word on
// its servers' addresses: A and AAAA of each server name of `parent` (may
// be null: none) inside the zone, each name once.
std::vector<dns::Question> AddressQuestionsFor(
    const std::string& zone, const client::Delegation* parent);

// The serial of an SOA record; nullopt for another type or malformed data.
std::optional<uint32_t> SoaSerial(const dns::Record& rr);

// The findings from the side queries of `step` (SideQuestionsFor asked
// them): with a `parent`, the NS names on one side only (kNsParentOnly,
// kNsChildOnly), the parent's glue of each in-zone server name whose
// address queries were asked, against the child's A and AAAA answers and,
// separately, against the additional section of its NS replies
// (kGlueParentOnly, kAddressChildOnly), and a differing NS TTL (kNsTtl);
// always, the authoritative NOERROR replies to the SOA query without the
// zone's SOA (kNoSoa) and the SOA serials behind the highest (kSerial).
std::vector<Finding> CompareWithParent(const client::Step& step,
                                       const client::Delegation* parent);

}  // namespace zorvik::check
