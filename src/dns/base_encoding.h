// Text encodings of binary data: hex and base64 (both ways), base32hex and
// the escaped presentation text of RFC 1035 section 5.1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::dns {

// The hex digit of the low four bits of `value`, lower case unless `upper`.
char HexDigit(unsigned value, bool upper = false);
// Appends two hex digits per octet, lower case unless `upper`.
void AppendHex(std::span<const uint8_t> data, bool upper, std::string* out);
// The lower-case hex text of `data`.
std::string HexText(std::span<const uint8_t> data);
// The octets of hex text: two digits of either case per octet, blanks and
// line breaks between digits ignored. nullopt for any other character or
// an odd number of digits.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

// Appends the base64 text (RFC 4648 section 4, with "=" padding) of `data`.
void AppendBase64(std::span<const uint8_t> data, std::string* out);

// The octets of base64 text (RFC 4648 section 4): blanks and line breaks
// between digits ignored, the digits a whole number of groups of four with
// "=" padding only at the end, and the bits the padding drops zero. nullopt
// for anything else.
std::optional<std::vector<uint8_t>> ParseBase64(std::string_view text);

// Appends the upper-case base32hex text (RFC 4648 section 7) of `data`,
// without padding, as NSEC3 owner hashes are written.
void AppendBase32Hex(std::span<const uint8_t> data, std::string* out);

// Appends `data` as a quoted character-string: '"' and '\' get a backslash,
// octets outside 32..126 are written as \DDD.
void AppendQuoted(std::span<const uint8_t> data, std::string* out);

// As AppendQuoted, without the surrounding quotes.
void AppendEscaped(std::span<const uint8_t> data, std::string* out);

// Appends `data` as presentation text: octets outside 32..126 as \DDD, a
// backslash before each octet listed in `specials` (punctuation and the
// blank; letters and digits are never escaped), the rest as they are.
void AppendEscaped(std::span<const uint8_t> data, std::string_view specials,
                   std::string* out);

}  // namespace zorvik::dns
