// Recording a delegation in the run's caches.
#pragma once

#include <string>
#include <vector>

#include "client/cache.h"
#include "dns/message.h"

namespace zorvik::client {

// The A and AAAA glue for `host` in the additional section of `referral`,
// in its order, each address once.
std::vector<std::string> Glue(const dns::Message& referral,
                              const std::string& host);

// How a step learnt a delegation: the zone it asked and its best response's
// cost, and whether it is a step of the top-level trace.
struct LearntBy {
  std::string parent;
  Duration cost{0};
  bool top_level = false;
};

// Records in `dcache` every server that the NS records of `referral` owned
// by `zone` name, each with its glue (also stored in `lcache`, replacing
// what was there, also when there is none), and how `by` learnt the zone.
void RecordDelegation(const dns::Message& referral, const std::string& zone,
                      const LearntBy& by, DelegationCache& dcache,
                      LookupCache& lcache);

}  // namespace zorvik::client
