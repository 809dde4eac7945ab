// The exchanges of one step's fan-out, and its responses as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.h"
#include "client/types.h"
#include "dns/message.h"
#include "net/transport.h"

namespace zorvik::client {

// The addresses of a fan-out, each with the server it belongs to, and how
// the queries go.
struct FanoutPlan {
  std::vector<std::string> addrs;
  std::vector<std::shared_ptr<const Server>> owners;
  net::Protocol protocol = net::Protocol::kUdp;
  // Over UDP: asked for one exchange of the run's budget when a reply comes
  // truncated, to ask the same address again over TCP at once; true when
  // granted. Without it, or when it refuses, the truncated reply stays with
  // an error. Null: truncated replies are kept as they came.
  std::function<bool()> retry_over_tcp;
};

// The error of a truncated reply that was not asked again over TCP because
// the run's exchange budget was spent.
inline constexpr const char* kTruncatedNoBudget =
    "reply truncated, and no exchange of the run's budget is left for TCP";

// Collects the responses of one round of exchanges. It knows the moment the
// step's best response (see Outranks) is certain: a reply of the preferred
// kind has cost C, and every exchange still in flight has taken, since its
// send, at least C less its server's lookup time, so none can beat it. The
// collector is owned by the engine; the transport's callbacks hold it
// weakly, and exchanges still in flight when it goes are cancelled.
class Collector {
 public:
  // Sends `query` to every planned address, servers of `zone` (for the
  // replies' standing). `run_start` is the run's start on the transport's
  // clock, for the responses' send times.
  // With `keep_replies` every response keeps its reply (for a step's
  // judges); otherwise only the best, or without one the first.
  static std::shared_ptr<Collector> Start(
      net::Transport& transport, Scheduler& scheduler,
      const dns::Message& query, std::string_view zone, FanoutPlan plan,
      Duration timeout, Duration run_start, bool keep_replies = false);
  Collector(net::Transport& transport, Scheduler& scheduler,
            const dns::Message& query, std::string_view zone, FanoutPlan plan,
            Duration run_start, bool keep_replies);
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ~Collector();

  // Opens when the best response is certain, or when every exchange has
  // ended without a best one.
  Latch& Decided() { return decided_; }
  // Opens when every exchange has been delivered.
  Latch& Done() { return done_; }
  std::optional<std::size_t> Best() const { return best_; }
  // The responses so far, in order of arrival. Unless every reply is kept,
  // only the best keeps its reply, or without one the first.
  std::vector<Response>& responses() { return responses_; }

 private:
  void Deliver(std::size_t i, net::Exchange x);
  // Asks address `i` again over TCP, as its UDP reply `x` came truncated;
  // false when the budget refused.
  bool RetryOverTcp(std::size_t i, const net::Exchange& x);
  // Opens Decided when the best can no longer change as of `now`, a time by
  // which every exchange that ended has been delivered; otherwise asks to be
  // woken when it will be certain if nothing beats it by then.
  void DecideIfCertain(Duration now);

  net::Transport& transport_;
  std::weak_ptr<Collector> self_;
  FanoutPlan plan_;
  // The question asked and the zone of the servers asked.
  std::string name_;
  uint16_t qtype_ = 0;
  std::string zone_;
  const bool wants_nsid_;
  const bool keep_replies_;
  const Duration run_start_;
  net::RoundId round_ = 0;
  // For TCP retries: the query, the deadline, the retries' own rounds and
  // the truncated legs that led to them, by address index.
  dns::Message query_;
  Duration timeout_{0};
  std::vector<net::RoundId> retries_;
  std::vector<std::optional<TruncatedLeg>> truncated_;
  std::vector<bool> ended_;  // by address index
  std::vector<Response> responses_;
  std::optional<std::size_t> best_;
  std::optional<Duration> wake_at_;
  Latch decided_;
  Latch done_;
};

}  // namespace zorvik::client
