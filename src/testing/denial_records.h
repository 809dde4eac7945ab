// NSEC and NSEC3 records built from the text that RFC 4034 and RFC 5155
// write them in, for the tests of authenticated denial. Each aborts the test
// binary on text it cannot read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dns/message.h"

namespace zorvik::testing {

// The windowed type bitmap (RFC 4034 section 4.1.2) of the blank-separated
// type mnemonics `types`, e.g. "A MX RRSIG"; "" gives the empty bitmap.
std::vector<uint8_t> TypeBitmap(std::string_view types);

// The octets of unpadded base32hex text (RFC 4648 section 7), either case.
std::vector<uint8_t> Base32Hex(std::string_view text);

// An NSEC record: `owner`, the next name and the types, e.g.
// NsecRecord("a.example.", "c.example.", "A RRSIG NSEC").
dns::Record NsecRecord(std::string owner, std::string_view next,
                       std::string_view types);

// An NSEC3 record with the RDATA of presentation text `rdata`: hash
// algorithm, flags, iterations, salt in hex ("-" for none), the next hashed
// owner in base32hex and the types, e.g.
// "1 1 12 aabbccdd 2t7b4g4vsa5smi47k61mv5bv1a22bojr A RRSIG".
dns::Record Nsec3Record(std::string owner, std::string_view rdata);

}  // namespace zorvik::testing
