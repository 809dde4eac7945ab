// Test access to the Client's internal lookup operations.
#pragma once

#include <memory>

#include "client/client.h"

namespace zorvik::client {

class ClientTestPeer {
 public:
  using HostAddrs = Client::HostAddrs;
  using LookupSlot = Client::LookupSlot;

  static HostAddrs LookupHost(Client& client, const dns::Message& query) {
    return client.lookupHost(query);
  }
  static LookupSlot TryAcquireLookupSlot(Client& client) {
    return client.tryAcquireLookupSlot();
  }
};

}  // namespace zorvik::client
