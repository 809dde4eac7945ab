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

// Records in `dcache` the servers that the NS records of `referral` owned by
// `zone` name, each with its glue (also stored in `lcache`, replacing what
// was there). With `every_server` false only the first such record is
// recorded, which is enough for a sub-trace; with it true every one is, and
// `zone` is marked complete.
void RecordDelegation(const dns::Message& referral, const std::string& zone,
                      bool every_server, DelegationCache& dcache,
                      LookupCache& lcache);

}  // namespace zorvik::client
