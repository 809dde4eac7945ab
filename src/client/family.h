// Which address family a run queries (-4, -6).
#pragma once

#include <string_view>

namespace zorvik::client {

enum class AddressFamily { kAny, kIPv4, kIPv6 };

// True when `addr`, a bare address text (dotted IPv4 or IPv6 with colons),
// belongs to `family`; every address belongs to kAny.
bool FamilyWanted(AddressFamily family, std::string_view addr);

}  // namespace zorvik::client
