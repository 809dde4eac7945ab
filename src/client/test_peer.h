// Test access to the Client's internal lookup operations.
#pragma once

#include "client/client.h"

namespace zorvik::client {

class ClientTestPeer {
 public:
  using HostAddrs = Client::HostAddrs;

  // Runs one top-level address lookup of the first question's name.
  static HostAddrs LookupHost(Client& client, const dns::Message& query) {
    static const Client::Lineage top_level;
    return client.runLoop(client.lookupHost(query, top_level, 1))
        .value_or(HostAddrs());
  }
};

}  // namespace zorvik::client
