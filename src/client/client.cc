#include "client/client.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "client/addresses.h"
#include "client/classify.h"
#include "client/delegation.h"
#include "client/limits.h"
#include "dns/name.h"
#include "dns/wire.h"

namespace zorvik::client {
namespace {

// The addresses of a fan-out and how many are past the bounds.
struct Planned {
  FanoutPlan plan;
  std::size_t over_bounds = 0;
};

// Every distinct address of `family` of every server, within the bounds
// on addresses per server and per step.
Planned PlanFanout(const std::vector<Server>& servers, AddressFamily family) {
  Planned planned;
  FanoutPlan& plan = planned.plan;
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
        ++planned.over_bounds;
        continue;
      }
      plan.addrs.push_back(std::move(distinct[k]));
      plan.owners.push_back(owner);
    }
  }
  return planned;
}

// Why `server` has no address of `family` to query, after its lookup (if
// any) found none for the reason `why`; empty when it has one.
std::string NoAddressReason(const Server& server, AddressFamily family,
                            const std::string& why) {
  if (std::any_of(
          server.Addrs.begin(), server.Addrs.end(),
          [&](const std::string& a) { return FamilyWanted(family, a); })) {
    return "";
  }
  if (!server.Addrs.empty()) {
    return family == AddressFamily::kIPv4
               ? "only IPv6 addresses, and only IPv4 is asked"
               : "only IPv4 addresses, and only IPv6 is asked";
  }
  if (server.LookupErr) return server.LookupErr.message();
  return why.empty() ? "no address records" : why;
}

}  // namespace

// A step whose best response is certain, while its other exchanges may
// still run, and the latch its report opens once written.
struct Client::PendingStep {
  explicit PendingStep(Scheduler& scheduler) : reported(scheduler, 1) {}

  // Moves the collected responses into the step with the index of the
  // best; requires every exchange of the step to have ended, or the step
  // to be dropped after.
  void Finish() {
    if (finished) return;
    finished = true;
    step.responses = std::move(collector->responses());
    step.best = collector->Best();
    FinishSide(0);
  }
  // The same for the side queries from `first` on.
  void FinishSide(std::size_t first) {
    for (std::size_t i = first; i < side.size(); ++i) {
      step.side[i].responses = std::move(side[i]->responses());
    }
  }

  Step step;
  std::shared_ptr<Collector> collector;
  std::vector<std::shared_ptr<Collector>> side;  // one per step.side
  std::vector<Server> servers;  // those asked, for side queries
  Latch reported;
  bool finished = false;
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
  run_start_ = transport_->Now();
  std::optional<TraceResult> result =
      runLoop(trace(query, onStep ? &onStep : nullptr, true, Lineage()));
  if (!result) return TraceResult{TraceEnd::kDeadline, nullptr, {}, {}, {}};
  return *std::move(result);
}

Task<TraceResult> Client::trace(dns::Message query, const StepCallback* onStep,
                                bool top_level, Lineage lineage) {
  if (query.question.empty()) {
    co_return TraceResult{TraceEnd::kError,
                          nullptr,
                          Duration{0},
                          Error("query has no question"),
                          {}};
  }
  const uint16_t qtype = query.question[0].type;
  const bool observed = lineage.lookup != 0 && observer_ != nullptr;
  // Reports of steps whose exchanges still run; they go with the trace.
  TaskScope reports;
  std::shared_ptr<PendingStep> reporting;  // the last step handed on
  TraceResult result{TraceEnd::kStepLimit, nullptr, Duration{0}, Error(), {}};
  std::shared_ptr<PendingStep> previous;
  for (int number = 1; number <= kMaxSteps; ++number) {
    const Delegation* parent =
        top_level && previous && previous->step.delegation
            ? &*previous->step.delegation
            : nullptr;
    const std::shared_ptr<PendingStep> pending =
        co_await askZone(number, query, top_level, lineage, parent);
    Step& step = pending->step;
    // Reaching the zone costs what this trace did not know of it.
    result.total += DCache.Reach(step.zone, lineage.known);
    DCache.Mark(step.zone, &lineage.known);
    const std::optional<std::size_t> best_index = pending->collector->Best();
    if (!best_index) {
      pending->Finish();
      result = FailedStep(step, result.total);
      if (onStep != nullptr) {
        Spawn(reports, reportStep(reporting, pending, onStep));
        reporting = pending;
      }
      if (observed) Spawn(detached_, observeStep(pending, lineage.lookup));
      break;
    }
    const Response& best = pending->collector->responses()[*best_index];
    result.total += best.Cost();
    const std::shared_ptr<const dns::Message> reply = best.Msg;
    applyClassification(
        *reply, Classify(*reply, query.question[0].name, qtype, step.zone),
        LearntBy{step.zone, best.Cost(), top_level}, &step, &query);
    if (step.delegation) {
      lineage.known.zones.insert(dns::CanonicalName(step.delegation->zone));
    }
    if (onStep != nullptr) {
      Spawn(reports, reportStep(reporting, pending, onStep));
      reporting = pending;
    }
    // After the best was read: once the exchanges end, the responses move
    // into the step.
    if (observed) Spawn(detached_, observeStep(pending, lineage.lookup));
    if (step.type == ResponseTypeFinal) {
      result.end = TraceEnd::kAnswer;
      result.reply = reply;
      break;
    }
    previous = pending;
  }
  if (reporting) co_await reporting->reported.Wait();
  co_return result;
}

void Client::applyClassification(const dns::Message& reply, Classification c,
                                 const LearntBy& by, Step* step,
                                 dns::Message* query) {
  step->type = c.type;
  step->unfollowed = std::move(c.unfollowed);
  if (c.type == ResponseTypeDelegation) {
    RecordDelegation(reply, c.zone, by, DCache, LCache);
    step->delegation = Delegation{c.zone, {}};
    if (auto [zone, servers] = DCache.Get(c.zone); domainEqual(zone, c.zone))
      step->delegation->servers = std::move(servers);
  } else if (c.type == ResponseTypeCNAME) {
    step->alias = std::move(c.alias);
    step->target = c.target;
    query->question[0].name = std::move(c.target);
  }
}

Task<> Client::reportStep(std::shared_ptr<PendingStep> earlier,
                          std::shared_ptr<PendingStep> pending,
                          const StepCallback* onStep) {
  if (earlier) co_await earlier->reported.Wait();
  co_await pending->collector->Done().Wait();
  for (const std::shared_ptr<Collector>& side : pending->side) {
    co_await side->Done().Wait();
  }
  pending->Finish();
  if (!judges_.empty()) co_await askFollowUps(*pending);
  (*onStep)(pending->step);
  pending->reported.Open();
}

Task<> Client::observeStep(std::shared_ptr<PendingStep> pending, int id) {
  co_await pending->collector->Done().Wait();
  pending->Finish();
  observer_->SubTraceStep(id, pending->step);
}

Task<std::shared_ptr<Client::PendingStep>> Client::askZone(
    int number, const dns::Message& query, bool top_level, Lineage& lineage,
    const Delegation* parent) {
  auto pending = std::make_shared<PendingStep>(scheduler_);
  Step& step = pending->step;
  step.number = number;
  step.query = query;
  auto [zone, servers] = DCache.Get(query.question[0].name, top_level,
                                    query.question[0].type == dns::kTypeDS);
  step.zone = std::move(zone);
  // The top-level trace marks the zone a delegation entered complete, and
  // no deeper complete zone holds the name (the step before would have
  // asked it instead): the step after a delegation asks the zone it
  // entered.
  if (parent != nullptr) step.parent = *parent;
  step.not_queried = co_await lookupAddresses(query, servers, lineage, number,
                                              &step.unaddressed);
  const bool judged = top_level && !judges_.empty();
  pending->collector =
      ParallelQuery(query, step.zone, servers, &step.not_sent, judged);
  // Only a step with nothing to query says why each server had nothing.
  std::size_t without = step.unaddressed.size();
  for (const Skipped& cut : step.not_queried) without += cut.count;
  if (without < servers.size()) step.unaddressed.clear();
  if (judged) {
    pending->servers = servers;
    askJudges(*pending);
  }
  co_await pending->collector->Decided().Wait();
  step.decided = transport_->Now() - run_start_;
  co_return pending;
}

void Client::askJudges(PendingStep& pending) {
  std::vector<dns::Question> questions;
  std::vector<dns::Question> over_tcp;
  for (StepJudge* judge : judges_) {
    std::vector<dns::Question> asked = judge->SideQuestions(pending.step);
    questions.insert(questions.end(), asked.begin(), asked.end());
    asked = judge->TcpSideQuestions(pending.step);
    over_tcp.insert(over_tcp.end(), asked.begin(), asked.end());
  }
  askSide(pending, std::move(questions));
  // With every query over TCP already, these were asked above.
  if (Transport != net::Protocol::kTcp) {
    askSide(pending, std::move(over_tcp), net::Protocol::kTcp);
  }
}

void Client::askSide(PendingStep& pending, std::vector<dns::Question> questions,
                     std::optional<net::Protocol> transport) {
  Step& step = pending.step;
  for (dns::Question& question : questions) {
    const bool asked = std::any_of(
        step.side.begin(), step.side.end(), [&](const SideQuery& side) {
          return side.question == question && side.transport == transport;
        });
    if (asked) continue;
    SideQuery& side = step.side.emplace_back();
    side.question = std::move(question);
    side.transport = transport;
    dns::Message query = step.query;
    query.question = {side.question};
    pending.side.push_back(ParallelQuery(query, step.zone, pending.servers,
                                         &side.not_sent, true, transport));
  }
}

Task<> Client::askFollowUps(PendingStep& pending) {
  std::vector<dns::Question> questions;
  for (StepJudge* judge : judges_) {
    std::vector<dns::Question> asked = judge->FollowUpQuestions(pending.step);
    questions.insert(questions.end(), asked.begin(), asked.end());
  }
  const std::size_t first = pending.side.size();
  askSide(pending, std::move(questions));
  for (std::size_t i = first; i < pending.side.size(); ++i) {
    co_await pending.side[i]->Done().Wait();
  }
  pending.FinishSide(first);
}

Task<std::vector<Skipped>> Client::lookupAddresses(
    const dns::Message& query, std::vector<Server>& servers, Lineage& lineage,
    int step, std::vector<Unaddressed>* unaddressed) {
  std::vector<std::string> bounds(servers.size());
  std::vector<std::string> whys(servers.size());
  std::vector<Task<>> lookups;
  std::vector<std::string> looked_up;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    Server& server = servers[i];
    if (!server.Addrs.empty()) continue;
    // A cache hit needs no task: it sends nothing, and costs only what this
    // trace did not know of it.
    if (const std::optional<Duration> cost =
            LCache.Cost(server.Name, lineage.known, DCache)) {
      server.Addrs = LCache.Get(server.Name);
      server.LookupRTT = *cost;
      continue;
    }
    lookups.push_back(
        lookupServer(query, server, lineage, step, &bounds[i], &whys[i]));
    looked_up.push_back(dns::CanonicalName(server.Name));
  }
  if (!lookups.empty()) co_await WhenAll(std::move(lookups));
  lineage.known.hosts.insert(looked_up.begin(), looked_up.end());

  std::map<std::string, std::size_t> by_bound;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (servers[i].Addrs.empty() && !bounds[i].empty()) ++by_bound[bounds[i]];
    if (bounds[i].empty()) {
      std::string reason = NoAddressReason(servers[i], Family, whys[i]);
      if (!reason.empty()) {
        unaddressed->push_back(Unaddressed{servers[i].Name, std::move(reason)});
      }
    }
  }
  std::vector<Skipped> not_queried;
  not_queried.reserve(by_bound.size());
  for (auto& [reason, count] : by_bound) {
    not_queried.push_back(Skipped{count, reason});
  }
  co_return not_queried;
}

Task<> Client::lookupServer(const dns::Message& query, Server& server,
                            const Lineage& lineage, int step,
                            std::string* bound, std::string* why) {
  dns::Message q = query;
  q.SetQuestion(server.Name, 0);
  q.header.rd = query.header.rd;  // as the trace asks: -rd=false clears it
  HostAddrs found = co_await lookupHost(std::move(q), lineage, step);
  server.Addrs = std::move(found.addrs);
  server.LookupRTT = found.rtt;
  if (found.err) server.LookupErr = std::move(found.err);
  *bound = std::move(found.bound);
  *why = std::move(found.why);
}

std::shared_ptr<Collector> Client::ParallelQuery(
    const dns::Message& query, std::string_view zone,
    const std::vector<Server>& servers, std::vector<Skipped>* unsent,
    bool keep_replies, std::optional<net::Protocol> transport) {
  Planned planned = PlanFanout(servers, Family);
  FanoutPlan& plan = planned.plan;
  if (planned.over_bounds > 0) {
    unsent->push_back(Skipped{planned.over_bounds, kOverAddressBounds});
  }
  const std::size_t granted = takeExchanges(plan.addrs.size());
  if (granted < plan.addrs.size()) {
    unsent->push_back(
        Skipped{plan.addrs.size() - granted, BudgetSpent(exchange_budget_)});
    plan.addrs.resize(granted);
    plan.owners.resize(granted);
  }
  plan.protocol = transport.value_or(Transport);
  if (plan.protocol == net::Protocol::kUdp) {
    plan.retry_over_tcp = [this] { return takeExchanges(1) == 1; };
  }
  return Collector::Start(*transport_, scheduler_, query, zone, std::move(plan),
                          Timeout, run_start_, keep_replies);
}

}  // namespace zorvik::client
