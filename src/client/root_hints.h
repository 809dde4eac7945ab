// The built-in root hints as the caches read them.
#pragma once

#include <vector>

#include "client/types.h"

namespace zorvik::client {

// The same records as rootServers, in storage that is never destroyed:
// sub-traces that nobody waits for any more may still read it while the
// process ends.
const std::vector<Server>& RootHints();

}  // namespace zorvik::client
