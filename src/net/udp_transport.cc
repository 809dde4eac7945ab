#include "net/udp_transport.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "dns/wire.h"
#include "net/socket_address.h"

namespace zorvik::net {
namespace {

constexpr uint16_t kPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMinBuffer = 512;
constexpr int kMaxEvents = 64;

// Owns one file descriptor and closes it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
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

// One call of ExchangeAll: what every exchange of it shares.
struct Round {
  RoundId id;
  uint16_t query_id;
  std::vector<uint8_t> wire;
  std::size_t buffer_size;
  Duration timeout;
  Deliver deliver;
  bool cancelled = false;
};

// An exchange that has ended and waits to be delivered.
struct Outcome {
  std::shared_ptr<Round> round;
  std::size_t index;
  Exchange exchange;
  Duration end;  // for ordering the endings of one turn
};

// An exchange that waits for a descriptor to start.
struct Waiting {
  std::shared_ptr<Round> round;
  std::size_t index;
  std::string addr;
};

}  // namespace

class UdpTransport::Loop {
 public:
  Loop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_.valid()) epoll_error_ = "epoll_create1: " + OsText(errno);
  }

  RoundId ExchangeAll(const dns::Message& query,
                      std::span<const std::string> addrs, Duration timeout,
                      Deliver deliver) {
    auto round = std::make_shared<Round>(Round{++last_round_,
                                               query.header.id,
                                               {},
                                               ReceiveBufferSize(query),
                                               timeout,
                                               std::move(deliver)});
    if (addrs.empty()) return round->id;
    if (Error err = dns::Encode(query, &round->wire)) {
      for (std::size_t i = 0; i < addrs.size(); ++i) Fail(round, i, err);
      return round->id;
    }
    // Every socket is set up before the first send, so that the sends of a
    // round leave together and no exchange waits on another's setup.
    std::vector<uint64_t> set_up;
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      if (std::optional<uint64_t> f = SetUp(round, i, addrs[i])) {
        set_up.push_back(*f);
      }
    }
    for (uint64_t f : set_up) Send(f);
    return round->id;
  }

  void Cancel(RoundId id) {
    for (auto it = flights_.begin(); it != flights_.end();) {
      if (it->second.round->id == id) {
        it->second.round->cancelled = true;
        it = Close(it);
      } else {
        ++it;
      }
    }
    for (Outcome& o : ready_) {
      if (o.round->id == id) o.round->cancelled = true;
    }
    std::erase_if(waiting_,
                  [id](const Waiting& w) { return w.round->id == id; });
    StartWaiting();
  }

  bool Run(const std::function<bool()>& finished, Duration limit) {
    const Duration stop = Monotonic() + limit;
    for (;;) {
      while (!ready_.empty()) {
        Outcome o = std::move(ready_.front());
        ready_.pop_front();
        if (o.round->cancelled) continue;
        o.round->deliver(o.index, std::move(o.exchange));
        if (finished()) return true;
      }
      if (flights_.empty() && waiting_.empty()) return true;
      const Duration now = Monotonic();
      if (now >= stop) return false;
      Turn(std::min(stop, NextDeadline()) - now);
    }
  }

 private:
  struct Flight {
    std::shared_ptr<Round> round;
    std::size_t index;
    Fd socket;
    std::string remote;
    Duration start{0};
    Duration deadline{0};
  };
  using Flights = std::map<uint64_t, Flight>;

  // An exchange that ended before it was sent: delivered at the next turn.
  void Fail(const std::shared_ptr<Round>& round, std::size_t index, Error err) {
    ready_.push_back(Outcome{round, index,
                             Exchange{nullptr, Duration{0}, std::move(err)},
                             Duration{0}});
  }

  // Sets up a connected socket for `addr` in the epoll set, as a flight not
  // yet sent; nullopt when it failed (then delivered as failed) or must
  // wait for a descriptor.
  std::optional<uint64_t> SetUp(const std::shared_ptr<Round>& round,
                                std::size_t index, const std::string& addr) {
    std::string remote = Endpoint(addr);
    const auto dial_error = [&](const std::string& cause) {
      Fail(round, index, Error::Network("dial", "", remote, cause));
      return std::nullopt;
    };
    if (!epoll_.valid()) return dial_error(epoll_error_);
    std::optional<SocketAddress> peer = ParseSocketAddress(addr, kPort);
    if (!peer) return dial_error("invalid IP address");
    Fd sock(
        socket(peer->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
      const int err = errno;
      if ((err == EMFILE || err == ENFILE) && !flights_.empty()) {
        waiting_.push_back(Waiting{round, index, addr});
        return std::nullopt;
      }
      return dial_error("socket: " + OsText(err));
    }
    if (connect(sock.get(), peer->get(), peer->size) != 0) {
      return dial_error("connect: " + OsText(errno));
    }
    // Arrival stamps make the round-trip times exact (see ArrivalTime);
    // without them the time of reading stands in, so a failure is harmless.
    int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    const uint64_t id = ++last_flight_;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sock.get(), &ev) != 0) {
      return dial_error("epoll_ctl: " + OsText(errno));
    }
    flights_.emplace(id,
                     Flight{round, index, std::move(sock), std::move(remote)});
    return id;
  }

  // Reads the start time and sends; the deadline runs from the start.
  void Send(uint64_t id) {
    auto it = flights_.find(id);
    if (it == flights_.end()) return;
    Flight& flight = it->second;
    flight.start = Monotonic();
    flight.deadline = flight.start + flight.round->timeout;
    const std::vector<uint8_t>& wire = flight.round->wire;
    ssize_t sent;
    do {
      sent = send(flight.socket.get(), wire.data(), wire.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return;
    const int err = errno;
    Fail(flight.round, flight.index,
         Error::Network("write", LocalText(flight.socket.get()), flight.remote,
                        "write: " + OsText(err)));
    Close(it);
    StartWaiting();
  }

  // Starts exchanges that waited for a descriptor, as far as there are any.
  void StartWaiting() {
    while (!waiting_.empty()) {
      Waiting w = std::move(waiting_.front());
      waiting_.pop_front();
      const std::size_t still_waiting = waiting_.size();
      std::optional<uint64_t> f = SetUp(w.round, w.index, w.addr);
      if (!f) {
        // Queued again at the back: the table is still full. It goes back
        // to the front, to keep the order.
        if (waiting_.size() > still_waiting) {
          waiting_.push_front(std::move(waiting_.back()));
          waiting_.pop_back();
          return;
        }
        continue;
      }
      Send(*f);
    }
  }

  // Takes a flight out of the loop and closes its socket, which takes it
  // out of the epoll set (the descriptor is never shared: close-on-exec,
  // and zorvik never forks). An event of a socket gone finds no flight and
  // is passed over: flight ids are never reused.
  Flights::iterator Close(Flights::iterator it) { return flights_.erase(it); }

  Duration NextDeadline() const {
    Duration next = Duration::max();
    for (const auto& [id, flight] : flights_) {
      next = std::min(next, flight.deadline);
    }
    return next;
  }

  // Waits until a socket is readable or `wait` has passed, then ends what
  // can be ended, queued for delivery in order of ending.
  void Turn(Duration wait) {
    epoll_event events[kMaxEvents];
    const int n = Wait(events, std::max(Duration{0}, wait));
    if (n < 0 && errno != EINTR) {
      FailAll("epoll_wait: " + OsText(errno));
      return;
    }
    std::vector<Outcome> endings;
    for (int k = 0; k < n; ++k) {
      auto it = flights_.find(events[k].data.u64);
      if (it == flights_.end()) continue;
      if (std::optional<Exchange> result = Read(it->second)) {
        endings.push_back(End(it, std::move(*result)));
      }
    }
    const Duration now = Monotonic();
    for (auto it = flights_.begin(); it != flights_.end();) {
      Flight& flight = it->second;
      if (flight.deadline > now) {
        ++it;
        continue;
      }
      // A datagram that arrived in time may still wait unreported, when
      // more sockets were ready than one wait returns.
      std::optional<Exchange> result = Read(flight);
      if (!result) {
        result = Exchange{nullptr, now - flight.start,
                          Error::Network("read", LocalText(flight.socket.get()),
                                         flight.remote, "i/o timeout")};
      }
      const auto next = std::next(it);
      endings.push_back(End(it, std::move(*result)));
      it = next;
    }
    std::stable_sort(
        endings.begin(), endings.end(),
        [](const Outcome& a, const Outcome& b) { return a.end < b.end; });
    for (Outcome& o : endings) ready_.push_back(std::move(o));
    StartWaiting();
  }

  // Reads datagrams until one ends the exchange; nullopt when none is left
  // to read or one came after the deadline (the deadline then ends it).
  std::optional<Exchange> Read(const Flight& flight) {
    std::vector<uint8_t>& buffer = buffer_;
    buffer.resize(flight.round->buffer_size);
    for (;;) {
      iovec iov{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      const ssize_t got = recvmsg(flight.socket.get(), &msg, 0);
      if (got < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
        return Exchange{nullptr, Monotonic() - flight.start,
                        Error::Network("read", LocalText(flight.socket.get()),
                                       flight.remote, "read: " + OsText(err))};
      }
      const Duration end = ArrivalTime(&msg, flight.start);
      if (end > flight.deadline) return std::nullopt;
      const Duration rtt = end - flight.start;
      const std::span<const uint8_t> datagram(buffer.data(),
                                              static_cast<std::size_t>(got));
      // Another exchange's reply, or forged: dropped before decoding.
      if (datagram.size() >= 2 &&
          (datagram[0] << 8 | datagram[1]) != flight.round->query_id) {
        continue;
      }
      if (datagram.size() < kHeaderSize) {
        return Exchange{nullptr, rtt, Error("dns: short read")};
      }
      auto reply = std::make_shared<dns::Message>();
      Error err = dns::Decode(datagram, reply.get());
      return Exchange{std::move(reply), rtt, std::move(err)};
    }
  }

  // Ends a flight with `result`: the flight goes, its outcome stays.
  Outcome End(Flights::iterator it, Exchange result) {
    Flight& flight = it->second;
    const Duration end = flight.start + result.rtt;
    Outcome o{flight.round, flight.index, std::move(result), end};
    Close(it);
    return o;
  }

  // Ends every exchange in flight with `cause`.
  void FailAll(const std::string& cause) {
    const Duration now = Monotonic();
    while (!flights_.empty()) {
      auto it = flights_.begin();
      Flight& flight = it->second;
      ready_.push_back(End(
          it, Exchange{nullptr, now - flight.start,
                       Error::Network("read", LocalText(flight.socket.get()),
                                      flight.remote, cause)}));
    }
  }

  // epoll_pwait2 waits to the nanosecond; kernels before 5.11 lack it and
  // get epoll_wait, rounded up to the next millisecond.
  int Wait(epoll_event* events, Duration wait) {
    if (precise_wait_) {
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
      int n = epoll_pwait2(epoll_.get(), events, kMaxEvents, &ts, nullptr);
      if (n >= 0 || errno != ENOSYS) return n;
      precise_wait_ = false;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return epoll_wait(epoll_.get(), events, kMaxEvents,
                      static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
  }

  Fd epoll_;
  std::string epoll_error_;  // why there is no epoll set
  RoundId last_round_ = 0;
  uint64_t last_flight_ = 0;
  Flights flights_;              // by id, the epoll data of their sockets
  std::deque<Waiting> waiting_;  // for a descriptor, in order of arrival
  std::deque<Outcome> ready_;    // ended, in order of delivery
  std::vector<uint8_t> buffer_;  // receive buffer, shared by every read
  bool precise_wait_ = true;
};

UdpTransport::UdpTransport() : loop_(std::make_unique<Loop>()) {}
UdpTransport::~UdpTransport() = default;

RoundId UdpTransport::ExchangeAll(const dns::Message& query,
                                  std::span<const std::string> addrs,
                                  Duration timeout, Deliver deliver) {
  return loop_->ExchangeAll(query, addrs, timeout, std::move(deliver));
}

void UdpTransport::Cancel(RoundId round) { loop_->Cancel(round); }

bool UdpTransport::Run(const std::function<bool()>& finished, Duration limit) {
  return loop_->Run(finished, limit);
}

Duration UdpTransport::Now() const { return Monotonic(); }

std::optional<Duration> UdpTransport::LastSend(RoundId) const {
  return std::nullopt;
}

void UdpTransport::WakeAt(Duration, std::function<void()>) {}

}  // namespace zorvik::net
