// Text encodings of binary record data: hex, base64 and base32hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zorvik::dns {

// Appends two hex digits per octet, lower case unless `upper`.
void AppendHex(std::span<const uint8_t> data, bool upper, std::string* out);

// Appends the base64 text (RFC 4648 section 4, with "=" padding) of `data`.
void AppendBase64(std::span<const uint8_t> data, std::string* out);

// Appends the upper-case base32hex text (RFC 4648 section 7) of `data`,
// without padding, as NSEC3 owner hashes are written.
void AppendBase32Hex(std::span<const uint8_t> data, std::string* out);

// Appends `data` as a quoted character-string: '"' and '\' get a backslash,
// octets outside 32..126 are written as \DDD.
void AppendQuoted(std::span<const uint8_t> data, std::string* out);

// As AppendQuoted, without the surrounding quotes.
void AppendEscaped(std::span<const uint8_t> data, std::string* out);

}  // namespace zorvik::dns
