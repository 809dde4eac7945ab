// Text rules for domain names as the engine compares and stores them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::client {

// `name` with A-Z mapped to a-z. Other non-ASCII UTF-8 code points are
// lower-cased by their simple case mapping; bytes that are not valid UTF-8
// stay as they are. Escapes are not decoded.
std::string LowerName(std::string_view name);

// True when the dot at `i` separates labels: it is not the last character
// and is not preceded by an odd run of backslashes.
bool IsSeparatingDot(std::string_view name, std::size_t i);

// True when `name` ends in a dot preceded by an even run of backslashes.
bool IsFullyQualified(std::string_view name);

}  // namespace zorvik::client
