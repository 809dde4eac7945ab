// Name-server address lookups: an A and an AAAA sub-trace side by side.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "client/client.h"
#include "client/limits.h"

namespace zorvik::client {
namespace {

// Where the two sub-traces of one lookup deliver their results. It has room
// for both, so a sub-trace whose result is no longer wanted never blocks;
// it is shared, so it outlives a lookup that returned early.
class Mailbox {
 public:
  void Put(Response r) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      results_.push_back(std::move(r));
    }
    ready_.notify_one();
  }

  Response Take() {
    std::unique_lock<std::mutex> lock(mu_);
    ready_.wait(lock, [this] { return !results_.empty(); });
    Response r = std::move(results_.front());
    results_.pop_front();
    return r;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Response> results_;  // guarded by mu_
};

}  // namespace

Client::LookupSlot Client::tryAcquireLookupSlot() {
  int running = lookups_running_.load();
  do {
    if (running >= kMaxConcurrentLookups) return nullptr;
  } while (!lookups_running_.compare_exchange_weak(running, running + 1));
  return LookupSlot(this, [self = shared_from_this()](const void*) {
    {
      std::lock_guard<std::mutex> lock(self->slot_mu_);
      self->lookups_running_.fetch_sub(1);
    }
    self->slot_freed_.notify_all();
  });
}

Client::LookupSlot Client::awaitLookupSlot() {
  std::unique_lock<std::mutex> lock(slot_mu_);
  for (;;) {
    if (LookupSlot slot = tryAcquireLookupSlot()) return slot;
    slot_freed_.wait(lock);
  }
}

Client::HostAddrs Client::lookupHost(const dns::Message& query) {
  return lookupHost(query, LookupChain(), nullptr);
}

Client::HostAddrs Client::lookupHost(const dns::Message& query,
                                     const LookupChain& chain,
                                     LookupSlot slot) {
  if (query.question.empty())
    return {{}, Duration{0}, Error("query has no question")};
  const std::string& name = query.question[0].name;
  if (std::vector<std::string> cached = LCache.Get(name); !cached.empty()) {
    return {std::move(cached), Duration{0}, Error()};
  }
  const bool looping = std::any_of(
      chain.begin(), chain.end(),
      [&](const std::string& above) { return domainEqual(above, name); });
  if (looping || chain.size() >= kMaxLookupDepth) return {};
  if (!slot) slot = tryAcquireLookupSlot();
  if (!slot) return {{}, Duration{0}, Error(kTooManyLookups)};

  LookupChain below = chain;
  below.push_back(name);
  const auto mailbox = std::make_shared<Mailbox>();
  std::vector<uint16_t> types;
  if (Family != AddressFamily::kIPv6) types.push_back(dns::kTypeA);
  if (Family != AddressFamily::kIPv4) types.push_back(dns::kTypeAAAA);
  for (uint16_t type : types) {
    dns::Message copy = query;
    copy.question[0].type = type;
    try {
      // Detached: a sub-trace whose result is not taken any more must not
      // hold up the end of the program. It keeps the Client alive itself.
      std::thread([self = shared_from_this(), slot, mailbox, below,
                   copy = std::move(copy)]() mutable {
        TraceResult r = self->trace(copy, nullptr, nullptr, below);
        // Given back before delivering, so that a lookup holds no slot once
        // it has taken both results.
        slot.reset();
        mailbox->Put(Response{Server(), std::string(), std::move(r.reply),
                              r.total, std::move(r.err)});
      }).detach();
    } catch (const std::system_error& e) {
      mailbox->Put(
          Response{Server(), std::string(), nullptr, Duration{0},
                   Error(std::string("starting a sub-trace: ") + e.what())});
    }
  }

  HostAddrs found;
  for (std::size_t taken = 0; taken < types.size(); ++taken) {
    Response r = mailbox->Take();
    if (r.Err) return {{}, Duration{0}, std::move(r.Err)};
    found.rtt = std::max(found.rtt, r.RTT);
    if (!r.Msg) continue;
    for (const dns::Record& rr : r.Msg->answer) {
      if (std::optional<std::string> addr = dns::AddressText(rr)) {
        found.addrs.push_back(*std::move(addr));
      }
    }
  }
  LCache.Set(name, found.addrs);
  return found;
}

}  // namespace zorvik::client
