#include "client/client.h"

#include <algorithm>
#include <coroutine>
#include <optional>
#include <utility>

#include "client/addresses.h"
#include "client/limits.h"
#include "client/names.h"
#include "dns/wire.h"

namespace zorvik::client {
namespace {

// The byte length of `name` written fully qualified.
std::size_t QualifiedLength(std::string_view name) {
  return name.size() + (IsFullyQualified(name) ? 0 : 1);
}

// The A and AAAA glue for `host` in the additional section, in its order,
// each address once.
std::vector<std::string> Glue(const dns::Message& msg,
                              const std::string& host) {
  std::vector<std::string> addrs;
  for (const dns::Record& rr : msg.additional) {
    if (rr.type != dns::kTypeA && rr.type != dns::kTypeAAAA) continue;
    if (!domainEqual(rr.name, host)) continue;
    if (std::optional<std::string> text = dns::AddressText(rr)) {
      AddDistinct(&addrs, *std::move(text));
    }
  }
  return addrs;
}

// The exchanges of one round still to come, and the task that waits for
// them. Cancels the round when the waiting task goes first.
class Round {
 public:
  explicit Round(net::Transport& transport) : transport_(transport) {}
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;
  ~Round() {
    if (left_ > 0) transport_.Cancel(id_);
  }

  void Start(net::RoundId id, std::size_t exchanges) {
    id_ = id;
    left_ = exchanges;
  }
  // Counts one delivery; the waiting task resumes after the last.
  void Delivered() {
    if (--left_ == 0 && waiter_) std::exchange(waiter_, {}).resume();
  }

  bool await_ready() const noexcept { return left_ == 0; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter_ = h; }
  void await_resume() const noexcept {}

 private:
  net::Transport& transport_;
  net::RoundId id_ = 0;
  std::size_t left_ = 0;
  std::coroutine_handle<> waiter_;
};

}  // namespace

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
                                   const StepCallback& onStep,
                                   const CNAMECallback& onCNAME) {
  std::optional<TraceResult> result =
      runLoop(trace(query, onStep ? &onStep : nullptr,
                    onCNAME ? &onCNAME : nullptr, LookupChain()));
  if (!result) return TraceResult{nullptr, Duration{0}, Error(), true};
  return *std::move(result);
}

Task<TraceResult> Client::trace(dns::Message working,
                                const StepCallback* onStep,
                                const CNAMECallback* onCNAME,
                                LookupChain chain) {
  if (working.question.empty())
    co_return TraceResult{nullptr, Duration{0}, Error("query has no question")};
  std::string name = working.question[0].name;
  const uint16_t qtype = working.question[0].type;
  Duration total{0};
  std::size_t zoneFloor = 1;

  for (int step = 1; step <= kMaxSteps; ++step) {
    std::vector<Server> servers = DCache.Get(name).second;
    co_await lookupAddresses(working, servers, chain);
    working.question[0].name = name;
    const Responses responses = co_await ParallelQuery(working, servers);

    const Response best = responses.Fastest();
    if (!best.Msg) {
      if (!responses.empty()) {
        const Response& first = responses.front();
        co_return TraceResult{first.Msg, total + first.RTT, first.Err};
      }
      if (!responses.NotSent.empty()) {
        co_return TraceResult{nullptr, total,
                              Error(responses.NotSent.front().Reason)};
      }
      co_return TraceResult{nullptr, total, Error("no response")};
    }
    total += best.Cost();
    const dns::Message& reply = *best.Msg;

    // Classify: an answer for the current name ends the trace, CNAMEs lead
    // on (every one of them, in order), else a referral to a zone deeper
    // than the last accepted one delegates.
    std::optional<ResponseType> type;
    std::string alias;
    for (const dns::Record& rr : reply.answer) {
      if (rr.type == qtype && domainEqual(rr.name, name)) {
        type = ResponseTypeFinal;
        break;
      }
      if (rr.type != dns::kTypeCNAME) continue;
      std::optional<std::string> target = dns::TargetName(rr);
      if (!target) continue;
      type = ResponseTypeCNAME;
      alias = rr.name;
      name = *std::move(target);
      zoneFloor = 1;
    }
    if (!type) {
      for (const dns::Record& rr : reply.authority) {
        if (rr.type == dns::kTypeNS && QualifiedLength(rr.name) > zoneFloor) {
          type = ResponseTypeDelegation;
          zoneFloor = QualifiedLength(rr.name);
          break;
        }
      }
    }
    if (!type) type = ResponseTypeFinal;

    if (*type == ResponseTypeDelegation) {
      // Sub-traces (no onStep) record only the first NS record; the report
      // of the top-level trace lists every server of the new zone.
      for (const dns::Record& rr : reply.authority) {
        if (rr.type != dns::kTypeNS) continue;
        if (std::optional<std::string> host = dns::TargetName(rr)) {
          std::vector<std::string> glue = Glue(reply, *host);
          Server server{*host, !glue.empty(), rr.ttl,
                        glue,  Duration{0},   Error()};
          DCache.Add(rr.name, std::move(server));
          LCache.Set(*host, std::move(glue));
        }
        if (onStep == nullptr) break;
      }
    }

    if (onStep != nullptr)
      (*onStep)(step, dns::Message(working), responses, *type);
    if (*type == ResponseTypeFinal)
      co_return TraceResult{best.Msg, total, Error()};
    if (*type == ResponseTypeCNAME && onCNAME != nullptr)
      (*onCNAME)(alias, name);
  }
  co_return TraceResult{nullptr, total, Error()};
}

Task<> Client::lookupAddresses(const dns::Message& query,
                               std::vector<Server>& servers,
                               const LookupChain& chain) {
  std::vector<Task<>> lookups;
  for (Server& server : servers) {
    if (!server.Addrs.empty()) continue;
    // A cache hit needs no task: it sends nothing and takes no time.
    if (std::vector<std::string> cached = LCache.Get(server.Name);
        !cached.empty()) {
      server.Addrs = std::move(cached);
      continue;
    }
    lookups.push_back(lookupServer(query, server, chain));
  }
  if (!lookups.empty()) co_await WhenAll(std::move(lookups));
}

Task<> Client::lookupServer(const dns::Message& query, Server& server,
                            const LookupChain& chain) {
  dns::Message q = query;
  q.SetQuestion(server.Name, 0);
  HostAddrs found = co_await lookupHost(std::move(q), chain);
  server.Addrs = std::move(found.addrs);
  server.LookupRTT = found.rtt;
  if (found.err) server.LookupErr = std::move(found.err);
}

Task<Responses> Client::ParallelQuery(const dns::Message& query,
                                      const std::vector<Server>& servers) {
  Responses responses;
  std::vector<std::string> addrs;
  std::vector<std::shared_ptr<const Server>> owners;
  std::size_t over_bounds = 0;
  for (const Server& server : servers) {
    std::vector<std::string> distinct;
    for (const std::string& addr : server.Addrs) {
      if (FamilyWanted(Family, addr)) AddDistinct(&distinct, addr);
    }
    if (distinct.empty()) continue;
    const auto owner = std::make_shared<const Server>(server);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
      if (k >= kMaxAddressesPerServer || addrs.size() >= kMaxAddressesPerStep) {
        ++over_bounds;
        continue;
      }
      addrs.push_back(std::move(distinct[k]));
      owners.push_back(owner);
    }
  }
  if (over_bounds > 0) {
    responses.NotSent.push_back(NotSent{over_bounds, kOverAddressBounds});
  }
  const std::size_t granted = takeExchanges(addrs.size());
  if (granted < addrs.size()) {
    responses.NotSent.push_back(
        NotSent{addrs.size() - granted, BudgetSpent(exchange_budget_)});
    addrs.resize(granted);
  }
  if (addrs.empty()) co_return responses;

  responses.reserve(addrs.size());
  std::optional<std::size_t> best;  // index of the best response so far
  Round round(*transport_);
  const auto deliver = [&](std::size_t i, net::Exchange x) {
    Response r;
    r.Server = owners[i];
    r.Addr = addrs[i];
    r.Msg = std::move(x.reply);
    r.RTT = x.rtt;
    r.Err = std::move(x.err);
    if (r.Msg) {
      r.Size = dns::WireSize(*r.Msg);
      r.Nsid = dns::Nsid(*r.Msg).value_or("");
    }
    const bool better =
        !r.Err && r.Msg && (!best || r.Cost() < responses[*best].Cost());
    // Kept: the best reply so far and, until there is one, the first,
    // whose reply and error end the trace without one.
    if (better) {
      if (!responses.empty()) responses[best.value_or(0)].Msg.reset();
      best = responses.size();
    } else if (!responses.empty()) {
      r.Msg.reset();
    }
    responses.push_back(std::move(r));
    round.Delivered();
  };
  round.Start(transport_->ExchangeAll(query, addrs, Timeout, deliver),
              addrs.size());
  co_await round;
  co_return responses;
}

}  // namespace zorvik::client
