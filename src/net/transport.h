// The DNS transport seam: the engine sends one query to many server
// addresses at once through this interface, so that it can run against the
// real network (UdpTransport) or a simulated world in tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "dns/message.h"

namespace zorvik::net {

using Duration = std::chrono::nanoseconds;

// The outcome of one exchange with one address.
struct Exchange {
  // The reply; also set, together with `err`, when a reply decoded only in
  // part. Never altered once received.
  std::shared_ptr<const dns::Message> reply;
  // From just before the send to the end of reading (also when reading
  // failed); zero when the exchange failed before sending.
  Duration rtt{0};
  Error err;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends `query` to port 53 of every address in `addrs` (bare IPv4 or IPv6
  // text) at the same time, each on its own fresh UDP socket with its own
  // deadline of `timeout` from just before its send. Calls `deliver(i, x)`
  // exactly once for every address i, in the order in which the exchanges
  // finish, on the calling thread, and returns after the last one. Safe to
  // call from several threads at once.
  virtual void ExchangeAll(
      const dns::Message& query, std::span<const std::string> addrs,
      Duration timeout,
      const std::function<void(std::size_t, Exchange)>& deliver) = 0;
};

// "addr:53", with an address that contains a colon in square brackets.
std::string Endpoint(const std::string& addr);

}  // namespace zorvik::net
