/*
 * Runs one DNS query over a non-blocking TCP socket as a state machine that connects, writes and
 * then reads. Connect frames the query and starts the handshake, and each later Advance resumes
 * the current state. A state that finishes runs straight into the next, since an edge-triggered
 * loop may not signal the same readiness twice. An empty optional means that the socket would
 * block, and an Outcome ends the exchange. Expire makes a last attempt before it reports a
 * timeout.
 */
#include "net/tcp_exchange.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "net/reply_match.h"
#include "net/socket_reads.h"

namespace zorvik::net {
namespace {

constexpr std::size_t kLengthSize = 2;

// The kernel's own measure of the handshake, from the SYN's departure to
// the SYN-ACK's arrival: the first round-trip sample of the connection
// (TCP_INFO), kept within what the loop saw. What the loop saw when the
// kernel took no sample (a SYN sent again without TCP timestamps).
Duration HandshakeTime(int fd, Duration seen) {
  tcp_info info{};
  socklen_t size = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      info.tcpi_rtt == 0) {
    return seen;
  }
  // The kernel's figure is in microseconds: 300 against 0.5 ms seen gives 0.3 ms.
  return std::min(seen, Duration(std::chrono::microseconds(info.tcpi_rtt)));
}

uint16_t Length(std::span<const uint8_t> in) {
  return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

}  // namespace

TcpExchange::TcpExchange(int fd, std::span<const uint8_t> query,
                         std::string remote)
    : fd_(fd), query_(query), remote_(std::move(remote)) {}

std::optional<TcpExchange::Outcome> TcpExchange::Connect(
    const SocketAddress& peer, Duration start, Duration deadline) {
  start_ = start;
  deadline_ = deadline;
  out_.reserve(kLengthSize + query_.size());
  // The length goes first, high octet before low: a query of 300 octets is preceded by 1 and 44.
  // Two octets can state at most 65535.
  out_.push_back(static_cast<uint8_t>(query_.size() >> 8));
  out_.push_back(static_cast<uint8_t>(query_.size() & 0xff));
  out_.insert(out_.end(), query_.begin(), query_.end());
  if (connect(fd_, peer.get(), peer.size) == 0) return Connected();
  if (errno == EINPROGRESS) return std::nullopt;
  // Failed before anything was sent, as a failed UDP set-up: no time.
  return Failure(start_, "dial", "connect: " + ErrnoText(errno));
}

std::optional<TcpExchange::Outcome> TcpExchange::Advance() {
  if (state_ == State::kConnecting) {
    int err = 0;
    socklen_t size = sizeof(err);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    if (err != 0) {
      return Failure(Monotonic(), "dial", "connect: " + ErrnoText(err));
    }
    sockaddr_storage ss{};
    socklen_t ss_size = sizeof(ss);
    // SO_ERROR is also 0 while the handshake is still under way, so only a peer address proves the
    // connection.
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &ss_size) != 0) {
      return std::nullopt;  // still connecting
    }
    return Connected();
  }
  if (state_ == State::kWriting) return Write();
  return Read();
}

std::optional<TcpExchange::Outcome> TcpExchange::Connected() {
  connect_ = HandshakeTime(fd_, Monotonic() - start_);
  state_ = State::kWriting;
  return Write();
}

std::optional<TcpExchange::Outcome> TcpExchange::Write() {
  while (!out_.empty()) {
    // Without MSG_NOSIGNAL a send on a broken connection would raise SIGPIPE and could end the
    // process; with it the failure comes back as EPIPE.
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      return Failure(Monotonic(), "write", "write: " + ErrnoText(errno));
    }
    out_.erase(out_.begin(), out_.begin() + sent);
  }
  state_ = State::kReading;
  // Room for the length alone, so that the first reads cannot run into the message.
  in_.resize(kLengthSize);
  return Read();
}

std::optional<TcpExchange::Outcome> TcpExchange::Read() {
  for (;;) {
    // Never empty: a full `in_` has already left through Complete. A read of 0 octets therefore
    // means that the peer closed the connection.
    const std::span<uint8_t> room = std::span(in_).subspan(have_);
    const Received r = ReceiveDatagram(fd_, room);
    if (r.errnum == EAGAIN || r.errnum == EWOULDBLOCK) return std::nullopt;
    if (r.errnum != 0) {
      return Failure(Monotonic(), "read", "read: " + ErrnoText(r.errnum));
    }
    const Duration at = ArrivalTime(r.stamp, start_);
    if (r.size == 0) {
      return Failure(at, "read",
                     have_ < kLengthSize
                         ? "read: connection closed before a reply"
                         : "read: connection closed after " +
                               std::to_string(have_ - kLengthSize) + " of " +
                               std::to_string(in_.size() - kLengthSize) +
                               " octets of the reply");
    }
    have_ += r.size;
    // Length octets 1 and 44 grow `in_` to 302. A length of 0 leaves it at 2, so the next line
    // completes an empty message, which ends as a short read.
    if (have_ == kLengthSize) in_.resize(kLengthSize + Length(in_));
    if (have_ == in_.size()) return Complete(at);
  }
}

TcpExchange::Outcome TcpExchange::Complete(Duration at) {
  // The arrival counts, not the moment of reading, so a reply that came in time but was read late
  // is still accepted.
  if (at > deadline_) return TimedOut();
  const std::span<const uint8_t> message =
      std::span<const uint8_t>(in_).subspan(kLengthSize);
  switch (MatchReply(query_, message)) {
    case ReplyMatch::kShort:
      return Outcome{at, connect_, Error("dns: short read"), {}, false};
    case ReplyMatch::kOther:
      return Outcome{
          at, connect_, Error("dns: not a reply to the query"), {}, false};
    case ReplyMatch::kReply:
      break;
  }
  Outcome o{at, connect_, Error(), {}, true};
  o.message.assign(message.begin(), message.end());
  return o;
}

// An error that Advance finds only now is timed now, so past the deadline it gives way to the
// timeout.
TcpExchange::Outcome TcpExchange::Expire() {
  // What the loop has not seen yet: a connection made, a reply read.
  if (std::optional<Outcome> o = Advance(); o && o->end <= deadline_) {
    return std::move(*o);
  }
  return TimedOut();
}

TcpExchange::Outcome TcpExchange::TimedOut() {
  // A query still being written also times out as a "read".
  const bool dialing = state_ == State::kConnecting;
  return Failure(Monotonic(), dialing ? "dial" : "read", "i/o timeout");
}

TcpExchange::Outcome TcpExchange::Failure(Duration at, std::string_view op,
                                          const std::string& cause) {
  // A failed dial has no connection whose local end could be named.
  const std::string local = op == "dial" ? "" : LocalText(fd_);
  return Outcome{at,
                 connect_,
                 Error::Network(op, local, remote_, cause, "tcp"),
                 {},
                 false};
}

}  // namespace zorvik::net
