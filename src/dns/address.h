// Text forms of IP addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::dns {

// Dotted decimal.
std::string IPv4Text(std::span<const uint8_t, 4> a);
// RFC 5952: lower-case hex without leading zeros, the longest run (first on
// a tie) of two or more zero groups as "::"; an IPv4-mapped address as
// "::ffff:" and dotted decimal.
std::string IPv6Text(std::span<const uint8_t, 16> a);
// As IPv6Text, but an IPv4-mapped address is its dotted IPv4 text alone.
std::string AddressText16(std::span<const uint8_t, 16> a);
// True for ::ffff:0:0/96.
bool IsV4Mapped(std::span<const uint8_t, 16> a);

}  // namespace zorvik::dns
