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

// The questions to ask the step's servers once its side queries have
// ended: for each server name of `parent` (may be null) inside the zone
// with glue of a family, that family's address records (A or AAAA) of the
// name, when an error-free NOERROR reply to the zone's NS query lacks them
// in its additional section, or there was no such query. The child's own
// word on its servers' addresses comes from those replies or these.
std::vector<dns::Question> AddressQuestionsFor(
    const client::Step& step, const client::Delegation* parent);

// The serial of an SOA record; nullopt for another type or malformed data.
std::optional<uint32_t> SoaSerial(const dns::Record& rr);

// The findings from the side queries of `step` (SideQuestionsFor asked
// them): with a `parent`, the NS names on one side only (kNsParentOnly,
// kNsChildOnly), glue addresses of in-zone servers against the child's own
// A and AAAA answers and the additional section of its NS replies
// (kGlueParentOnly, kAddressChildOnly) and a differing NS TTL (kNsTtl);
// always, the SOA serials behind the highest (kSerial).
std::vector<Finding> CompareWithParent(const client::Step& step,
                                       const client::Delegation* parent);

}  // namespace zorvik::check
