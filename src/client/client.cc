#include "client/client.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "client/limits.h"
#include "client/names.h"

namespace zorvik::client {
namespace {

// The byte length of `name` written fully qualified.
std::size_t QualifiedLength(std::string_view name) {
  return name.size() + (IsFullyQualified(name) ? 0 : 1);
}

// The A and AAAA glue for `host` in the additional section, in its order.
std::vector<std::string> Glue(const dns::Message& msg,
                              const std::string& host) {
  std::vector<std::string> addrs;
  for (const dns::Record& rr : msg.additional) {
    if (rr.type != dns::kTypeA && rr.type != dns::kTypeAAAA) continue;
    if (!domainEqual(rr.name, host)) continue;
    if (std::optional<std::string> text = dns::AddressText(rr)) {
      addrs.push_back(*std::move(text));
    }
  }
  return addrs;
}

}  // namespace

Client::Client(std::shared_ptr<net::Transport> transport, Duration timeout,
               AddressFamily family, std::size_t exchange_budget)
    : Timeout(timeout),
      Family(family),
      transport_(std::move(transport)),
      exchanges_left_(exchange_budget) {}

std::shared_ptr<Client> Client::Create(
    std::shared_ptr<net::Transport> transport, Duration timeout,
    AddressFamily family, std::size_t exchange_budget) {
  return std::shared_ptr<Client>(
      new Client(std::move(transport), timeout, family, exchange_budget));
}

std::size_t Client::takeExchanges(std::size_t wanted) {
  std::size_t left = exchanges_left_.load();
  std::size_t granted;
  do {
    granted = std::min(wanted, left);
  } while (!exchanges_left_.compare_exchange_weak(left, left - granted));
  return granted;
}

TraceResult Client::RecursiveQuery(const dns::Message& query,
                                   const StepCallback& onStep,
                                   const CNAMECallback& onCNAME) {
  return trace(query, onStep, onCNAME, LookupChain());
}

TraceResult Client::trace(const dns::Message& query, const StepCallback& onStep,
                          const CNAMECallback& onCNAME,
                          const LookupChain& chain) {
  if (query.question.empty())
    return {nullptr, Duration{0}, Error("query has no question")};
  dns::Message working = query;
  std::string name = working.question[0].name;
  const uint16_t qtype = working.question[0].type;
  Duration total{0};
  std::size_t zoneFloor = 1;

  for (int step = 1; step <= kMaxSteps; ++step) {
    std::vector<Server> servers = DCache.Get(name).second;
    lookupAddresses(working, servers, chain);
    working.question[0].name = name;
    const Responses responses = ParallelQuery(working, servers);

    const Response best = responses.Fastest();
    if (!best.Msg) {
      if (responses.empty()) return {nullptr, total, Error("no response")};
      const Response& first = responses.front();
      return {first.Msg, total + first.RTT, first.Err};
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
        if (!onStep) break;
      }
    }

    if (onStep) onStep(step, dns::Message(working), responses, *type);
    if (*type == ResponseTypeFinal) return {best.Msg, total, Error()};
    if (*type == ResponseTypeCNAME && onCNAME) onCNAME(alias, name);
  }
  return {nullptr, total, Error()};
}

void Client::lookupAddresses(const dns::Message& query,
                             std::vector<Server>& servers,
                             const LookupChain& chain) {
  const auto lookup = [this, &query, &chain](Server* server, LookupSlot slot) {
    dns::Message q = query;
    q.SetQuestion(server->Name, 0);
    HostAddrs found = lookupHost(q, chain, std::move(slot));
    server->Addrs = std::move(found.addrs);
    server->LookupRTT = found.rtt;
    if (found.err) server->LookupErr = std::move(found.err);
  };
  std::vector<Server*> pending;
  for (Server& server : servers) {
    if (!server.Addrs.empty()) continue;
    // A cache hit needs no task: it sends nothing and takes no time.
    if (std::vector<std::string> cached = LCache.Get(server.Name);
        !cached.empty()) {
      server.Addrs = std::move(cached);
      continue;
    }
    pending.push_back(&server);
  }
  if (pending.empty()) return;

  std::atomic<std::size_t> next{0};  // the top-level workers' next server
  std::vector<std::thread> tasks;    // joined before `next` goes
  if (chain.empty()) {
    // The top-level trace looks up every server, however many, through a
    // few workers that wait for lookup slots; they leave the other slots to
    // the nested lookups of their own sub-traces.
    const auto worker = [&] {
      for (std::size_t i; (i = next++) < pending.size();) {
        lookup(pending[i], awaitLookupSlot());
      }
    };
    const std::size_t workers =
        std::min<std::size_t>(pending.size(), kMaxTopLevelLookups);
    for (std::size_t k = 0; k < workers; ++k) {
      try {
        tasks.emplace_back(worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    // Without any thread the trace's own thread does the work.
    if (tasks.empty()) worker();
  } else {
    for (Server* server : pending) {
      // Without a free slot, or without a thread, the lookup runs here and
      // fails at once for want of a slot.
      if (LookupSlot slot = tryAcquireLookupSlot()) {
        try {
          tasks.emplace_back(lookup, server, slot);
          continue;
        } catch (const std::system_error&) {
        }
      }
      lookup(server, nullptr);
    }
  }
  for (std::thread& task : tasks) task.join();
}

Responses Client::ParallelQuery(const dns::Message& query,
                                const std::vector<Server>& servers) {
  std::vector<std::string> addrs;
  std::vector<const Server*> owners;
  for (const Server& server : servers) {
    for (const std::string& addr : server.Addrs) {
      if (!FamilyWanted(Family, addr)) continue;
      addrs.push_back(addr);
      owners.push_back(&server);
    }
  }
  Responses responses;
  responses.reserve(addrs.size());
  if (addrs.empty()) return responses;
  // Exchanges past the run's budget fail at once, so they arrive first.
  const std::size_t granted = takeExchanges(addrs.size());
  for (std::size_t i = granted; i < addrs.size(); ++i) {
    responses.push_back(Response{*owners[i], addrs[i], nullptr, Duration{0},
                                 Error(kBudgetSpent)});
  }
  if (granted == 0) return responses;
  transport_->ExchangeAll(
      query, std::span<const std::string>(addrs).first(granted), Timeout,
      [&](std::size_t i, net::Exchange x) {
        std::string nsid =
            x.reply ? dns::Nsid(*x.reply).value_or("") : std::string();
        responses.push_back(Response{*owners[i], addrs[i], std::move(x.reply),
                                     x.rtt, std::move(x.err),
                                     std::move(nsid)});
      });
  return responses;
}

}  // namespace zorvik::client
