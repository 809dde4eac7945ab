// Domain names: wire form <-> presentation form (RFC 1035 section 5.1).
// Presentation text writes octets outside 32..126 as \DDD and puts a
// backslash before . inside a label and before the specials ' "();@\ and
// the blank. Presentation names are never decoded back except to encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dns/coding.h"

namespace zorvik::dns {

inline constexpr std::size_t kMaxNameWireOctets = 255;
// Compression pointers one name may follow before decoding gives up.
inline constexpr int kMaxCompressionPointers = 126;

// Reads the name at `*offset` of the message `msg`, following compression
// pointers. On success advances `*offset` past the name as it stands at that
// place (a pointer counts two octets), sets `*text` to its presentation form
// (fully qualified, "." for the root) and, when `wire` is not null, appends
// the uncompressed wire form. Errors: "dns: buffer size too small",
// "dns: bad rdata" (reserved label type), "dns: too many compression
// pointers", "dns: domain name exceeded 255 wire-format octets".
Error ReadName(std::span<const uint8_t> msg, std::size_t* offset,
               std::string* text, std::vector<uint8_t>* wire);
// As above, reading at the reader's offset of the message `in->data()`; a
// failure is recorded in `in`, which then stays where the name began.
void ReadName(Reader* in, std::string* text, std::vector<uint8_t>* wire);

// Appends the escaped presentation form of one label.
void AppendLabelText(std::span<const uint8_t> label, std::string* out);

// Appends the wire form of presentation name `text` (escapes decoded) to
// `out`. The empty text writes nothing; "." writes the root octet; a name
// without a final dot is written as if it had one. Errors for a label over
// 63 octets, an empty label inside a name, a bad escape, or a name over 255
// wire octets.
Error AppendWireName(std::string_view text, std::vector<uint8_t>* out);

// True when the dot at `i` of presentation name `name` separates labels: it
// is not the last character and is not preceded by an odd run of
// backslashes.
bool IsSeparatingDot(std::string_view name, std::size_t i);

// True when presentation name `name` ends in a dot preceded by an even run
// of backslashes.
bool IsFullyQualified(std::string_view name);

// The canonical text of presentation name `name`, by which names are
// compared: its labels with their escapes decoded, A-Z mapped to a-z (RFC
// 4343; octets outside ASCII are never folded), written back as
// AppendLabelText writes them, fully qualified. So "\065.Example" gives
// "a.example." and "a\.B." stays one label, "a\.b.". "" and "." give
// ".". A name that does not encode (bad escape, empty or long label, over
// 255 octets) is compared by its text: a final dot added unless
// IsFullyQualified, A-Z mapped to a-z, nothing decoded.
std::string CanonicalName(std::string_view name);

// True when the two names have the same CanonicalName.
bool NameEqual(std::string_view a, std::string_view b);

// True when `name` is `zone` or lies below it, label by label as
// CanonicalName compares them: "." holds every name, "\065.example." is at
// or below "a.example.", and "a\.example." (one label) is not below
// "example.".
bool IsAtOrBelow(std::string_view name, std::string_view zone);

// The wire length of presentation name `text` written without compression:
// 1 for the root, otherwise the sum of 1 + label length plus 1. Escapes
// count as the one octet they stand for.
std::size_t NameWireLength(std::string_view text);

}  // namespace zorvik::dns
