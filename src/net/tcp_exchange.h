// One DNS exchange over a TCP connection of its own, driven by the
// readiness events of an edge-triggered epoll loop: a non-blocking connect,
// the query behind its two-octet length, then the reply's length and the
// reply (RFC 1035 4.2.2, RFC 7766).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "net/socket_address.h"
#include "net/transport.h"

namespace zorvik::net {

class TcpExchange {
 public:
  // How the exchange ended.
  struct Outcome {
    Duration end{0};      // on the monotonic clock
    Duration connect{0};  // the handshake; zero without a connection
    Error err;
    std::vector<uint8_t> message;  // the reply, without its length
    bool reply = false;            // whether `message` holds one
  };

  // `fd` is a fresh non-blocking TCP socket, which must outlive this (the
  // caller closes it); `query` is the query in wire form, without its
  // length, and must outlive this too. `remote` is the endpoint's text, for
  // errors.
  TcpExchange(int fd, std::span<const uint8_t> query, std::string remote);

  // Starts connecting to `peer`: the exchange's clock runs from `start`,
  // read just before, and it ends by `deadline`. An outcome when it failed
  // at once.
  std::optional<Outcome> Connect(const SocketAddress& peer, Duration start,
                                 Duration deadline);

  // Goes as far as the socket lets it now; an outcome once the exchange has
  // ended. Only the first message is read; what follows it is never read.
  // A message is the reply when MatchReply says so; any other ends the
  // exchange with "dns: not a reply to the query" ("dns: short read" for
  // one under 12 octets), so that a stream that does not answer costs no
  // more than its first message.
  std::optional<Outcome> Advance();

  // The outcome once the deadline has passed: what ended in time, read
  // now, or else "dial tcp <remote>: i/o timeout" while connecting and
  // "read tcp <local>-><remote>: i/o timeout" after.
  Outcome Expire();

 private:
  enum class State { kConnecting, kWriting, kReading };

  std::optional<Outcome> Connected();
  std::optional<Outcome> Write();
  std::optional<Outcome> Read();
  // The outcome of the message now complete in `in_`, at `at`.
  Outcome Complete(Duration at);
  Outcome TimedOut();
  Outcome Failure(Duration at, std::string_view op, const std::string& cause);

  int fd_;
  std::span<const uint8_t> query_;
  std::string remote_;
  State state_ = State::kConnecting;
  Duration start_{0};
  Duration deadline_{0};
  Duration connect_{0};
  std::vector<uint8_t> out_;  // what is left to write
  // What has been read: the two-octet length, then up to that many octets;
  // it grows only to the length the server announced.
  std::vector<uint8_t> in_;
  std::size_t have_ = 0;
};

}  // namespace zorvik::net
