// Serial number arithmetic (RFC 1982) on 32-bit values: SOA serials and the
// validity instants of RRSIGs (RFC 4034 section 3.1.5), which wrap.
#pragma once

#include <cstdint>

namespace zorvik::dns {

// Whether `a` comes before `b`: b - a modulo 2^32 is between 1 and
// 2^31 - 1. Values exactly 2^31 apart are not ordered, and neither comes
// before the other.
constexpr bool SerialBefore(uint32_t a, uint32_t b) {
  const uint32_t diff = b - a;
  return diff != 0 && diff < 0x80000000U;
}

}  // namespace zorvik::dns
