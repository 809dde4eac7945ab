// Bounds of the engine's work. None of them drops a server silently: what
// they leave out is shown on a line of the step report or ends the trace
// with an error.
#pragma once

#include <cstddef>
#include <string>

namespace zorvik::client {

// Steps of one trace; the trace stops before it would begin step 100.
inline constexpr int kMaxSteps = 99;

// Address lookups nested inside the sub-traces of other lookups: a lookup
// with this many lookups above it, or of a name that one of them is already
// looking up, ends at once with no addresses and no error, and says which
// bound ended it. This ends
// zones whose only servers are glueless names inside themselves, or inside
// each other.
inline constexpr std::size_t kMaxLookupDepth = 4;
// Why such a lookup found nothing: a server it leaves without addresses is
// counted on a line of the step report under one of these.
inline constexpr char kLookupTooDeep[] = "address lookups nested deeper than 4";
inline constexpr char kLookupLoops[] =
    "address lookup of a name that its own lookup needs";

// Addresses queried per server and per step. Real servers have one to a
// handful of addresses and the widest real zones a few dozen; a reply that
// names more only multiplies the traffic (and can aim it at a third party).
// A server's repeated addresses count once and are queried once. The
// addresses past either bound are not sent, counted on one line of the
// step report.
inline constexpr std::size_t kMaxAddressesPerServer = 16;
inline constexpr std::size_t kMaxAddressesPerStep = 512;
inline constexpr char kOverAddressBounds[] =
    "over 16 addresses per server or 512 per step";

// Exchanges one run may send, over the top-level trace and every sub-trace.
// Replies can multiply the work without end — a server whose CNAME points
// at itself keeps every trace going for all its steps, and each step looks
// up the zone's glueless servers again, nesting — so the run has one budget.
// Ordinary traces send a few dozen exchanges to a few hundred; a referral
// to 200 glueless servers about 12,500, since each of their 400 address
// sub-traces starts cold at the roots (26 addresses). Exchanges past the
// budget are not sent, counted on one line of the step report; a step with
// nothing sent ends its trace with this error.
inline constexpr std::size_t kMaxExchanges = 50000;
inline std::string BudgetSpent(std::size_t budget) {
  return "this run's budget of " + std::to_string(budget) +
         " exchanges is spent";
}

// The whole run ends after this many per-exchange timeouts (2 minutes at
// the default 500 ms). A legitimate trace takes a few seconds at most: ten
// steps that each wait out a timeout behind two levels of glueless lookups
// that do the same take under 30 timeouts. Replies built to be slow (long
// CNAME chains behind glueless servers, at every step) would otherwise keep
// a run going for an hour within the exchange budget.
inline constexpr int kRunLimitTimeouts = 240;

}  // namespace zorvik::client
