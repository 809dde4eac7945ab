// What the simulated world and the lab's fault responder share to answer a
// query: the reply's frame.
#pragma once

#include <cstdint>

#include "dns/message.h"

namespace zorvik::testing {

// The frame of an authoritative reply to `query`: its header and question,
// with QR and AA set, TC and RA clear and the code `rcode`; no records.
dns::Message ReplyTo(const dns::Message& query, uint8_t rcode = 0);

}  // namespace zorvik::testing
