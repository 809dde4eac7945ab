#include "net/socket_reads.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorvik::net {
namespace {

Duration ToDuration(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Duration ReadClock(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ToDuration(ts);
}

// Room for an arrival stamp and an extended error with the address of the
// host that sent it.
constexpr std::size_t kControlSize =
    CMSG_SPACE(sizeof(timespec)) +
    CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in6));

bool IsRecvErr(const cmsghdr* c) {
  return (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
         (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR);
}

// The stamp of a message read, and the error number of the extended error
// it carries (0 without one, or for an error that does not end an
// exchange).
void ReadControl(msghdr* msg, Received* out) {
  for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      out->stamp = stamp;
    } else if (IsRecvErr(c)) {
      sock_extended_err ee{};
      std::memcpy(&ee, CMSG_DATA(c), sizeof(ee));
      if (IsHardIcmpError(ee.ee_origin, ee.ee_type, ee.ee_code)) {
        out->errnum = static_cast<int>(ee.ee_errno);
      }
    }
  }
}

// recvmsg with room for the control messages, retried on EINTR; the
// result of recvmsg, or -1 with errno set.
ssize_t Receive(int fd, std::span<uint8_t> buffer, int flags, Received* out) {
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[kControlSize];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = buffer.empty() ? 0 : 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t got;
  do {
    got = recvmsg(fd, &msg, flags);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) ReadControl(&msg, out);
  return got;
}

}  // namespace

Duration Monotonic() { return ReadClock(CLOCK_MONOTONIC); }

void AskForArrivalStamps(int fd, int family) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  if (family == AF_INET6) {
    setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof(on));
  } else {
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on));
  }
}

Received ReceiveDatagram(int fd, std::span<uint8_t> buffer) {
  Received r;
  const ssize_t got = Receive(fd, buffer, 0, &r);
  if (got < 0) {
    r.errnum = errno;
  } else {
    r.size = static_cast<std::size_t>(got);
  }
  return r;
}

std::optional<Received> ReceiveIcmpError(int fd, bool* soft) {
  *soft = false;
  for (;;) {
    Received r;
    if (Receive(fd, {}, MSG_ERRQUEUE, &r) < 0) return std::nullopt;
    if (r.errnum != 0) return r;
    *soft = true;
  }
}

bool IsHardIcmpError(uint8_t origin, uint8_t type, uint8_t code) {
  // As the kernel's UDP error handlers and their tables (icmp_err_convert,
  // icmpv6_err_convert) decide it; "packet too big" is hard while the
  // socket discovers the path MTU, as it does by default.
  constexpr uint8_t kUnreachable = 3;
  constexpr uint8_t kParameterProblem = 12;
  constexpr uint16_t kHardUnreachable = 0xE7DC;  // codes 2-4, 6-10, 13-15
  constexpr uint8_t kUnreachable6 = 1;
  constexpr uint8_t kTooBig6 = 2;
  constexpr uint8_t kParameterProblem6 = 4;
  constexpr uint8_t kHardUnreachable6 = 0x72;  // codes 1, 4, 5, 6
  if (origin == SO_EE_ORIGIN_ICMP) {
    if (type == kParameterProblem) return true;
    return type == kUnreachable && code < 16 &&
           ((kHardUnreachable >> code) & 1) != 0;
  }
  if (origin == SO_EE_ORIGIN_ICMP6) {
    if (type == kParameterProblem6 || type == kTooBig6) return true;
    return type == kUnreachable6 && code < 8 &&
           ((kHardUnreachable6 >> code) & 1) != 0;
  }
  return false;
}

Duration ArrivalTime(const std::optional<timespec>& stamp, Duration start) {
  const Duration now = Monotonic();
  if (!stamp) return now;
  const Duration wall = ReadClock(CLOCK_REALTIME);
  const Duration age =
      std::clamp(wall - ToDuration(*stamp), Duration{0}, now - start);
  return now - age;
}

}  // namespace zorvik::net
