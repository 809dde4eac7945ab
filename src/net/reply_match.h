// Which datagram answers a query: the rule every transport applies to tell
// the reply to its query from another exchange's reply or a forgery.
#pragma once

#include <cstdint>
#include <span>

namespace zorvik::net {

enum class ReplyMatch {
  kReply,  // the reply to the query, to be decoded
  kShort,  // the query's ID, but shorter than a header: "dns: short read"
  kOther,  // not a reply to the query: dropped unread
};

// Classifies `datagram` against `query`, both in wire form, reading only the
// header and the first question. A datagram of two octets or more whose ID
// is not the query's is kOther; then one under 12 octets is kShort. One
// without QR is kOther, and so is one whose first question differs from the
// query's in name (ASCII letters compared case-insensitively), type or
// class, or cannot be read. A reply without a question to a query with one
// is kReply only with an error status in its header (FORMERR replies often have
// none); with NOERROR, NXDOMAIN or YXDOMAIN it would be taken as an answer or a
// denial of a question it never names, so it is kOther (RFC 5452 section 3: a
// reply is accepted only if its question matches the query's).
ReplyMatch MatchReply(std::span<const uint8_t> query,
                      std::span<const uint8_t> datagram);

}  // namespace zorvik::net
