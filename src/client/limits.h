// Bounds of the engine's work.
#pragma once

#include <cstddef>

namespace zorvik::client {

// Steps of one trace; the trace stops before it would begin step 100.
inline constexpr int kMaxSteps = 99;

// Address lookups that may miss the cache and run at once in one Client,
// nested ones included. Each holds at most three threads (its task and its
// A and AAAA sub-traces), so a run never has more than 3 * 32 such threads,
// however wide or deep the glueless delegations are. A lookup that finds no
// free slot fails at once with kTooManyLookups; nothing waits for a slot.
inline constexpr int kMaxConcurrentLookups = 32;
inline constexpr char kTooManyLookups[] = "too many concurrent address lookups";

// Address lookups nested inside the sub-traces of other lookups: a lookup
// with this many lookups above it, or of a name that one of them is already
// looking up, ends at once with no addresses and no error. This ends
// zones whose only servers are glueless names inside themselves, or inside
// each other.
inline constexpr std::size_t kMaxLookupDepth = 4;

}  // namespace zorvik::client
