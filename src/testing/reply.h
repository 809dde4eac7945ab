// What the simulated world and the lab's fault responder share to answer a
// query: names compared as servers compare them (by dns::CanonicalName),
// and the reply's frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dns/message.h"

namespace zorvik::testing {

// True when `name` is `zone` or lies below it, in any case, with or without
// the final dot.
bool AtOrBelow(std::string_view name, std::string_view zone);

// The frame of an authoritative reply to `query`: its header and question,
// with QR and AA set, TC and RA clear and the code `rcode`; no records.
dns::Message ReplyTo(const dns::Message& query, uint8_t rcode = 0);

}  // namespace zorvik::testing
