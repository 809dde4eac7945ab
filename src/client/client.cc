#include "client/client.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "client/addresses.h"
#include "client/classify.h"
#include "client/delegation.h"
#include "client/limits.h"
#include "dns/wire.h"

namespace zorvik::client {
namespace {

// The addresses of a fan-out, each with the server it belongs to.
struct FanoutPlan {
  std::vector<std::string> addrs;
  std::vector<std::shared_ptr<const Server>> owners;
  std::size_t over_bounds = 0;  // addresses past the per-server or step bound
};

// Every distinct address of `family` of every server, within the bounds
// on addresses per server and per step.
FanoutPlan PlanFanout(const std::vector<Server>& servers,
                      AddressFamily family) {
  FanoutPlan plan;
  for (const Server& server : servers) {
    std::vector<std::string> distinct;
    for (const std::string& addr : server.Addrs) {
      if (FamilyWanted(family, addr)) AddDistinct(&distinct, addr);
    }
    if (distinct.empty()) continue;
    const auto owner = std::make_shared<const Server>(server);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
      if (k >= kMaxAddressesPerServer ||
          plan.addrs.size() >= kMaxAddressesPerStep) {
        ++plan.over_bounds;
        continue;
      }
      plan.addrs.push_back(std::move(distinct[k]));
      plan.owners.push_back(owner);
    }
  }
  return plan;
}

// Cancels a round that its waiting task leaves before every exchange of it
// has been delivered.
class RoundGuard {
 public:
  RoundGuard(net::Transport& transport, net::RoundId id, const Latch& done)
      : transport_(transport), id_(id), done_(done) {}
  RoundGuard(const RoundGuard&) = delete;
  RoundGuard& operator=(const RoundGuard&) = delete;
  ~RoundGuard() {
    if (!done_.IsOpen()) transport_.Cancel(id_);
  }

 private:
  net::Transport& transport_;
  net::RoundId id_;
  const Latch& done_;
};

}  // namespace

// The responses of one fan-out as they arrive. The transport's delivery
// callback shares it with the waiting task, so the callback never points
// into a frame that may have gone.
struct Client::Collector {
  Collector(Scheduler& scheduler, FanoutPlan fanout, bool nsid)
      : plan(std::move(fanout)),
        wants_nsid(nsid),
        done(scheduler, plan.addrs.size()) {}

  void Deliver(std::size_t i, net::Exchange x) {
    Response r;
    r.Server = plan.owners[i];
    r.Addr = plan.addrs[i];
    r.Msg = std::move(x.reply);
    r.RTT = x.rtt;
    r.Err = std::move(x.err);
    if (r.Msg) {
      r.Size = dns::WireSize(*r.Msg);
      if (wants_nsid) r.Nsid = dns::Nsid(*r.Msg);
    }
    // Kept: the best reply so far and, until there is one, the first,
    // whose reply and error end the trace without one.
    if (Outranks(r, best ? &responses[*best] : nullptr)) {
      if (!responses.empty()) responses[best.value_or(0)].Msg.reset();
      best = responses.size();
    } else if (!responses.empty()) {
      r.Msg.reset();
    }
    responses.push_back(std::move(r));
    done.CountDown();
  }

  FanoutPlan plan;
  const bool wants_nsid;
  Responses responses;
  std::optional<std::size_t> best;
  Latch done;
};

Client::Client(std::shared_ptr<net::Transport> transport, Duration timeout,
               AddressFamily family, std::size_t exchange_budget)
    : Timeout(timeout),
      RunLimit(timeout * kRunLimitTimeouts),
      Family(family),
      transport_(std::move(transport)),
      exchange_budget_(exchange_budget),
      exchanges_left_(exchange_budget) {}

std::size_t Client::takeExchanges(std::size_t wanted) {
  const std::size_t granted = std::min(wanted, exchanges_left_);
  exchanges_left_ -= granted;
  return granted;
}

TraceResult Client::RecursiveQuery(const dns::Message& query,
                                   const StepCallback& onStep) {
  std::optional<TraceResult> result =
      runLoop(trace(query, onStep ? &onStep : nullptr, true, LookupChain()));
  if (!result) return TraceResult{TraceEnd::kDeadline, nullptr, {}, {}, {}};
  return *std::move(result);
}

Task<TraceResult> Client::trace(dns::Message query, const StepCallback* onStep,
                                bool top_level, LookupChain chain) {
  if (query.question.empty()) {
    co_return TraceResult{TraceEnd::kError,
                          nullptr,
                          Duration{0},
                          Error("query has no question"),
                          {}};
  }
  const uint16_t qtype = query.question[0].type;
  Duration total{0};
  for (int number = 1; number <= kMaxSteps; ++number) {
    Step step = co_await askZone(number, query, top_level, chain);
    if (!step.best) co_return FailedStep(step, total);
    total += step.Best().Cost();
    const std::shared_ptr<const dns::Message> reply = step.Best().Msg;
    const std::string& name = query.question[0].name;
    Classification c = Classify(*reply, name, qtype, step.zone);
    step.type = c.type;
    step.unfollowed = std::move(c.unfollowed);
    if (c.type == ResponseTypeDelegation) {
      RecordDelegation(*reply, c.zone, top_level, DCache, LCache);
      step.delegation = Delegation{c.zone, {}};
      if (auto [zone, servers] = DCache.Get(c.zone); domainEqual(zone, c.zone))
        step.delegation->servers = std::move(servers);
    } else if (c.type == ResponseTypeCNAME) {
      step.alias = std::move(c.alias);
      step.target = c.target;
      query.question[0].name = std::move(c.target);
    }
    if (onStep != nullptr) (*onStep)(step);
    if (step.type == ResponseTypeFinal) {
      co_return TraceResult{TraceEnd::kAnswer, reply, total, Error(), {}};
    }
  }
  co_return TraceResult{TraceEnd::kStepLimit, nullptr, total, Error(), {}};
}

Task<Step> Client::askZone(int number, const dns::Message& query,
                           bool top_level, const LookupChain& chain) {
  Step step;
  step.number = number;
  step.query = query;
  auto [zone, servers] = DCache.Get(query.question[0].name, top_level);
  step.zone = std::move(zone);
  step.not_queried = co_await lookupAddresses(query, servers, chain);
  step.responses = co_await ParallelQuery(query, servers);
  step.best = step.responses.Fastest();
  co_return step;
}

Task<std::vector<NotQueried>> Client::lookupAddresses(
    const dns::Message& query, std::vector<Server>& servers,
    const LookupChain& chain) {
  std::vector<std::string> bounds(servers.size());
  std::vector<Task<>> lookups;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    Server& server = servers[i];
    if (!server.Addrs.empty()) continue;
    // A cache hit needs no task: it sends nothing and takes no time.
    if (std::vector<std::string> cached = LCache.Get(server.Name);
        !cached.empty()) {
      server.Addrs = std::move(cached);
      continue;
    }
    lookups.push_back(lookupServer(query, server, chain, &bounds[i]));
  }
  if (!lookups.empty()) co_await WhenAll(std::move(lookups));

  std::map<std::string, std::size_t> by_bound;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (servers[i].Addrs.empty() && !bounds[i].empty()) ++by_bound[bounds[i]];
  }
  std::vector<NotQueried> not_queried;
  not_queried.reserve(by_bound.size());
  for (auto& [reason, count] : by_bound) {
    not_queried.push_back(NotQueried{count, reason});
  }
  co_return not_queried;
}

Task<> Client::lookupServer(const dns::Message& query, Server& server,
                            const LookupChain& chain, std::string* bound) {
  dns::Message q = query;
  q.SetQuestion(server.Name, 0);
  HostAddrs found = co_await lookupHost(std::move(q), chain);
  server.Addrs = std::move(found.addrs);
  server.LookupRTT = found.rtt;
  if (found.err) server.LookupErr = std::move(found.err);
  *bound = std::move(found.bound);
}

Task<Responses> Client::ParallelQuery(const dns::Message& query,
                                      const std::vector<Server>& servers) {
  FanoutPlan plan = PlanFanout(servers, Family);
  Responses unsent;
  if (plan.over_bounds > 0) {
    unsent.NotSent.push_back(NotSent{plan.over_bounds, kOverAddressBounds});
  }
  const std::size_t granted = takeExchanges(plan.addrs.size());
  if (granted < plan.addrs.size()) {
    unsent.NotSent.push_back(
        NotSent{plan.addrs.size() - granted, BudgetSpent(exchange_budget_)});
    plan.addrs.resize(granted);
    plan.owners.resize(granted);
  }
  if (plan.addrs.empty()) co_return unsent;

  const auto collector = std::make_shared<Collector>(
      scheduler_, std::move(plan), dns::Nsid(query).has_value());
  collector->responses.NotSent = std::move(unsent.NotSent);
  collector->responses.reserve(collector->plan.addrs.size());
  const net::RoundId round =
      transport_->ExchangeAll(query, collector->plan.addrs, Timeout,
                              [collector](std::size_t i, net::Exchange x) {
                                collector->Deliver(i, std::move(x));
                              });
  const RoundGuard guard(*transport_, round, collector->done);
  co_await collector->done.Wait();
  co_return std::move(collector->responses);
}

}  // namespace zorvik::client
