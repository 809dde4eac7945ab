// The query a trace starts from, for the tests of the engine and of what
// drives it.
#pragma once

#include <cstdint>
#include <string>

#include "dns/message.h"
#include "dns/types.h"

namespace zorvik::testing {

// A query of `name` and `type` as the command line sends it: a random ID,
// RD set, and EDNS0 with a payload of 4096 octets and the DO bit.
dns::Message TraceQuery(const std::string& name, uint16_t type = dns::kTypeA);

}  // namespace zorvik::testing
