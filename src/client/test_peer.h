// Test access to the Client's internal lookup operations.
#pragma once

#include "client/client.h"

namespace zorvik::client {

class ClientTestPeer {
 public:
  using HostAddrs = Client::HostAddrs;

  // Runs one top-level address lookup of the first question's name.
  static HostAddrs LookupHost(Client& client, const dns::Message& query) {
    return client.runLoop(client.lookupHost(query, Client::LookupChain()))
        .value_or(HostAddrs());
  }
};

}  // namespace zorvik::client
