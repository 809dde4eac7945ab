// The DNS transport seam: the engine starts exchanges of one query with many
// server addresses through this interface and the transport's event loop
// delivers their outcomes, so that the engine can run against the real
// network (UdpTransport) or a simulated world on a virtual clock in tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "dns/message.h"

namespace zorvik::net {

using Duration = std::chrono::nanoseconds;

// How an exchange carries its query and reply: one datagram each way, or
// one message each way over a TCP connection of its own, each message behind
// its two-octet length (RFC 1035 4.2.2, RFC 7766).
enum class Protocol { kUdp, kTcp };

// "udp" or "tcp".
std::string_view ProtocolName(Protocol protocol);

// The outcome of one exchange with one address.
struct Exchange {
  // The reply; also set, together with `err`, when a reply decoded only in
  // part. Never altered once received.
  std::shared_ptr<const dns::Message> reply;
  // From just before the send to the end of reading (also when reading
  // failed); zero when the exchange failed before sending.
  Duration rtt{0};
  Error err;
  // When it was sent (just before; over TCP, just before the connect), on
  // the transport's clock (Now); for an exchange that failed before
  // sending, when it failed.
  Duration sent{0};
  Protocol protocol = Protocol::kUdp;
  // Over TCP: the part of `rtt` the connection took to set up (the
  // handshake); zero over UDP and when no connection was made.
  Duration connect{0};
};

// Called once per address of a round with its index and outcome.
using Deliver = std::function<void(std::size_t, Exchange)>;

// Names one call of ExchangeAll, for Cancel.
using RoundId = uint64_t;

// The transport owns an event loop; everything runs on the thread that
// calls Run, and nothing here is thread-safe.
class Transport {
 public:
  virtual ~Transport() = default;

  // Starts exchanging `query` with port 53 of every address in `addrs` (bare
  // IPv4 or IPv6 text), each on its own socket of `protocol` with its own
  // deadline of `timeout` from just before its send (over TCP, before the
  // connect: the deadline bounds the connection and the whole reply).
  // `deliver` is called exactly once per address, in the order in which the
  // exchanges end, and only from within Run, never from this call.
  virtual RoundId ExchangeAll(const dns::Message& query,
                              std::span<const std::string> addrs,
                              Protocol protocol, Duration timeout,
                              Deliver deliver) = 0;
  // The same over UDP.
  RoundId ExchangeAll(const dns::Message& query,
                      std::span<const std::string> addrs, Duration timeout,
                      Deliver deliver) {
    return ExchangeAll(query, addrs, Protocol::kUdp, timeout,
                       std::move(deliver));
  }

  // Drops what is left of `round`: none of its deliveries come any more.
  // Harmless for a round that has ended.
  virtual void Cancel(RoundId round) = 0;

  // Runs the loop, delivering exchanges as they end and calling wake-ups as
  // they come due, until `finished()` holds after one of them, nothing is
  // left in flight, or `limit` has passed since the call. Returns false when
  // it stopped at the limit.
  virtual bool Run(const std::function<bool()>& finished, Duration limit) = 0;

  // The transport's monotonic clock, as far as the loop has looked: every
  // exchange that ended before this time has been delivered or waits to be.
  virtual Duration Now() const = 0;

  // When the last exchange of `round` was sent; nullopt while one of them
  // still waits to be sent (for a descriptor). Exchanges that failed before
  // sending count as sent when they failed.
  virtual std::optional<Duration> LastSend(RoundId round) const = 0;

  // How long after the time it reports an exchange ended the loop may
  // still not see that ending (a datagram stamped by the kernel a moment
  // before its socket shows it). What is judged from the order of endings
  // leaves this much room.
  virtual Duration Settling() const { return Duration{0}; }

  // Calls `wake` from within Run once Now() has reached `when` and every
  // exchange that ended by then has been delivered. A wake-up does not keep
  // Run going: it is dropped when nothing is left in flight.
  virtual void WakeAt(Duration when, std::function<void()> wake) = 0;
};

// "addr:53", with an address that contains a colon in square brackets.
std::string Endpoint(const std::string& addr);

}  // namespace zorvik::net
