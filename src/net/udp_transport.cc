#include "net/udp_transport.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "dns/wire.h"
#include "net/reply_match.h"
#include "net/socket_address.h"
#include "net/socket_reads.h"
#include "net/tcp_exchange.h"

namespace zorvik::net {
namespace {

constexpr uint16_t kPort = 53;
constexpr std::size_t kMinBuffer = 512;
constexpr int kMaxEvents = 64;
// Kernel receive buffers: room for a burst of junk around the reply while
// the process is not scheduled (see ReceiveRoom).
constexpr std::size_t kRoomPerFanout = 16 << 20;
constexpr std::size_t kDefaultRoom = 212992;  // Linux's net.core.rmem_default
constexpr std::size_t kMaxRoom = 4 << 20;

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

// The receive buffer: the payload size of the first OPT record, at least 512.
std::size_t ReceiveBufferSize(const dns::Message& query) {
  for (const dns::Record& rr : query.additional) {
    if (rr.type == dns::kTypeOPT) {
      return std::max<std::size_t>(rr.klass, kMinBuffer);
    }
  }
  return kMinBuffer;
}

// The SO_RCVBUF value for each socket of a fan-out to `width` addresses,
// or 0 to keep the default: the sockets share kRoomPerFanout, each with at
// most kMaxRoom (the kernel doubles the value asked for, and caps it at
// net.core.rmem_max). On loopback a datagram of up to a few hundred octets
// takes 832 octets of room, so the default holds 256 of them and kMaxRoom
// about 5,000. The kernel charges a socket only for what is queued on it:
// the room costs memory only while a flood fills it, at most
// kRoomPerFanout per fan-out.
int ReceiveRoom(std::size_t width) {
  const std::size_t share =
      std::min(kRoomPerFanout / std::max<std::size_t>(width, 1), kMaxRoom);
  return share > kDefaultRoom ? static_cast<int>(share / 2) : 0;
}

// One call of ExchangeAll: what every exchange of it shares.
struct Fanout {
  RoundId id;
  Protocol protocol;
  std::vector<uint8_t> wire;  // the query
  std::size_t buffer_size;
  int receive_room;
  Duration timeout;
  Deliver deliver;
  bool cancelled = false;
  std::size_t unsent = 0;  // exchanges that wait to be sent
  Duration last_send{0};   // when the last one sent was

  // Notes an exchange sent (or failed before sending) at `when`.
  void Sent(Duration when) {
    --unsent;
    last_send = std::max(last_send, when);
  }
};

// How an exchange ended, before it is delivered. A reply is kept as the
// datagram and decoded only when delivered, so that replies waiting in the
// queue cost their octets, not their decoded form.
struct Ending {
  Duration end{0};      // on the monotonic clock
  Duration connect{0};  // over TCP: the handshake
  Error err;
  std::vector<uint8_t> datagram;
  bool decode = false;  // whether `datagram` holds a reply

  static Ending Failure(Duration end, Error err) {
    Ending e;
    e.end = end;
    e.err = std::move(err);
    return e;
  }
  static Ending Reply(Duration end, std::span<const uint8_t> datagram) {
    Ending e;
    e.end = end;
    e.datagram.assign(datagram.begin(), datagram.end());
    e.decode = true;
    return e;
  }
  static Ending Tcp(TcpExchange::Outcome o) {
    Ending e;
    e.end = o.end;
    e.connect = o.connect;
    e.err = std::move(o.err);
    e.datagram = std::move(o.message);
    e.decode = o.reply;
    return e;
  }
};

// An exchange that has ended and waits to be delivered.
struct Outcome {
  std::shared_ptr<Fanout> fanout;
  std::size_t index;
  Duration sent{0};
  Duration rtt{0};
  Ending ending;
};

// The exchange an outcome delivers: the reply decoded now.
Exchange Delivered(Outcome& o) {
  Exchange x{nullptr,
             o.rtt,
             std::move(o.ending.err),
             o.sent,
             o.fanout->protocol,
             o.ending.connect};
  if (o.ending.decode) {
    auto reply = std::make_shared<dns::Message>();
    x.err = dns::Decode(o.ending.datagram, reply.get());
    x.reply = std::move(reply);
  }
  return x;
}

// An exchange that waits for a descriptor to start.
struct Waiting {
  std::shared_ptr<Fanout> fanout;
  std::size_t index;
  std::string addr;
};

}  // namespace

class UdpTransport::Loop {
 public:
  Loop()
      : epoll_(epoll_create1(EPOLL_CLOEXEC)),
        stamps_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (!epoll_.valid()) epoll_error_ = "epoll_create1: " + ErrnoText(errno);
    // The kernel stamps arrivals only while some socket asks for stamps,
    // and it switches the stamping on and off later, from a work queue: a
    // reply that comes while the switch is pending is stamped when it is
    // read. Between two steps every exchange's socket is closed, which
    // would switch it off and on again; this socket asks for the loop's
    // whole life.
    int on = 1;
    setsockopt(stamps_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  }

  RoundId ExchangeAll(const dns::Message& query,
                      std::span<const std::string> addrs, Protocol protocol,
                      Duration timeout, Deliver deliver) {
    auto fanout = std::make_shared<Fanout>(Fanout{++last_round_,
                                                  protocol,
                                                  {},
                                                  ReceiveBufferSize(query),
                                                  ReceiveRoom(addrs.size()),
                                                  timeout,
                                                  std::move(deliver)});
    if (addrs.empty()) return fanout->id;
    fanout->unsent = addrs.size();
    Register(fanout);
    if (Error err = dns::Encode(query, &fanout->wire)) {
      for (std::size_t i = 0; i < addrs.size(); ++i) Fail(fanout, i, err);
      return fanout->id;
    }
    // Every socket is set up before the first send, so that the sends of a
    // fan-out leave together and no exchange waits on another's setup.
    std::vector<uint64_t> set_up;
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      if (std::optional<uint64_t> f = SetUp(fanout, i, addrs[i])) {
        set_up.push_back(*f);
      }
    }
    for (uint64_t f : set_up) Send(f);
    return fanout->id;
  }

  void Cancel(RoundId id) {
    for (auto it = flights_.begin(); it != flights_.end();) {
      if (it->second.fanout->id == id) {
        it->second.fanout->cancelled = true;
        it = Close(it);
      } else {
        ++it;
      }
    }
    for (Outcome& o : ready_) {
      if (o.fanout->id == id) o.fanout->cancelled = true;
    }
    std::erase_if(waiting_,
                  [id](const Waiting& w) { return w.fanout->id == id; });
    StartWaiting();
  }

  // Deliveries are made one at a time, each reply decoded just before its
  // delivery, so that a reply the engine does not keep is gone before the
  // next is decoded. What is not delivered when `finished()` holds stays
  // queued for the next call.
  bool Run(const std::function<bool()>& finished, Duration limit) {
    const Duration stop = Monotonic() + limit;
    for (;;) {
      while (!ready_.empty()) {
        Outcome o = std::move(ready_.front());
        ready_.pop_front();
        if (o.fanout->cancelled) continue;
        o.fanout->deliver(o.index, Delivered(o));
        if (finished()) return true;
      }
      if (WakeDue()) {
        if (finished()) return true;
        continue;
      }
      if (flights_.empty() && waiting_.empty()) {
        wakes_.clear();
        return true;
      }
      const Duration now = Monotonic();
      if (now >= stop) return false;
      Turn(std::min({stop, NextDeadline(), NextWake()}) - now);
    }
  }

  Duration Looked() const { return looked_; }

  std::optional<Duration> LastSend(RoundId id) const {
    auto it = fanouts_.find(id);
    if (it == fanouts_.end()) return std::nullopt;
    const std::shared_ptr<Fanout> fanout = it->second.lock();
    if (!fanout || fanout->unsent > 0) return std::nullopt;
    return fanout->last_send;
  }

  void WakeAt(Duration when, std::function<void()> wake) {
    wakes_.emplace(when, std::move(wake));
  }

 private:
  struct Flight {
    std::shared_ptr<Fanout> fanout;
    std::size_t index;
    Fd socket;
    std::string remote;
    Duration start{0};
    Duration deadline{0};
    // Over TCP: the peer to connect to, and the exchange on the socket.
    SocketAddress peer;
    std::unique_ptr<TcpExchange> tcp;
  };
  using Flights = std::map<uint64_t, Flight>;

  // Keeps `fanout` findable by its id while it lives; forgets those gone
  // now and then.
  void Register(const std::shared_ptr<Fanout>& fanout) {
    if (fanouts_.size() >= next_purge_) {
      std::erase_if(fanouts_, [](const auto& f) { return f.second.expired(); });
      next_purge_ = 2 * fanouts_.size() + 64;
    }
    fanouts_.emplace(fanout->id, fanout);
  }

  // Calls the first wake-up that is due, if one is: due once the loop has
  // looked at the network past its time.
  bool WakeDue() {
    if (wakes_.empty() || wakes_.begin()->first > looked_) return false;
    std::function<void()> wake = std::move(wakes_.begin()->second);
    wakes_.erase(wakes_.begin());
    wake();
    return true;
  }

  Duration NextWake() const {
    return wakes_.empty() ? Duration::max() : wakes_.begin()->first;
  }

  // An exchange that ended before it was sent: delivered at the next turn.
  void Fail(const std::shared_ptr<Fanout>& fanout, std::size_t index,
            Error err) {
    const Duration now = Monotonic();
    fanout->Sent(now);
    ready_.push_back(Outcome{fanout, index, now, Duration{0},
                             Ending::Failure(Duration{0}, std::move(err))});
  }

  // Sets up a connected socket for `addr` in the epoll set, as a flight not
  // yet sent; nullopt when it failed (then delivered as failed) or must
  // wait for a descriptor.
  std::optional<uint64_t> SetUp(const std::shared_ptr<Fanout>& fanout,
                                std::size_t index, const std::string& addr) {
    std::string remote = Endpoint(addr);
    const auto dial_error = [&](const std::string& cause) {
      Fail(fanout, index,
           Error::Network("dial", "", remote, cause,
                          ProtocolName(fanout->protocol)));
      return std::nullopt;
    };
    if (!epoll_.valid()) return dial_error(epoll_error_);
    std::optional<SocketAddress> peer = ParseSocketAddress(addr, kPort);
    if (!peer) return dial_error("invalid IP address");
    const bool tcp = fanout->protocol == Protocol::kTcp;
    Fd sock(socket(
        peer->family(),
        (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
      const int err = errno;
      if ((err == EMFILE || err == ENFILE) && !flights_.empty()) {
        waiting_.push_back(Waiting{fanout, index, addr});
        return std::nullopt;
      }
      return dial_error("socket: " + ErrnoText(err));
    }
    if (tcp) return SetUpTcp(fanout, index, std::move(sock), *peer, remote);
    if (connect(sock.get(), peer->get(), peer->size) != 0) {
      return dial_error("connect: " + ErrnoText(errno));
    }
    // Room for junk beside the reply; a failure leaves the default.
    if (fanout->receive_room > 0) {
      setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &fanout->receive_room,
                 sizeof(fanout->receive_room));
    }
    AskForArrivalStamps(sock.get(), peer->family());
    const uint64_t id = ++last_flight_;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sock.get(), &ev) != 0) {
      return dial_error("epoll_ctl: " + ErrnoText(errno));
    }
    Flight flight{fanout, index, std::move(sock), std::move(remote), {}, {},
                  {},     {}};
    flights_.emplace(id, std::move(flight));
    return id;
  }

  // A TCP socket in the epoll set, edge-triggered: the exchange goes as far
  // as it can at every event. It connects when sent.
  std::optional<uint64_t> SetUpTcp(const std::shared_ptr<Fanout>& fanout,
                                   std::size_t index, Fd sock,
                                   const SocketAddress& peer,
                                   std::string& remote) {
    int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    const uint64_t id = ++last_flight_;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sock.get(), &ev) != 0) {
      Fail(fanout, index,
           Error::Network("dial", "", remote, "epoll_ctl: " + ErrnoText(errno),
                          "tcp"));
      return std::nullopt;
    }
    auto exchange =
        std::make_unique<TcpExchange>(sock.get(), fanout->wire, remote);
    Flight flight{fanout, index, std::move(sock),    std::move(remote), {},
                  {},     peer,  std::move(exchange)};
    flights_.emplace(id, std::move(flight));
    return id;
  }

  // Reads the start time and connects; an exchange that fails at once is
  // delivered at the next turn.
  void Connect(Flights::iterator it) {
    Flight& flight = it->second;
    flight.fanout->Sent(flight.start);
    if (std::optional<TcpExchange::Outcome> o =
            flight.tcp->Connect(flight.peer, flight.start, flight.deadline)) {
      ready_.push_back(End(it, Ending::Tcp(std::move(*o))));
      StartWaiting();
    }
  }

  // Reads the start time and sends; the deadline runs from the start.
  void Send(uint64_t id) {
    auto it = flights_.find(id);
    if (it == flights_.end()) return;
    Flight& flight = it->second;
    flight.start = Monotonic();
    flight.deadline = flight.start + flight.fanout->timeout;
    if (flight.tcp) {
      Connect(it);
      return;
    }
    const std::vector<uint8_t>& wire = flight.fanout->wire;
    ssize_t sent;
    do {
      sent = send(flight.socket.get(), wire.data(), wire.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
      flight.fanout->Sent(flight.start);
      return;
    }
    const int err = errno;
    Fail(flight.fanout, flight.index,
         Error::Network("write", LocalText(flight.socket.get()), flight.remote,
                        "write: " + ErrnoText(err)));
    Close(it);
    StartWaiting();
  }

  // Starts exchanges that waited for a descriptor, as far as there are any.
  void StartWaiting() {
    while (!waiting_.empty()) {
      Waiting w = std::move(waiting_.front());
      waiting_.pop_front();
      const std::size_t still_waiting = waiting_.size();
      std::optional<uint64_t> f = SetUp(w.fanout, w.index, w.addr);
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
  // can be ended, queued for delivery in order of ending on the kernel's
  // clock (replies and ICMP errors alike). When more sockets are ready than
  // one wait returns, the rest are taken in the same turn, so that all the
  // endings waiting at a wake-up are sorted together.
  void Turn(Duration wait) {
    epoll_event events[kMaxEvents];
    int n = Wait(events, std::max(Duration{0}, wait));
    // Every datagram that came before this moment is among the events.
    looked_ = Monotonic();
    if (n < 0 && errno != EINTR) {
      FailAll("epoll_wait: " + ErrnoText(errno));
      return;
    }
    std::vector<Outcome> endings;
    // A socket that stays ready (a flood) comes back in every wait: the
    // extra waits are bounded by what one pass over all flights takes.
    std::size_t batches = flights_.size() / kMaxEvents + 1;
    for (;;) {
      ReadReady(std::span(events, static_cast<std::size_t>(std::max(n, 0))),
                &endings);
      if (n < kMaxEvents || --batches == 0) break;
      n = Wait(events, Duration{0});
    }
    SweepDeadlines(&endings);
    std::stable_sort(endings.begin(), endings.end(),
                     [](const Outcome& a, const Outcome& b) {
                       return a.ending.end < b.ending.end;
                     });
    for (Outcome& o : endings) ready_.push_back(std::move(o));
    StartWaiting();
  }

  // Reads the sockets of `events`, adding what ended to `endings`.
  void ReadReady(std::span<const epoll_event> events,
                 std::vector<Outcome>* endings) {
    for (const epoll_event& ev : events) {
      auto it = flights_.find(ev.data.u64);
      if (it == flights_.end()) continue;
      if (std::optional<Ending> e = Read(it->second, ev.events)) {
        endings->push_back(End(it, std::move(*e)));
      }
    }
  }

  // Ends every flight whose deadline has passed. A datagram or an error
  // that arrived in time may still wait unreported, when more sockets were
  // ready than one wait returns: it is read first.
  void SweepDeadlines(std::vector<Outcome>* endings) {
    const Duration now = Monotonic();
    for (auto it = flights_.begin(); it != flights_.end();) {
      Flight& flight = it->second;
      if (flight.deadline > now) {
        ++it;
        continue;
      }
      std::optional<Ending> e = flight.tcp ? Ending::Tcp(flight.tcp->Expire())
                                           : Read(flight, EPOLLIN | EPOLLERR);
      if (!e) {
        e = Ending::Failure(
            now, Error::Network("read", LocalText(flight.socket.get()),
                                flight.remote, "i/o timeout"));
      }
      const auto next = std::next(it);
      endings->push_back(End(it, std::move(*e)));
      it = next;
    }
  }

  // What ended the flight: an ICMP error from the error queue when the
  // wait flagged one, else the first datagram that answers the query.
  // nullopt when nothing ends it yet, or what ends it arrived after the
  // deadline (the deadline then ends it).
  std::optional<Ending> Read(const Flight& flight, uint32_t events) {
    if (flight.tcp) {
      std::optional<TcpExchange::Outcome> o = flight.tcp->Advance();
      if (!o) return std::nullopt;
      return Ending::Tcp(std::move(*o));
    }
    if ((events & EPOLLERR) != 0) {
      bool soft = false;
      if (std::optional<Received> icmp =
              ReceiveIcmpError(flight.socket.get(), &soft)) {
        return IcmpEnding(flight, *icmp);
      }
    }
    return ReadDatagrams(flight);
  }

  static std::optional<Ending> IcmpEnding(const Flight& flight,
                                          const Received& icmp) {
    const Duration at = ArrivalTime(icmp.stamp, flight.start);
    if (at > flight.deadline) return std::nullopt;
    return ReadError(flight, at, icmp.errnum);
  }

  // Reads datagrams until one answers the query (see MatchReply): the
  // others are dropped before any decoding. A read fails with the error of
  // an ICMP error that came after the wait: that is taken from the error
  // queue, where a soft one (IsHardIcmpError) is passed over.
  std::optional<Ending> ReadDatagrams(const Flight& flight) {
    buffer_.resize(flight.fanout->buffer_size);
    for (;;) {
      const Received r = ReceiveDatagram(flight.socket.get(), buffer_);
      if (r.errnum == EAGAIN || r.errnum == EWOULDBLOCK) return std::nullopt;
      if (r.errnum != 0) {
        bool soft = false;
        if (std::optional<Received> icmp =
                ReceiveIcmpError(flight.socket.get(), &soft)) {
          return IcmpEnding(flight, *icmp);
        }
        if (soft) continue;
        return ReadError(flight, Monotonic(), r.errnum);
      }
      const Duration at = ArrivalTime(r.stamp, flight.start);
      if (at > flight.deadline) return std::nullopt;
      const std::span<const uint8_t> datagram(buffer_.data(), r.size);
      switch (MatchReply(flight.fanout->wire, datagram)) {
        case ReplyMatch::kOther:
          continue;
        case ReplyMatch::kShort:
          return Ending::Failure(at, Error("dns: short read"));
        case ReplyMatch::kReply:
          return Ending::Reply(at, datagram);
      }
    }
  }

  static Ending ReadError(const Flight& flight, Duration at, int errnum) {
    return Ending::Failure(
        at, Error::Network("read", LocalText(flight.socket.get()),
                           flight.remote, "read: " + ErrnoText(errnum)));
  }

  // Ends a flight with `ending`: the flight goes, its outcome stays.
  Outcome End(Flights::iterator it, Ending ending) {
    Flight& flight = it->second;
    const Duration rtt = ending.end - flight.start;
    Outcome o{flight.fanout, flight.index, flight.start, rtt,
              std::move(ending)};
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
          it, Ending::Failure(
                  now, Error::Network("read", LocalText(flight.socket.get()),
                                      flight.remote, cause,
                                      ProtocolName(flight.fanout->protocol)))));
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
  Fd stamps_;                // keeps the kernel's arrival stamps on; never read
  std::string epoll_error_;  // why there is no epoll set
  RoundId last_round_ = 0;
  uint64_t last_flight_ = 0;
  Flights flights_;              // by id, the epoll data of their sockets
  std::deque<Waiting> waiting_;  // for a descriptor, in order of arrival
  std::deque<Outcome> ready_;    // ended, in order of delivery
  std::vector<uint8_t> buffer_;  // receive buffer, shared by every read
  bool precise_wait_ = true;
  // When the loop last looked at every socket.
  Duration looked_ = Monotonic();
  std::multimap<Duration, std::function<void()>> wakes_;
  std::map<RoundId, std::weak_ptr<Fanout>> fanouts_;  // for LastSend
  std::size_t next_purge_ = 64;
};

UdpTransport::UdpTransport() : loop_(std::make_unique<Loop>()) {}
UdpTransport::~UdpTransport() = default;

RoundId UdpTransport::ExchangeAll(const dns::Message& query,
                                  std::span<const std::string> addrs,
                                  Protocol protocol, Duration timeout,
                                  Deliver deliver) {
  return loop_->ExchangeAll(query, addrs, protocol, timeout,
                            std::move(deliver));
}

void UdpTransport::Cancel(RoundId round) { loop_->Cancel(round); }

bool UdpTransport::Run(const std::function<bool()>& finished, Duration limit) {
  return loop_->Run(finished, limit);
}

Duration UdpTransport::Now() const { return loop_->Looked(); }

std::optional<Duration> UdpTransport::LastSend(RoundId round) const {
  return loop_->LastSend(round);
}

void UdpTransport::WakeAt(Duration when, std::function<void()> wake) {
  loop_->WakeAt(when, std::move(wake));
}

}  // namespace zorvik::net
