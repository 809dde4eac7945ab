// The DNSSEC verdicts that travel with a step and with a run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dnssec/verdict.h"

namespace zorvik::dnssec {

// The verdict on one server's reply.
struct ServerVerdict {
  Security security = Security::kIndeterminate;
  std::optional<Reason> reason;  // why it is not secure, where known
  friend bool operator==(const ServerVerdict&, const ServerVerdict&) = default;
};

struct StepVerdict {
  std::string zone;  // the zone whose servers were asked
  // The link of the chain this step checked, as one line of text: how the
  // zone's keys were trusted and what the best reply proved with them.
  std::string link;
  // One per response of the step, in its order; none for a response with
  // no reply to judge (an error, or a status other than NOERROR/NXDOMAIN).
  std::vector<std::optional<ServerVerdict>> responses;
  // The step's DNSKEY side query (its index in Step::side), when it has
  // one, and one verdict per response of it.
  std::optional<std::size_t> keys_query;
  std::vector<std::optional<ServerVerdict>> keys;
  // The verdicts on the replies of the step's other side queries that
  // were judged (the DS and DNSKEY sets of a zone between the step's zone
  // and the name), by their index in Step::side, one per response.
  std::vector<std::pair<std::size_t, std::vector<std::optional<ServerVerdict>>>>
      other_sides;
  // The verdict on the best response, the one the trace went on from.
  ServerVerdict step;

  // The verdict on response `i` of the step's side query `side`, or with no
  // side query of the step's own response `i`; none where none was given.
  std::optional<ServerVerdict> Of(std::optional<std::size_t> side,
                                  std::size_t i) const {
    if (!side) return i < responses.size() ? responses[i] : std::nullopt;
    if (side == keys_query) return i < keys.size() ? keys[i] : std::nullopt;
    for (const auto& [query, verdicts] : other_sides) {
      if (query == *side && i < verdicts.size()) return verdicts[i];
    }
    return std::nullopt;
  }
};

// A zone at or below the trust anchor of which some server gave a bogus
// reply or DNSKEY set.
struct BogusZone {
  std::string zone;
  // The server addresses whose reply or DNSKEY set was bogus, of those
  // whose reply or DNSKEY set was judged.
  std::size_t bogus_servers = 0;
  std::size_t servers = 0;
  std::optional<Reason> reason;  // the first bogus reply's, or key set's
  friend bool operator==(const BogusZone&, const BogusZone&) = default;
};

// The verdict on a whole trace's answer.
struct RunVerdict {
  Security security = Security::kIndeterminate;
  // kInsecure: the first zone of the path proven unsigned, or whose reply
  // proved the answer insecure; kBogus: the first of `bogus`.
  std::string zone;
  // kInsecure at a zone whose keys hold: what its reply proved (an NSEC3
  // opt-out span over the name), or why its proof could not serve.
  std::string proof;
  // kBogus: the first of `bogus`'s counts and reason.
  std::size_t bogus_servers = 0;
  std::size_t servers = 0;
  std::optional<Reason> reason;
  // kBogus: every zone with a bogus server, in the order of the path.
  std::vector<BogusZone> bogus;
  // What the best replies alone said, the path the trace took: kBogus at
  // `fastest_zone` (its first bogus step's), kInsecure from it, or the
  // last step's verdict.
  Security fastest = Security::kIndeterminate;
  std::string fastest_zone;
};
}  // namespace zorvik::dnssec
