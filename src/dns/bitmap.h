// Windowed type bitmaps (RFC 4034 section 4.1.2), as NSEC, NSEC3 and CSYNC
// carry them: one walk over their windows serves the text form, the
// validity check and the lookup of one type.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zorvik::dns {

// Calls `visit(window, octets)` for each window of `bitmap` in order and
// returns true when the bitmap is well formed: windows in ascending order,
// each of 1 to 32 octets, nothing cut short. Stops at the first window that
// is not, and returns false, having visited those before it.
bool WalkTypeBitmap(
    std::span<const uint8_t> bitmap,
    const std::function<void(int window, std::span<const uint8_t> octets)>&
        visit);

// True when `bitmap` is well formed (as WalkTypeBitmap checks it).
bool ValidTypeBitmap(std::span<const uint8_t> bitmap);

// True when `type` is set in `bitmap` (in a window before any malformed
// one).
bool HasType(std::span<const uint8_t> bitmap, uint16_t type);

}  // namespace zorvik::dns
