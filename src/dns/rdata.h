// Record data: each type's fields in the record-type table (type_table.h)
// drive decoding (with names written out in full), the text form and
// validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "dns/message.h"
#include "dns/types.h"

namespace zorvik::dns {

// Reads the RDATA of a record of `type` that starts at `offset` of message
// `msg` and is `rdlength` octets long, appending it to `out` with every
// embedded name uncompressed. Errors carry a prefix naming the type and the
// field ("MX exchange: dns: buffer size too small"); data left over after
// the last field is "dns: bad rdlength". Unknown types are copied as they
// are.
Error ReadRdata(uint16_t type, std::span<const uint8_t> msg, std::size_t offset,
                std::size_t rdlength, std::vector<uint8_t>* out);

// The octets of each field of stored RDATA `rdata` laid out as `decl`, one
// span per field of the declaration (empty for an absent optional field);
// nullopt unless the fields fit the data exactly with every name written
// out in full.
std::optional<std::vector<std::span<const uint8_t>>> SplitRdata(
    const TypeDecl& decl, std::span<const uint8_t> rdata);

// The presentation form of the record's RDATA; the RFC 3597 form
// "\# <len> <hex>" for unknown types and data that does not fit its type.
std::string RdataText(const Record& rr);

// One line: owner, TTL, class, type and RDATA separated by tabs, no line
// break. Unknown types in the RFC 3597 form with CLASSnnn and TYPEnnn.
std::string RecordText(const Record& rr);

}  // namespace zorvik::dns
