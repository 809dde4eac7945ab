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
    const std::size_t before = addrs.size();
    if (r.reply) {
      for (const dns::Record& rr : r.reply->answer) {
        if (std::optional<std::string> addr = dns::AddressText(rr)) {
          AddDistinct(&addrs, *std::move(addr));
        }
      }
    }
    if (addrs.size() == before && why.empty()) why = WhyNone(r);
    done.CountDown();
  }

  // Why a trace that ended well gave no address: its reply's status when
  // that is an error or a denial, else "no address records".
  static std::string WhyNone(const TraceResult& r) {
    if (r.end == TraceEnd::kStepLimit) return "step limit reached";
    if (r.reply && dns::ResponseCode(*r.reply) != dns::kRcodeNoError) {
      return std::string(dns::RcodeMnemonic(dns::ResponseCode(*r.reply)));
    }
    return "no address records";
  }

  std::vector<std::string> addrs;
  Duration rtt{0};
  Error err;
  std::string bound;
  std::string why;  // of the first trace that gave no address
  Latch done;
};

Task<Client::HostAddrs> Client::lookupHost(dns::Message query,
                                           const Lineage& parent, int step) {
  if (query.question.empty())
    co_return HostAddrs{
        {}, Duration{0}, Error("query has no question"), {}, {}};
  const std::string name = query.question[0].name;
  if (const std::optional<Duration> cost =
          LCache.Cost(name, parent.known, DCache)) {
    co_return HostAddrs{LCache.Get(name), *cost, Error(), {}, {}};
  }
  const LookupChain& chain = parent.chain;
  const bool looping = std::any_of(
      chain.begin(), chain.end(),
      [&](const std::string& above) { return domainEqual(above, name); });
  if (looping) co_return HostAddrs{{}, Duration{0}, Error(), kLookupLoops, {}};
  if (chain.size() >= kMaxLookupDepth) {
    co_return HostAddrs{{}, Duration{0}, Error(), kLookupTooDeep, {}};
  }

  // The sub-traces know what the trace above knows now; what the caches
  // learn from here on is learnt beside them.
  Lineage lineage{chain, parent.known, 0};
  lineage.chain.push_back(name);
  lineage.known.zones_upto =
      std::min(lineage.known.zones_upto, DCache.Serial());
  lineage.known.hosts_upto =
      std::min(lineage.known.hosts_upto, LCache.Serial());
  std::vector<uint16_t> types;
  if (Family != AddressFamily::kIPv6) types.push_back(dns::kTypeA);
  if (Family != AddressFamily::kIPv4) types.push_back(dns::kTypeAAAA);
  const auto results = std::make_shared<SubTraces>(scheduler_, types.size());
  for (uint16_t type : types) {
    dns::Message copy = query;
    copy.question[0].type = type;
    SubTraceStart start{++sub_traces_, parent.lookup,
                        step,          name,
                        type,          transport_->Now() - run_start_};
    Spawn(detached_,
          subTrace(std::move(copy), lineage, std::move(start), results));
  }
  co_await results->done.Wait();

  if (results->err) {
    co_return HostAddrs{{}, Duration{0}, results->err, results->bound, {}};
  }
  LCache.Set(name, results->addrs, results->rtt);
  co_return HostAddrs{results->addrs,
                      results->rtt,
                      Error(),
                      {},
                      results->addrs.empty() ? results->why : ""};
}

Task<> Client::subTrace(dns::Message query, Lineage lineage,
                        SubTraceStart start,
                        std::shared_ptr<SubTraces> results) {
  lineage.lookup = start.id;
  if (observer_ != nullptr) observer_->SubTraceStarted(start);
  TraceResult r =
      co_await trace(std::move(query), nullptr, false, std::move(lineage));
  if (observer_ != nullptr) observer_->SubTraceEnded(start.id, r);
  results->Deliver(std::move(r));
}

}  // namespace zorvik::client
