// DNSSEC times: RRSIG validity instants are 32-bit seconds since
// 1970-01-01 00:00:00 UTC compared in serial number arithmetic (RFC 4034
// section 3.1.5, RFC 1982), so they wrap every 2^32 seconds (136 years).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::dnssec {

// The instant written as YYYYMMDDHHMMSS in UTC (the RRSIG text form) or in
// RFC 3339 form: "2026-12-18T12:00:00Z", "2026-12-18T13:00:00+01:00", with
// optional fractional seconds (dropped), as seconds since 1970. Years 1970
// to 9999; nullopt for any other text, a date that does not exist, or a
// leap second.
std::optional<int64_t> ParseDnssecTime(std::string_view text);

// The instant `t`, seconds since 1970 and not before it, as
// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string TimeText(int64_t t);

// The instant an RRSIG time field `field` names when read at `now` (seconds
// since 1970): the one within 2^31 seconds of `now` whose value modulo 2^32
// is `field` (RFC 4034 section 3.1.5), so that a time past 2106 is not read
// as one near 1970. Ties go to the earlier; never before 1970.
int64_t SignatureInstant(uint32_t field, int64_t now);

}  // namespace zorvik::dnssec
