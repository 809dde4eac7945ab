#include "net/udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dns/wire.h"
#include "net/socket_text.h"

namespace zorvik::net {
namespace {

constexpr uint16_t kPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMinBuffer = 512;
constexpr int kMaxEvents = 64;

// Owns one file descriptor and closes it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The system's description of `errnum`, in lower case.
std::string OsText(int errnum) {
  const char* desc = strerrordesc_np(errnum);
  std::string text =
      desc != nullptr ? desc : "unknown error " + std::to_string(errnum);
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

Duration ToDuration(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Duration ReadClock(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ToDuration(ts);
}

Duration Monotonic() { return ReadClock(CLOCK_MONOTONIC); }

// The receive buffer: the payload size of the first OPT record, at least 512.
std::size_t ReceiveBufferSize(const dns::Message& query) {
  for (const dns::Record& rr : query.additional) {
    if (rr.type == dns::kTypeOPT) {
      return std::max<std::size_t>(rr.klass, kMinBuffer);
    }
  }
  return kMinBuffer;
}

// Port 53 of an IPv4 or IPv6 address.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;

  int family() const { return storage.ss_family; }
  const sockaddr* get() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// nullopt when `addr` is neither IPv4 nor IPv6 text.
std::optional<SocketAddress> ParseAddress(const std::string& addr) {
  SocketAddress sa;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&sa.storage);
  if (inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(kPort);
    sa.size = sizeof(sockaddr_in);
    return sa;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa.storage);
  if (inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(kPort);
    sa.size = sizeof(sockaddr_in6);
    return sa;
  }
  return std::nullopt;
}

// The socket's own address as "127.0.0.1:40001" or "[::1]:40001", for
// error texts only; empty when the system cannot tell it.
std::string LocalText(int fd) {
  sockaddr_storage ss{};
  socklen_t size = sizeof(ss);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &size) != 0) {
    return "";
  }
  return SocketText(ss);
}

// A failed setup call, from errno.
Error DialError(const std::string& remote, std::string_view call) {
  std::string cause = std::string(call) + ": " + OsText(errno);
  return Error::Network("dial", "", remote, cause);
}

// When the datagram just read by recvmsg arrived, on the monotonic clock.
// The kernel stamps arrivals on the wall clock; the stamp's age (wall clock
// now minus stamp) is taken off the monotonic time now, so that time spent
// on other sockets' replies before this read does not count. The age is kept
// within [0, now - start] so that a step of the wall clock cannot move the
// arrival outside the exchange. Without a stamp the arrival is now.
Duration ArrivalTime(msghdr* msg, Duration start) {
  Duration now = Monotonic();
  Duration wall = ReadClock(CLOCK_REALTIME);
  for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      Duration age =
          std::clamp(wall - ToDuration(stamp), Duration{0}, now - start);
      return now - age;
    }
  }
  return now;
}

// One exchange that was sent and is waiting for its reply.
struct Flight {
  std::size_t index;  // into the caller's addresses
  Fd socket;
  std::string remote;
  Duration start;
  Duration deadline;
  bool ended = false;
};

// An exchange that ended in the current turn of the loop, not yet delivered.
struct Ending {
  std::size_t flight;
  Duration end;
  Exchange result;
};

// The state of one ExchangeAll call.
class Round {
 public:
  Round(const dns::Message& query, Duration timeout, int epoll,
        const std::function<void(std::size_t, Exchange)>& deliver)
      : id_(query.header.id),
        timeout_(timeout),
        epoll_(epoll),
        deliver_(deliver),
        buffer_(ReceiveBufferSize(query)) {}

  // Sends `wire` to every address, delivers the failures to send at once and
  // then every other exchange as it ends.
  void Run(std::span<const std::string> addrs, std::span<const uint8_t> wire) {
    std::vector<std::pair<std::size_t, Error>> failed;
    flights_.reserve(addrs.size());
    // Every socket is set up before the first send, so that the sends of a
    // step leave together and no exchange waits on another's setup.
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      if (Error err = SetUp(i, addrs[i]))
        failed.emplace_back(i, std::move(err));
    }
    for (Flight& flight : flights_) {
      if (Error err = Send(flight, wire)) {
        failed.emplace_back(flight.index, std::move(err));
        Drop(flight);
      } else {
        ++pending_;
      }
    }
    // Delivered only after every send, so that the caller's work on them
    // cannot hold back later exchanges.
    for (auto& [i, err] : failed) {
      deliver_(i, Exchange{nullptr, Duration{0}, std::move(err)});
    }
    while (pending_ > 0) Turn();
  }

 private:
  // Sets up a connected socket for `addr` in the epoll set, as a flight not
  // yet sent.
  Error SetUp(std::size_t index, const std::string& addr) {
    std::string remote = Endpoint(addr);
    std::optional<SocketAddress> peer = ParseAddress(addr);
    if (!peer) return Error::Network("dial", "", remote, "invalid IP address");
    Fd sock(
        socket(peer->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return DialError(remote, "socket");
    // Arrival stamps make the round-trip times exact (see ArrivalTime);
    // without them the time of reading stands in, so a failure is harmless.
    int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    if (connect(sock.get(), peer->get(), peer->size) != 0) {
      return DialError(remote, "connect");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = flights_.size();
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, sock.get(), &ev) != 0) {
      return DialError(remote, "epoll_ctl");
    }
    flights_.push_back(Flight{index, std::move(sock), std::move(remote),
                              Duration{0}, Duration{0}});
    return Error();
  }

  // Reads the start time and sends; the deadline runs from the start.
  Error Send(Flight& flight, std::span<const uint8_t> wire) {
    flight.start = Monotonic();
    flight.deadline = flight.start + timeout_;
    ssize_t sent;
    do {
      sent = send(flight.socket.get(), wire.data(), wire.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return Error();
    int err = errno;
    return Error::Network("write", LocalText(flight.socket.get()),
                          flight.remote, "write: " + OsText(err));
  }

  // Takes a flight that failed to send out of the loop.
  void Drop(Flight& flight) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, flight.socket.get(), nullptr);
    flight.socket.Close();
    flight.ended = true;
  }

  // Waits until a socket is readable or the next deadline, ends what can be
  // ended and delivers it in order of ending.
  void Turn() {
    epoll_event events[kMaxEvents];
    int n = Wait(events, std::max(Duration{0}, NextDeadline() - Monotonic()));
    if (n < 0 && errno != EINTR) {
      FailAll("epoll_wait: " + OsText(errno));
      return;
    }
    std::vector<Ending> endings;
    for (int k = 0; k < n; ++k) {
      std::size_t f = events[k].data.u64;
      if (flights_[f].ended) continue;
      if (std::optional<Exchange> result = Read(flights_[f])) {
        endings.push_back(End(f, std::move(*result)));
      }
    }
    Duration now = Monotonic();
    for (std::size_t f = 0; f < flights_.size(); ++f) {
      Flight& flight = flights_[f];
      if (flight.ended || flight.deadline > now) continue;
      // A datagram that arrived in time may still wait unreported, when
      // more sockets were ready than one wait returns.
      std::optional<Exchange> result = Read(flight);
      if (!result) {
        result = Exchange{nullptr, now - flight.start,
                          Error::Network("read", LocalText(flight.socket.get()),
                                         flight.remote, "i/o timeout")};
      }
      endings.push_back(End(f, std::move(*result)));
    }
    std::stable_sort(
        endings.begin(), endings.end(),
        [](const Ending& a, const Ending& b) { return a.end < b.end; });
    for (Ending& e : endings) {
      --pending_;
      deliver_(flights_[e.flight].index, std::move(e.result));
    }
  }

  // Reads datagrams until one ends the exchange; nullopt when none is left
  // to read or one came after the deadline (the deadline then ends it).
  std::optional<Exchange> Read(const Flight& flight) {
    for (;;) {
      iovec iov{buffer_.data(), buffer_.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      ssize_t got = recvmsg(flight.socket.get(), &msg, 0);
      if (got < 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
        Duration end = Monotonic();
        return Exchange{nullptr, end - flight.start,
                        Error::Network("read", LocalText(flight.socket.get()),
                                       flight.remote, "read: " + OsText(err))};
      }
      Duration end = ArrivalTime(&msg, flight.start);
      if (end > flight.deadline) return std::nullopt;
      Duration rtt = end - flight.start;
      std::span<const uint8_t> datagram(buffer_.data(),
                                        static_cast<std::size_t>(got));
      if (datagram.size() < kHeaderSize) {
        return Exchange{nullptr, rtt, Error("dns: short read")};
      }
      auto reply = std::make_shared<dns::Message>();
      Error err = dns::Decode(datagram, reply.get());
      if (!err && reply->header.id != id_) continue;
      return Exchange{std::move(reply), rtt, std::move(err)};
    }
  }

  // Closes the exchange's socket and marks it ended. The socket leaves the
  // epoll set explicitly: closing alone would not remove it while a forked
  // child still holds a copy of the descriptor.
  Ending End(std::size_t f, Exchange result) {
    Flight& flight = flights_[f];
    epoll_ctl(epoll_, EPOLL_CTL_DEL, flight.socket.get(), nullptr);
    flight.socket.Close();
    flight.ended = true;
    return Ending{f, flight.start + result.rtt, std::move(result)};
  }

  // Ends every exchange still waiting with `cause`, in the order sent.
  void FailAll(const std::string& cause) {
    Duration now = Monotonic();
    for (std::size_t f = 0; f < flights_.size(); ++f) {
      Flight& flight = flights_[f];
      if (flight.ended) continue;
      Ending e =
          End(f, Exchange{nullptr, now - flight.start,
                          Error::Network("read", LocalText(flight.socket.get()),
                                         flight.remote, cause)});
      --pending_;
      deliver_(flight.index, std::move(e.result));
    }
  }

  Duration NextDeadline() const {
    Duration next = Duration::max();
    for (const Flight& flight : flights_) {
      if (!flight.ended) next = std::min(next, flight.deadline);
    }
    return next;
  }

  // epoll_pwait2 waits to the nanosecond; kernels before 5.11 lack it and
  // get epoll_wait, rounded up to the next millisecond.
  int Wait(epoll_event* events, Duration wait) {
    if (precise_wait_) {
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
      int n = epoll_pwait2(epoll_, events, kMaxEvents, &ts, nullptr);
      if (n >= 0 || errno != ENOSYS) return n;
      precise_wait_ = false;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return epoll_wait(epoll_, events, kMaxEvents,
                      static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
  }

  const uint16_t id_;
  const Duration timeout_;
  const int epoll_;
  const std::function<void(std::size_t, Exchange)>& deliver_;
  std::vector<uint8_t> buffer_;
  std::vector<Flight> flights_;
  std::size_t pending_ = 0;
  bool precise_wait_ = true;
};

}  // namespace

void UdpTransport::ExchangeAll(
    const dns::Message& query, std::span<const std::string> addrs,
    Duration timeout,
    const std::function<void(std::size_t, Exchange)>& deliver) {
  if (addrs.empty()) return;
  std::vector<uint8_t> wire;
  if (Error err = dns::Encode(query, &wire)) {
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      deliver(i, Exchange{nullptr, Duration{0}, err});
    }
    return;
  }
  Fd epoll(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) {
    std::string cause = "epoll_create1: " + OsText(errno);
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      deliver(i,
              Exchange{nullptr, Duration{0},
                       Error::Network("dial", "", Endpoint(addrs[i]), cause)});
    }
    return;
  }
  Round(query, timeout, epoll.get(), deliver).Run(addrs, wire);
}

}  // namespace zorvik::net
