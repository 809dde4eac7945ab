// The resolution engine: an iterative trace from the root hints down the
// delegations, asking every server of each zone on every address at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/cache.h"
#include "client/family.h"
#include "client/limits.h"
#include "client/types.h"
#include "net/transport.h"

namespace zorvik::client {

// Called once per step that had an error-free response: step number (from
// 1), a copy of the query as sent, all of the step's responses, its kind.
using StepCallback =
    std::function<void(int step, const dns::Message& query,
                       const Responses& responses, ResponseType type)>;
// Called after onStep for a CNAME step: the alias and the target.
using CNAMECallback =
    std::function<void(const std::string& alias, const std::string& target)>;

struct TraceResult {
  std::shared_ptr<const dns::Message> reply;  // may be absent without error
  Duration total{0};                          // the cold path total
  Error err;
};

// One Client serves a whole run. It is shared (std::shared_ptr) by every
// task that uses it, so a sub-trace left running keeps it alive.
class Client : public std::enable_shared_from_this<Client> {
 public:
  // `family`: the only addresses queried, and the only address records an
  // address lookup traces (A for kIPv4, AAAA for kIPv6).
  // `exchange_budget`: how many exchanges the whole run may send (see
  // kMaxExchanges); those past it fail at once.
  static std::shared_ptr<Client> Create(
      std::shared_ptr<net::Transport> transport, Duration timeout,
      AddressFamily family = AddressFamily::kAny,
      std::size_t exchange_budget = kMaxExchanges);

  // Traces the first question of `query` (left unmodified). Either callback
  // may be empty.
  TraceResult RecursiveQuery(const dns::Message& query,
                             const StepCallback& onStep,
                             const CNAMECallback& onCNAME);

  // Sends `query` to every address of the run's family of every server at
  // once; one Response per address, in order of arrival.
  Responses ParallelQuery(const dns::Message& query,
                          const std::vector<Server>& servers);

  const Duration Timeout;
  const AddressFamily Family;
  DelegationCache DCache;
  LookupCache LCache;

 private:
  friend class ClientTestPeer;

  // The result of one name-server address lookup.
  struct HostAddrs {
    std::vector<std::string> addrs;
    Duration rtt{0};
    Error err;
  };
  // The host names being looked up above a sub-trace, outermost first.
  using LookupChain = std::vector<std::string>;
  // Held by a lookup and its sub-traces while they run; releases one of the
  // Client's lookup slots when the last holder lets go.
  using LookupSlot = std::shared_ptr<const void>;

  Client(std::shared_ptr<net::Transport> transport, Duration timeout,
         AddressFamily family, std::size_t exchange_budget);
  // Takes up to `wanted` exchanges from the run's budget; how many it got.
  std::size_t takeExchanges(std::size_t wanted);

  // RecursiveQuery, run below the address lookups of `chain`.
  TraceResult trace(const dns::Message& query, const StepCallback& onStep,
                    const CNAMECallback& onCNAME, const LookupChain& chain);
  // Looks up, in parallel, the addresses of every server in `servers` that
  // has none, writing each result into that server's own entry.
  void lookupAddresses(const dns::Message& query, std::vector<Server>& servers,
                       const LookupChain& chain);
  // The addresses of the first question's name: from the LookupCache, or by
  // an A and an AAAA sub-trace side by side (only one of them with -4/-6).
  HostAddrs lookupHost(const dns::Message& query);
  HostAddrs lookupHost(const dns::Message& query, const LookupChain& chain,
                       LookupSlot slot);
  // One of the lookup slots, or null when all are taken. Never blocks, so
  // nested lookups cannot deadlock waiting for their ancestors' slots.
  LookupSlot tryAcquireLookupSlot();
  // One of the lookup slots, waiting for one to be given back. Only the
  // top-level trace's lookups wait: they hold no slot while they do.
  LookupSlot awaitLookupSlot();

  std::shared_ptr<net::Transport> transport_;
  std::atomic<std::size_t> exchanges_left_;
  std::atomic<int> lookups_running_{0};
  // Signalled under slot_mu_ whenever a lookup slot is given back.
  std::mutex slot_mu_;
  std::condition_variable slot_freed_;
};

}  // namespace zorvik::client
