// Reading a connected UDP socket with the kernel's arrival times: its
// datagrams, and the ICMP errors that the kernel queues for it.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/transport.h"

namespace zorvik::net {

// The monotonic clock now.
Duration Monotonic();

// Asks the kernel to stamp every arrival at the socket (SO_TIMESTAMPNS) and
// to queue each ICMP error with the error packet and its stamp
// (IP_RECVERR, IPV6_RECVERR). Best effort: without them a datagram or an
// error is timed when it is read.
void AskForArrivalStamps(int fd, int family);

// One thing read from a socket.
struct Received {
  std::size_t size = 0;  // octets of the datagram read
  // For ReceiveDatagram the read's own error number (EAGAIN: nothing
  // queued); for ReceiveIcmpError the error number the ICMP error stands for.
  int errnum = 0;
  std::optional<timespec> stamp;  // when it arrived, on the wall clock
};

// Reads one datagram into `buffer` (cut to its size), retrying on EINTR.
Received ReceiveDatagram(int fd, std::span<uint8_t> buffer);

// Takes the ICMP errors from the socket's error queue, oldest first, until
// one that ends an exchange (IsHardIcmpError); nullopt when none is queued
// (or the queue cannot be read: a plain read then reports the pending
// error). `*soft` tells whether errors that do not end it were taken.
std::optional<Received> ReceiveIcmpError(int fd, bool* soft);

// Whether an ICMP error (SO_EE_ORIGIN_ICMP or SO_EE_ORIGIN_ICMP6, with its
// type and code) is one the kernel reports on a connected UDP socket that
// does not ask for its error queue: port unreachable and the other "hard"
// errors. The soft ones (net or host unreachable from a router, time
// exceeded, packet too big, ...) leave the exchange waiting for its reply
// or its deadline, as without the error queue.
bool IsHardIcmpError(uint8_t origin, uint8_t type, uint8_t code);

// When something stamped `stamp` arrived, on the monotonic clock. The
// stamp's age (wall clock now minus stamp) is taken off the monotonic time
// now, so that time spent on other work since the arrival does not count;
// the age is kept within [0, now - start] so that a step of the wall clock
// cannot move the arrival outside the exchange. Without a stamp: now.
Duration ArrivalTime(const std::optional<timespec>& stamp, Duration start);

}  // namespace zorvik::net
