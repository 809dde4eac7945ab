// Name-server address lookups: an A and an AAAA sub-trace side by side.
#include <algorithm>
#include <coroutine>
#include <optional>
#include <utility>

#include "client/addresses.h"
#include "client/client.h"
#include "client/limits.h"

namespace zorvik::client {

// Where the sub-traces of one lookup deliver their results, and the latch
// the lookup waits on: it opens at the first failure or after the last
// result. It is shared, so it outlives a lookup that returned early or went.
struct Client::SubTraces {
  SubTraces(Scheduler& scheduler, std::size_t count) : done(scheduler, count) {}

  void Deliver(TraceResult r) {
    if (done.IsOpen()) return;  // the lookup has moved on
    if (r.err) {
      err = std::move(r.err);
      bound = std::move(r.bound);
      done.Open();
      return;
    }
    rtt = std::max(rtt, r.total);
    if (r.reply) {
      for (const dns::Record& rr : r.reply->answer) {
        if (std::optional<std::string> addr = dns::AddressText(rr)) {
          AddDistinct(&addrs, *std::move(addr));
        }
      }
    }
    done.CountDown();
  }

  std::vector<std::string> addrs;
  Duration rtt{0};
  Error err;
  std::string bound;
  Latch done;
};

Task<Client::HostAddrs> Client::lookupHost(dns::Message query,
                                           LookupChain chain) {
  if (query.question.empty())
    co_return HostAddrs{{}, Duration{0}, Error("query has no question"), {}};
  const std::string name = query.question[0].name;
  if (std::vector<std::string> cached = LCache.Get(name); !cached.empty()) {
    co_return HostAddrs{std::move(cached), Duration{0}, Error(), {}};
  }
  const bool looping = std::any_of(
      chain.begin(), chain.end(),
      [&](const std::string& above) { return domainEqual(above, name); });
  if (looping) co_return HostAddrs{{}, Duration{0}, Error(), kLookupLoops};
  if (chain.size() >= kMaxLookupDepth) {
    co_return HostAddrs{{}, Duration{0}, Error(), kLookupTooDeep};
  }

  chain.push_back(name);
  std::vector<uint16_t> types;
  if (Family != AddressFamily::kIPv6) types.push_back(dns::kTypeA);
  if (Family != AddressFamily::kIPv4) types.push_back(dns::kTypeAAAA);
  const auto results = std::make_shared<SubTraces>(scheduler_, types.size());
  for (uint16_t type : types) {
    dns::Message copy = query;
    copy.question[0].type = type;
    Spawn(detached_, subTrace(std::move(copy), chain, results));
  }
  co_await results->done.Wait();

  if (results->err) {
    co_return HostAddrs{{}, Duration{0}, results->err, results->bound};
  }
  LCache.Set(name, results->addrs);
  co_return HostAddrs{results->addrs, results->rtt, Error(), {}};
}

Task<> Client::subTrace(dns::Message query, LookupChain chain,
                        std::shared_ptr<SubTraces> results) {
  TraceResult r =
      co_await trace(std::move(query), nullptr, false, std::move(chain));
  results->Deliver(std::move(r));
}

}  // namespace zorvik::client
