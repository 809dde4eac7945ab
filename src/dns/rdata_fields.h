// Text forms of the RDATA fields that have a structure of their own (type
// bitmaps, LOC, APL, SVCB parameters) rather than being a plain run of
// octets. Each appends the text of `data` (the field's octets) to `out` and
// returns false, leaving `out` unspecified, when the octets do not fit the
// format; the record is then shown in the generic form.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zorvik::dns {

// The windowed type bitmap of NSEC, NSEC3 and CSYNC (RFC 4034 4.1.2):
// type mnemonics in ascending order separated by blanks; "" when empty.
bool TypeBitmapText(std::span<const uint8_t> data, std::string* out);

// The flat bitmap of NXT (RFC 2535 5.2), bit n standing for type n.
bool NxtBitmapText(std::span<const uint8_t> data, std::string* out);

// LOC version 0 (RFC 1876): "d m s.mmm N|S d m s.mmm E|W alt.cm m", and
// size, horizontal and vertical precision when any differs from its default.
bool LocText(std::span<const uint8_t> data, std::string* out);

// APL items (RFC 3123) for families 1 and 2: "[!]family:address/prefix".
bool AplText(std::span<const uint8_t> data, std::string* out);

// SVCB/HTTPS parameters (RFC 9460) in ascending key order as key=value.
bool SvcParamsText(std::span<const uint8_t> data, std::string* out);

}  // namespace zorvik::dns
