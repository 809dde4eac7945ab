/*
 * Sends one query to a step's planned addresses and gathers the responses, opening one latch when
 * the best can no longer change and another when the last has come. Start launches the round, and
 * each ended exchange enters through Deliver. That either swaps a truncated UDP reply for a TCP
 * attempt or stores a response, updates the best and has DecideIfCertain open the first latch or
 * ask for a later wake-up.
 */
#include "client/collector.h"

#include <algorithm>
#include <utility>

#include "client/classify.h"
#include "dns/wire.h"

namespace zorvik::client {

std::shared_ptr<Collector> Collector::Start(
    net::Transport& transport, Scheduler& scheduler, const dns::Message& query,
    std::string_view zone, FanoutPlan plan, Duration timeout,
    Duration run_start, bool keep_replies) {
  auto collector =
      std::make_shared<Collector>(transport, scheduler, query, zone,
                                  std::move(plan), run_start, keep_replies);
  // Set before anything is sent, since the callbacks copy this weak pointer and an empty copy
  // would drop each delivery.
  collector->self_ = collector;
  if (collector->plan_.addrs.empty()) return collector;
  // An address adds one response at most, a TCP retry included, so appending does not move the
  // earlier ones.
  collector->responses_.reserve(collector->plan_.addrs.size());
  if (collector->plan_.retry_over_tcp) {
    collector->query_ = query;
    collector->timeout_ = timeout;
    collector->truncated_.resize(collector->plan_.addrs.size());
  }
  collector->round_ = transport.ExchangeAll(
      query, collector->plan_.addrs, collector->plan_.protocol, timeout,
      [weak = collector->self_](std::size_t i, net::Exchange x) {
        if (const std::shared_ptr<Collector> c = weak.lock()) {
          c->Deliver(i, std::move(x));
        }
      });
  return collector;
}

// The latches and `ended_` are sized from `plan_`, as the parameter is moved from by then, so
// `plan_` must stay declared ahead of them.
Collector::Collector(net::Transport& transport, Scheduler& scheduler,
                     const dns::Message& query, std::string_view zone,
                     FanoutPlan plan, Duration run_start, bool keep_replies)
    : transport_(transport),
      plan_(std::move(plan)),
      name_(query.question.empty() ? "" : query.question[0].name),
      qtype_(query.question.empty() ? 0 : query.question[0].type),
      zone_(zone),
      wants_nsid_(dns::Nsid(query).has_value()),
      keep_replies_(keep_replies),
      run_start_(run_start),
      ended_(plan_.addrs.size(), false),
      decided_(scheduler, plan_.addrs.empty() ? 0 : 1),
      done_(scheduler, plan_.addrs.size()) {}

Collector::~Collector() {
  if (done_.IsOpen()) return;
  transport_.Cancel(round_);
  for (net::RoundId retry : retries_) transport_.Cancel(retry);
}

bool Collector::RetryOverTcp(std::size_t i, const net::Exchange& x) {
  if (!plan_.retry_over_tcp()) return false;
  truncated_[i] = TruncatedLeg{dns::WireSize(*x.reply), OutlineOf(*x.reply),
                               x.rtt, x.sent - run_start_};
  const std::string addr[] = {plan_.addrs[i]};
  // A round of one address has only index 0, so the callback passes on the captured `i` instead.
  retries_.push_back(transport_.ExchangeAll(
      query_, addr, net::Protocol::kTcp, timeout_,
      [weak = self_, i](std::size_t, net::Exchange tcp) {
        if (const std::shared_ptr<Collector> c = weak.lock()) {
          c->Deliver(i, std::move(tcp));
        }
      }));
  return true;
}

void Collector::Deliver(std::size_t i, net::Exchange x) {
  if (x.protocol == net::Protocol::kUdp && plan_.retry_over_tcp && x.reply &&
      x.reply->header.tc && !x.err) {
    // A granted retry leaves no response, ended mark or count down: the address still owes its
    // delivery, and that one, being TCP, is not retried.
    if (RetryOverTcp(i, x)) return;
    x.err = Error(kTruncatedNoBudget);
  }
  ended_[i] = true;
  Response r;
  r.Server = plan_.owners[i];
  r.Addr = plan_.addrs[i];
  r.Msg = std::move(x.reply);
  r.RTT = x.rtt;
  r.Err = std::move(x.err);
  r.Sent = x.sent - run_start_;
  r.Transport = x.protocol;
  r.Connect = x.connect;
  if (!truncated_.empty()) r.Truncated = truncated_[i];
  if (r.Msg) {
    r.Size = dns::WireSize(*r.Msg);
    r.Outline = OutlineOf(*r.Msg);
    if (wants_nsid_) r.Nsid = dns::Nsid(*r.Msg);
    if (!r.Err) r.Standing = ReplyStanding(*r.Msg, name_, qtype_, zone_);
  }
  // Kept: the best reply so far and, until there is one, the first,
  // whose reply and error end the trace without one. Once the best is
  // certain the trace has gone on from it, so it stays.
  if (!decided_.IsOpen() &&
      Outranks(r, best_ ? &responses_[*best_] : nullptr)) {
    // Runs before `best_` moves, to drop the one earlier reply still held: the old best's or,
    // without one, the first response's.
    if (!responses_.empty() && !keep_replies_) {
      responses_[best_.value_or(0)].Msg.reset();
    }
    best_ = responses_.size();
  } else if (!responses_.empty() && !keep_replies_) {
    r.Msg.reset();
  }
  responses_.push_back(std::move(r));
  // Must precede the check below, so that the last delivery finds `done_` open and opens
  // `decided_` even without a best.
  done_.CountDown();
  // Every exchange that ended before this one has been delivered.
  DecideIfCertain(x.sent + x.rtt);
}

void Collector::DecideIfCertain(Duration now) {
  if (decided_.IsOpen()) return;
  if (done_.IsOpen()) {
    decided_.Open();
    return;
  }
  if (!best_ || !Preferred(responses_[*best_])) return;
  const std::optional<Duration> last_send = transport_.LastSend(round_);
  if (!last_send) return;  // an exchange still waits to be sent
  // With `done_` still closed some address is pending, so the loop replaces this maximum before it
  // is subtracted.
  Duration least_lookup = Duration::max();
  for (std::size_t i = 0; i < ended_.size(); ++i) {
    if (!ended_[i]) {
      least_lookup = std::min(least_lookup, plan_.owners[i]->LookupRTT);
    }
  }
  // Every exchange in flight was sent by `last_send`: from this moment on,
  // each has taken at least the best one's cost less its lookup time.
  const Duration certain_at = *last_send + responses_[*best_].Cost() -
                              least_lookup + transport_.Settling();
  // With the last send at 30 ms, a best cost of 30 ms, a pending server without lookup time and no
  // settling margin, this is 60 ms.
  if (now >= certain_at) {
    decided_.Open();
    return;
  }
  // A better reply moves the moment forward and needs its own wake-up: with sends at 0 and a
  // margin of 3 ms, a cost of 10 ms asks for 13 ms, then one of 9 ms for 12 ms. The older wake-up
  // finds the latch open and returns.
  if (wake_at_ == certain_at) return;
  wake_at_ = certain_at;
  transport_.WakeAt(certain_at, [weak = self_] {
    if (const std::shared_ptr<Collector> c = weak.lock()) {
      c->DecideIfCertain(c->transport_.Now());
    }
  });
}

}  // namespace zorvik::client
