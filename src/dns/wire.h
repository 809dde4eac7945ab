// Wire form of whole messages (RFC 1035, RFC 6891).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "dns/message.h"

namespace zorvik::dns {

// Appends the wire form of `msg` to `out`. With `compress`, owner names and
// the names of the RFC 1035 types' RDATA point back to earlier names (the
// lab's servers use this). Errors: names that cannot be written.
Error Encode(const Message& msg, std::vector<uint8_t>* out,
             bool compress = false);

// Decodes a datagram into `*msg`. On failure returns the error and leaves in
// `*msg` what decoded before it: the header, the question if it decoded,
// and each section that decoded whole. Under 12 octets: "dns: short read".
Error Decode(std::span<const uint8_t> datagram, Message* msg);

// The octets `msg` takes in wire form without name compression: 12, plus
// name + 4 per question, plus owner + 10 + RDATA per record.
std::size_t WireSize(const Message& msg);

}  // namespace zorvik::dns
