// Bounds of the engine's work.
#pragma once

#include <cstddef>

namespace zorvik::client {

// Steps of one trace; the trace stops before it would begin step 100.
inline constexpr int kMaxSteps = 99;

// Address lookups that may miss the cache and run at once in one Client,
// nested ones included. Each holds at most three threads (its task and its
// A and AAAA sub-traces), so a run never has more than 3 * 32 such threads,
// however wide or deep the glueless delegations are. A nested lookup that
// finds no free slot fails at once with kTooManyLookups; only the top-level
// trace's lookups wait for slots, and they hold none while they wait, so
// nothing waits on a slot that its own waiting keeps taken.
inline constexpr int kMaxConcurrentLookups = 32;

// The top-level trace looks up every glueless server of a step, through at
// most this many workers, each holding one slot at a time; the other slots
// stay free for the nested lookups of their sub-traces.
inline constexpr int kMaxTopLevelLookups = 16;
inline constexpr char kTooManyLookups[] = "too many concurrent address lookups";

// Address lookups nested inside the sub-traces of other lookups: a lookup
// with this many lookups above it, or of a name that one of them is already
// looking up, ends at once with no addresses and no error. This ends
// zones whose only servers are glueless names inside themselves, or inside
// each other.
inline constexpr std::size_t kMaxLookupDepth = 4;

// Exchanges one run may send, over the top-level trace and every sub-trace.
// Replies can multiply the work without end — a server whose CNAME points
// at itself keeps every trace going for all its steps, and each step looks
// up the zone's glueless servers again, nesting — so the run has one budget.
// Ordinary traces send a few dozen exchanges, a 200-server glueless referral
// about 900. Exchanges past the budget fail at once with kBudgetSpent.
inline constexpr std::size_t kMaxExchanges = 10000;
inline constexpr char kBudgetSpent[] =
    "too many queries: this run's budget of exchanges is spent";

}  // namespace zorvik::client
