// The resolution engine: an iterative trace from the root hints down the
// delegations, asking every server of each zone on every address at once.
// The whole run is one event loop on one thread (the transport's); every
// trace, sub-trace and address lookup is a task in it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "client/cache.h"
#include "client/classify.h"
#include "client/collector.h"
#include "client/delegation.h"
#include "client/family.h"
#include "client/judge.h"
#include "client/limits.h"
#include "client/observer.h"
#include "client/step.h"
#include "client/types.h"
#include "net/transport.h"

namespace zorvik::client {

// Called once per step of the top-level trace that had an error-free
// response, with the step as a value.
using StepCallback = std::function<void(const Step&)>;

// One Client serves a whole run: its caches, its exchange budget and the
// address sub-traces that outlive the lookups that started them. Those are
// abandoned, unfinished, when the Client goes.
class Client {
 public:
  // `family`: the only addresses queried, and the only address records an
  // address lookup traces (A for kIPv4, AAAA for kIPv6).
  // `exchange_budget`: how many exchanges the whole run may send (see
  // kMaxExchanges).
  Client(std::shared_ptr<net::Transport> transport, Duration timeout,
         AddressFamily family = AddressFamily::kAny,
         std::size_t exchange_budget = kMaxExchanges);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Traces the first question of `query` (left unmodified) as the top-level
  // trace, running the loop until the trace ends or RunLimit has passed
  // since the call. `onStep` may be empty.
  TraceResult RecursiveQuery(const dns::Message& query,
                             const StepCallback& onStep);

  // Adds a judge of the top-level trace's steps; it must outlive the
  // Client's traces. With a judge, every response of a step keeps its reply
  // and the judges' side questions go out in the step's fan-out; the step
  // reaches `onStep` once its follow-up round has ended too.
  void AddJudge(StepJudge& judge) { judges_.push_back(&judge); }
  // Tells `observer` (null: nobody) of every address sub-trace; it must
  // outlive the Client's traces.
  void SetObserver(TraceObserver* observer) { observer_ = observer; }

  const Duration Timeout;
  const Duration RunLimit;  // kRunLimitTimeouts times Timeout
  const AddressFamily Family;
  // How every query goes: over UDP, a truncated reply asked again over TCP
  // at once (each retry one exchange of the budget), or over TCP only.
  net::Protocol Transport = net::Protocol::kUdp;
  DelegationCache DCache;
  LookupCache LCache;

 private:
  friend class ClientTestPeer;

  // The result of one name-server address lookup.
  struct HostAddrs {
    std::vector<std::string> addrs;
    Duration rtt{0};
    Error err;
    // The lookup bound that left it without addresses; empty otherwise.
    std::string bound;
    // Why a lookup that ended well found no address (see
    // Step::unaddressed); empty otherwise.
    std::string why;
  };
  // The host names being looked up above a sub-trace, outermost first.
  using LookupChain = std::vector<std::string>;
  // What a trace inherits from the traces above it, and what it has learnt
  // since.
  struct Lineage {
    LookupChain chain;
    Knowledge known;  // what it knows of the caches
    int lookup = 0;   // its sub-trace's id (SubTraceStart); 0: top level
  };
  struct SubTraces;
  struct PendingStep;

  // Runs `task` on the loop until it ends or RunLimit passes.
  template <typename T>
  std::optional<T> runLoop(Task<T> task);
  // Takes up to `wanted` exchanges from the run's budget; how many it got.
  std::size_t takeExchanges(std::size_t wanted);

  // RecursiveQuery, run below the address lookups of `lineage`. Every trace
  // records every server of each delegation; the top-level trace
  // (`top_level`) asks only zones it recorded itself, and a sub-trace any
  // zone, paying for each step that it did not know (DelegationCache::
  // Reach) as a step of its own. `onStep` may be null.
  Task<TraceResult> trace(dns::Message query, const StepCallback* onStep,
                          bool top_level, Lineage lineage);
  // One step: the servers of the closest cached zone of the first question's
  // name, their addresses looked up, and the query sent to all of them. It
  // ends when the step's best response is certain; the step's other
  // exchanges may still be running. `query` and `lineage` must outlive it;
  // the hosts it looks up join what `lineage` knows.
  // `parent`: at the top level, the delegation of the step before, if any;
  // it becomes the step's parent. The step's responses and best join it
  // when PendingStep::Finish moves them in.
  Task<std::shared_ptr<PendingStep>> askZone(int number,
                                             const dns::Message& query,
                                             bool top_level, Lineage& lineage,
                                             const Delegation* parent);
  // Sends the judges' side questions of `pending`'s step to its servers.
  void askJudges(PendingStep& pending);
  // Sends `questions` not asked yet to the step's servers as side queries,
  // over `transport` (none: the run's).
  void askSide(PendingStep& pending, std::vector<dns::Question> questions,
               std::optional<net::Protocol> transport = std::nullopt);
  // The judges' follow-up round of a step whose exchanges have all ended.
  Task<> askFollowUps(PendingStep& pending);
  // Sets the step's type and what follows from it: for a delegation the
  // zone recorded, learnt `by` the step, for a CNAME the target, which
  // becomes the name `query` asks next.
  void applyClassification(const dns::Message& reply, Classification c,
                           const LearntBy& by, Step* step, dns::Message* query);
  // Tells the observer of step `pending` of sub-trace `id` once its
  // exchanges have all ended.
  Task<> observeStep(std::shared_ptr<PendingStep> pending, int id);
  // Hands `step` to `onStep`, complete, once its exchanges (and the judges'
  // follow-up round) have all ended and the report of `earlier` (if any)
  // has been written.
  Task<> reportStep(std::shared_ptr<PendingStep> earlier,
                    std::shared_ptr<PendingStep> step,
                    const StepCallback* onStep);
  // Sends `query` to every address of the run's family of every server (of
  // `zone`) at once, less those past the bounds or the budget, which
  // `*unsent` lists; the collector gathers one Response per address sent,
  // in order of arrival. Over `transport` when given, else the run's.
  std::shared_ptr<Collector> ParallelQuery(
      const dns::Message& query, std::string_view zone,
      const std::vector<Server>& servers, std::vector<Skipped>* unsent,
      bool keep_replies = false,
      std::optional<net::Protocol> transport = std::nullopt);
  // Looks up, all at once, the addresses of every server in `servers` that
  // has none, for step `step` of the trace of `lineage`, writing each
  // result into that server's own entry; addresses in the LookupCache cost
  // what `lineage` does not know of them. Returns the servers left without
  // addresses by a lookup bound, counted by bound.
  // `*unaddressed` gets each server left without an address, and why.
  Task<std::vector<Skipped>> lookupAddresses(
      const dns::Message& query, std::vector<Server>& servers, Lineage& lineage,
      int step, std::vector<Unaddressed>* unaddressed);
  // Looks up `server`'s addresses; `*bound` gets the lookup bound that cut
  // the lookup short, if one did.
  // `*why` gets why a lookup that ended well found no address.
  Task<> lookupServer(const dns::Message& query, Server& server,
                      const Lineage& lineage, int step, std::string* bound,
                      std::string* why);
  // The addresses of the first question's name, for step `step` of the
  // trace of `parent`: from the LookupCache, or by an A and an AAAA
  // sub-trace side by side (only one of them for -4 or -6), which know what
  // `parent` knew when the lookup began. It returns at the first failed
  // sub-trace; the other runs on in the loop.
  Task<HostAddrs> lookupHost(dns::Message query, const Lineage& parent,
                             int step);
  Task<> subTrace(dns::Message query, Lineage lineage, SubTraceStart start,
                  std::shared_ptr<SubTraces> results);

  std::shared_ptr<net::Transport> transport_;
  const std::size_t exchange_budget_;
  std::size_t exchanges_left_;
  std::vector<StepJudge*> judges_;
  TraceObserver* observer_ = nullptr;
  int sub_traces_ = 0;  // started so far
  // Tasks woken by the loop's deliveries, resumed by the loop after each.
  Scheduler scheduler_;
  // The start of the current top-level trace, on the transport's clock.
  Duration run_start_{0};
  // Sub-traces that nobody awaits. Declared last, so that they go first,
  // before anything they use.
  TaskScope detached_;
};

template <typename T>
std::optional<T> Client::runLoop(Task<T> task) {
  task.Start();
  scheduler_.RunReady();
  if (!task.Done()) {
    // The transport asks after each delivery whether to stop: the tasks
    // the delivery woke go on first.
    transport_->Run(
        [this, &task] {
          scheduler_.RunReady();
          return task.Done();
        },
        RunLimit);
  }
  if (!task.Done()) return std::nullopt;
  return task.Result();
}

}  // namespace zorvik::client
