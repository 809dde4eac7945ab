// The transport over the real network: every exchange on its own fresh UDP
// or TCP socket, all of them driven by one epoll loop on the thread that
// runs it.
#pragma once

#include <memory>

#include "net/transport.h"

namespace zorvik::net {

// Over UDP, exchanges a query as one datagram with port 53 of each address:
// no retransmission, and a reply with TC set is returned as it came. The
// receive buffer holds the UDP payload size that
// the query's first OPT record advertises, or 512 octets when that is smaller
// or there is no OPT record; a longer datagram is cut to the buffer.
//
// An exchange ends with the first of:
//  - a failed setup (address text, socket, connect) or send: no reply, rtt 0,
//    "dial udp <remote>: socket: <os text>" (or "connect: ..."), or
//    "write udp <local>-><remote>: write: <os text>";
//  - an ICMP error or a failed read: "read udp <local>-><remote>: read: <os
//    text>", as "read: connection refused" after an ICMP port unreachable;
//    soft ICMP errors (net or host unreachable from a router, time
//    exceeded) leave the exchange waiting, as the kernel does;
//  - a datagram that is not a reply to the query (MatchReply: another ID, QR
//    clear, another question): dropped undecoded, the exchange waits on;
//  - a datagram under 12 octets with the query's ID: "dns: short read";
//  - a datagram that fails to decode: the decoder's error, with the part that
//    decoded as the reply;
//  - the first decoded reply, returned as it came;
//  - the deadline, `timeout` after the send: "read udp <local>-><remote>:
//    i/o timeout", no reply.
// <os text> is the system's description of the error number in lower case;
// <local> is the socket's address and port ("127.0.0.1:40001",
// "[::1]:40001"), <remote> the endpoint ("198.51.100.1:53",
// "[2001:db8::1]:53"). The rtt runs from just before the send to the
// kernel's arrival stamp of the datagram or ICMP error that ended the
// exchange (the time of reading where the kernel gives none), or to the
// moment the failure or the deadline was seen; exchanges that end in one
// turn of the loop are delivered in the order of those times.
//
// A reply waits for its delivery as the datagram and is decoded just
// before it is delivered, so the decoded replies alive at once are those
// the engine keeps plus one. The sockets of a narrow fan-out get larger
// kernel receive buffers (up to 4 MB each, 16 MB per fan-out; ReceiveRoom
// in the .cc), so that a flood of junk does not crowd out the reply.
//
// Sockets in flight are bounded by the descriptor limit: an exchange that
// finds the descriptor table full waits until another exchange ends and
// then starts, its clock running from its own send; it fails at once only
// when no other exchange is in flight to free a descriptor.
//
// Over TCP (TcpExchange), each exchange connects without blocking, sends the
// query behind its length and reads one message, all on the same loop; the
// deadline bounds the connection and the whole reply. Errors name "tcp":
// "dial tcp <remote>: connect: connection refused", "dial tcp <remote>: i/o
// timeout" (no connection in time), "read tcp <local>-><remote>: i/o
// timeout", "read tcp ...: read: connection reset by peer", "read tcp ...:
// read: connection closed after N of M octets of the reply", "write tcp
// ...: write: <os text>"; a message that is not the reply ends it with "dns:
// not a reply to the query". The rtt runs from just before the connect to
// the kernel's arrival stamp of the segment that completed the reply
// (SO_TIMESTAMPNS on the stream), and `connect` is the kernel's round-trip
// sample of the handshake (TCP_INFO). An exchange holds a buffer of the
// length its server announced, at most 65,535 octets, and never reads
// past the first message.
class UdpTransport : public Transport {
 public:
  UdpTransport();
  ~UdpTransport() override;

  using Transport::ExchangeAll;
  RoundId ExchangeAll(const dns::Message& query,
                      std::span<const std::string> addrs, Protocol protocol,
                      Duration timeout, Deliver deliver) override;
  void Cancel(RoundId round) override;
  bool Run(const std::function<bool()>& finished, Duration limit) override;
  Duration Now() const override;
  // The kernel stamps a datagram as it comes in and queues it to its
  // socket a little later, microseconds usually, longer when the machine
  // is busy.
  Duration Settling() const override { return std::chrono::milliseconds(1); }
  std::optional<Duration> LastSend(RoundId round) const override;
  void WakeAt(Duration when, std::function<void()> wake) override;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace zorvik::net
