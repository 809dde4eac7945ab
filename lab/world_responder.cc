// zorvik_world_responder CONFIG ZONE_DIR BACKEND_PORT READY_FILE
// zorvik_world_responder --unreachable CONFIG ZONE_DIR
// zorvik_world_responder --icmp-refused CONFIG ZONE_DIR
// zorvik_world_responder --tcp-refused CONFIG ZONE_DIR
//
// The front end of the lab's world (lab/world). Inside a namespace whose
// every address is local (AnyIP routes on lo), it receives the queries to
// all addresses on one dual-stack socket, [::]:53, learns each query's
// destination address from IPV6_PKTINFO, and answers as the server at that
// address would (lab/world_model.h): it swallows a share of a dropping
// server's queries, refuses names outside the server's zones, and otherwise
// passes the query to the Knot instance that holds the server's deepest
// zone for the name, 127.0.0.1 port BACKEND_PORT + the zone's label count,
// or BACKEND_PORT + 8 when the server serves the zone's other version (a
// stale secondary, say; only for one query type when its variant line says
// so). A server marked noaa has the AA bit of Knot's replies cleared; one
// marked nosoa answers its zones' apex SOA query itself, with an empty
// authoritative NOERROR. One with a payload limit (truncate) has the EDNS
// payload size of its UDP queries lowered to it before Knot sees them; a
// tcp-only one swallows its UDP queries, and one with udp-drop-over its UDP
// replies past that size.
// Every address also serves TCP on port 53 (RFC 1035 section 4.2.2:
// each message after its two-octet length): the same server answers, from
// the same Knot instance, asked over TCP, so its reply is never truncated;
// a server that drops a share of its queries drops none of them over TCP,
// one that drops every query answers none.
// The reply leaves from the queried address once the server's delay has
// passed since the query came in; the delays run on one timer of an event
// loop. READY_FILE is created once the socket is bound and every Knot
// instance answers for each of its zones.
//
// With --unreachable it prints the addresses that the world leaves without
// a route, with --icmp-refused those whose port 53 refuses by ICMP (which
// lab/world's firewall rules do, before the socket), with --tcp-refused
// those whose port 53 resets TCP connections (lab/world's rules too), one
// a line, and exits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <queue>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dns/coding.h"
#include "dns/message.h"
#include "dns/name.h"
#include "dns/wire.h"
#include "world_model.h"

namespace zorvik::lab {
namespace {

constexpr int kMaxLabels = 8;  // Knot instances: zones of 0 to 7 labels
// And one more, after them, for the zones' other versions.
constexpr int kVariants = kMaxLabels;
constexpr int kBackends = kMaxLabels + 1;

// The Knot instance that holds `zone` as its server serves it to a query
// of `qtype`.
int BackendOf(const Zone& zone, uint16_t qtype) {
  return ServesVariant(zone, qtype) ? kVariants : zone.labels;
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Where a reply goes and where it comes from.
struct Route {
  sockaddr_in6 client{};
  in6_pktinfo local{};  // the queried address, IPv4 as v4-mapped
};

// A reply due at `due` (CLOCK_MONOTONIC, ns).
struct Due {
  int64_t due = 0;
  uint64_t order = 0;  // ties leave in arrival order
  Route route;
  std::vector<uint8_t> datagram;
  // A reply over TCP: the client's connection, by its number and the
  // serial of its accept, so that a reply outliving its connection is
  // dropped; -1 over UDP.
  int tcp = -1;
  uint64_t serial = 0;
  bool operator>(const Due& other) const {
    return due != other.due ? due > other.due : order > other.order;
  }
};

// A query passed to a Knot instance, waiting for its reply.
struct Pending {
  Route route;
  uint16_t id = 0;  // the client's
  int64_t due = 0;
  bool clear_aa = false;
  uint16_t drop_over = 0;  // the server's udp_drop_over
};

std::string AddressText(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN];
  if (IN6_IS_ADDR_V4MAPPED(&address))
    inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
  else
    inet_ntop(AF_INET6, &address, text, sizeof text);
  return text;
}

class Responder {
 public:
  Responder(const World& world, int backend_port)
      : world_(world), backend_port_(backend_port), jitter_(world.seed()) {}

  // Binds every socket; false after saying why not.
  bool Start() {
    front_ = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int off = 0, on = 1;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(53);
    if (front_ < 0 ||
        setsockopt(front_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
        setsockopt(front_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) !=
            0 ||
        // IPv6 accepts a source in IPV6_PKTINFO only when it is assigned
        // or the socket may use any address; AnyIP routes assign nothing.
        setsockopt(front_, IPPROTO_IP, IP_FREEBIND, &on, sizeof on) != 0 ||
        bind(front_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        !Roomy(front_))
      return Fail("bind [::]:53");
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    epoll_ = epoll_create1(0);
    if (timer_ < 0 || epoll_ < 0) return Fail("timer");
    Watch(front_, -1);
    Watch(timer_, -2);
    listener_ = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (listener_ < 0 ||
        setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) !=
            0 ||
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(listener_, IPPROTO_IP, IP_FREEBIND, &on, sizeof on) != 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        listen(listener_, 1024) != 0)
      return Fail("listen on [::]:53");
    Watch(listener_, kListenerTag);
    for (int labels = 0; labels < kBackends; ++labels) {
      sockaddr_in knot{};
      knot.sin_family = AF_INET;
      knot.sin_port = htons(static_cast<uint16_t>(backend_port_ + labels));
      knot.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      if (fd < 0 ||
          connect(fd, reinterpret_cast<sockaddr*>(&knot), sizeof knot) != 0 ||
          !Roomy(fd))
        return Fail("backend socket");
      backends_.push_back(fd);
      Watch(fd, labels);
    }
    return true;
  }

  // Waits until every Knot instance answers for each of its zones with
  // authority, asking again every 20 ms; false after five seconds.
  bool AwaitBackends() {
    Waiting waiting;
    uint16_t id = 0;
    for (const Zone& zone : world_.zones()) {
      if (zone.labels < kMaxLabels) waiting[{zone.labels, id++}] = zone.origin;
    }
    for (const Zone& zone : world_.variants())
      waiting[{kVariants, id++}] = zone.origin;
    std::vector<uint8_t> buf(65535);
    for (int round = 0; round < 250 && !waiting.empty(); ++round) {
      AskBackends(waiting);
      AwaitAnswers(NowNs() + 20'000'000, buf, &waiting);
    }
    if (!waiting.empty())
      std::cerr << "world_responder: no authoritative answer for "
                << waiting.begin()->second << "\n";
    return waiting.empty();
  }

  void Run() {
    std::vector<uint8_t> buf(65535);
    epoll_event events[16];
    for (;;) {
      int n = epoll_wait(epoll_, events, 16, -1);
      for (int i = 0; i < n; ++i) {
        int tag = static_cast<int>(events[i].data.u64);
        if (tag == -1) {
          ReceiveQueries(buf);
        } else if (tag == -2) {
          uint64_t expirations;
          (void)!read(timer_, &expirations, sizeof expirations);
        } else if (tag == kListenerTag) {
          Accept();
        } else if (tag >= kConnectionTag) {
          ReceiveStream(tag - kConnectionTag);
        } else {
          ReceiveBackend(tag, buf);
        }
      }
      SendDue();
    }
  }

 private:
  // Gives `fd` a receive buffer for a burst of replies: a trace's step
  // sends up to 26 queries at once, and its glueless lookups hundreds, to
  // which Knot's kilobyte referrals come back faster than this one thread
  // may read them (the default 208 KiB dropped them). Root may exceed
  // rmem_max.
  static bool Roomy(int fd) {
    int size = 16 << 20;
    return setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
  }

  // The zones not yet answered for while AwaitBackends waits, by the Knot
  // instance (BackendOf) and the ID of the query that asks for its SOA.
  using Waiting = std::map<std::pair<int, uint16_t>, std::string>;

  // Asks each Knot instance for the SOA of each of its zones still waiting.
  void AskBackends(const Waiting& waiting) {
    for (const auto& [key, origin] : waiting) {
      dns::Message soa;
      soa.header.id = key.second;
      soa.question.push_back({origin, dns::kTypeSOA});
      std::vector<uint8_t> out;
      if (!dns::Encode(soa, &out))
        send(backends_[key.first], out.data(), out.size(), 0);
    }
  }

  // Takes the Knot instances' replies until `round_end` (CLOCK_MONOTONIC,
  // ns) or until no zone waits.
  void AwaitAnswers(int64_t round_end, std::vector<uint8_t>& buf,
                    Waiting* waiting) {
    for (int64_t now = NowNs(); now < round_end && !waiting->empty();
         now = NowNs()) {
      epoll_event events[16];
      int n = epoll_wait(epoll_, events, 16,
                         static_cast<int>((round_end - now) / 1'000'000) + 1);
      for (int i = 0; i < n; ++i) {
        int labels = static_cast<int>(events[i].data.u64);
        if (labels >= 0) TakeAnswers(labels, buf, waiting);
      }
    }
  }

  // Reads every reply waiting from the Knot instance of `labels` labels; an
  // authoritative answer without error ends the wait for its zone.
  void TakeAnswers(int labels, std::vector<uint8_t>& buf, Waiting* waiting) {
    for (ssize_t got;
         (got = recv(backends_[labels], buf.data(), buf.size(), 0)) >= 0;) {
      dns::Message reply;
      if (dns::Decode(std::span(buf.data(), static_cast<std::size_t>(got)),
                      &reply) ||
          !reply.header.aa || reply.header.rcode != 0)
        continue;
      waiting->erase({labels, reply.header.id});
    }
  }

  bool Fail(const char* what) {
    std::perror((std::string("world_responder: ") + what).c_str());
    return false;
  }

  void Watch(int fd, int tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(static_cast<int64_t>(tag));
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void ReceiveQueries(std::vector<uint8_t>& buf) {
    for (;;) {
      Route route;
      char control[CMSG_SPACE(sizeof(in6_pktinfo))];
      iovec iov{buf.data(), buf.size()};
      msghdr msg{};
      msg.msg_name = &route.client;
      msg.msg_namelen = sizeof route.client;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(front_, &msg, 0);
      if (n < 0) return;
      const int64_t arrived = NowNs();
      bool have_local = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
          std::memcpy(&route.local, CMSG_DATA(c), sizeof route.local);
          have_local = true;
        }
      }
      dns::Message query;
      if (!have_local || n < 12 ||
          dns::Decode(std::span(buf.data(), static_cast<std::size_t>(n)),
                      &query) ||
          query.header.qr || query.question.size() != 1)
        continue;
      const std::string address = AddressText(route.local.ipi6_addr);
      const Server& server = world_.At(address);
      if (server.tcp_only) continue;
      // A drop is drawn from the question and the number of queries this
      // address has seen, so a fresh world drops the same queries.
      const dns::Question& q = query.question.front();
      if (server.drop_share > 0 &&
          Draw(world_.seed(),
               "drop " + address + " " + dns::CanonicalName(q.name) + " " +
                   std::to_string(q.type) + " " +
                   std::to_string(queries_[address]++)) < server.drop_share)
        continue;
      const int64_t due =
          arrived +
          static_cast<int64_t>(
              world_.Jittered(server.delay_ms, uniform_(jitter_)) * 1e6);
      std::optional<Zone> zone = ZoneFor(server, q.name, q.type);
      if (!zone || zone->labels >= kMaxLabels) {
        Schedule(due, route, Refused(query));
        continue;
      }
      if (server.empty_soa && q.type == dns::kTypeSOA &&
          dns::CanonicalName(q.name) == zone->origin) {
        Schedule(due, route, EmptyAnswer(query));
        continue;
      }
      // Knot sees the query under an ID of ours, unique per instance.
      const int backend = BackendOf(*zone, q.type);
      const uint16_t id = next_id_[backend]++;
      pending_[{backend, id}] = {route, query.header.id, due, server.clear_aa,
                                 server.udp_drop_over};
      std::vector<uint8_t> out(buf.begin(), buf.begin() + n);
      if (server.udp_limit > 0) LimitPayload(server.udp_limit, query, &out);
      dns::SetU16(id, 0, &out);
      Forward(backend, std::move(out));
    }
  }

  // Takes the connections waiting on the listener.
  void Accept() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) return;
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      connections_[fd] = {++serial_, {}};
      Watch(fd, kConnectionTag + fd);
    }
  }

  // Reads what client connection `fd` sent and answers each query complete
  // in it; closes the connection at its end or on a message no server
  // would take.
  void ReceiveStream(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    std::vector<uint8_t>& in = it->second.in;
    uint8_t chunk[4096];
    ssize_t n;
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
      in.insert(in.end(), chunk, chunk + n);
    const bool ended = n == 0 || (n < 0 && errno != EAGAIN);
    while (in.size() >= 2) {
      const std::size_t length = dns::Reader(in).U16();
      if (in.size() < 2 + length) break;
      std::vector<uint8_t> query(in.begin() + 2, in.begin() + 2 + length);
      in.erase(in.begin(), in.begin() + 2 + length);
      AnswerStream(fd, it->second.serial, query);
    }
    if (ended) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      close(fd);
      connections_.erase(it);
    }
  }

  // Answers `query`, which came over connection `fd`, as the server at the
  // connection's local address would.
  void AnswerStream(int fd, uint64_t serial, std::vector<uint8_t>& query) {
    sockaddr_in6 local{};
    socklen_t size = sizeof local;
    dns::Message message;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin6_family != AF_INET6 || query.size() < 12 ||
        dns::Decode(query, &message) || message.header.qr ||
        message.question.size() != 1)
      return;
    const Server& server = world_.At(AddressText(local.sin6_addr));
    // TCP loses nothing that a share of drops models; a server that
    // swallows every query is silent, and holds the connection unanswered.
    if (server.drop_share >= 1) return;
    const dns::Question& q = message.question.front();
    const int64_t due =
        NowNs() +
        static_cast<int64_t>(
            world_.Jittered(server.delay_ms, uniform_(jitter_)) * 1e6);
    std::vector<uint8_t> reply;
    std::optional<Zone> zone = ZoneFor(server, q.name, q.type);
    if (!zone || zone->labels >= kMaxLabels) {
      reply = Refused(message);
    } else if (server.empty_soa && q.type == dns::kTypeSOA &&
               dns::CanonicalName(q.name) == zone->origin) {
      reply = EmptyAnswer(message);
    } else {
      reply = AskOverTcp(BackendOf(*zone, q.type), query);
      if (server.clear_aa && reply.size() >= 12)
        reply[2] &= static_cast<uint8_t>(~0x04);  // AA
    }
    if (reply.empty()) return;
    queue_.push({due, order_++, Route{}, std::move(reply), fd, serial});
  }

  // The reply of the Knot instance `backend` to `query`, asked over TCP
  // and awaited here (a loopback exchange, while UDP waits); empty when it
  // fails.
  std::vector<uint8_t> AskOverTcp(int backend,
                                  const std::vector<uint8_t>& query) {
    sockaddr_in knot{};
    knot.sin_family = AF_INET;
    knot.sin_port = htons(static_cast<uint16_t>(backend_port_ + backend));
    knot.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::vector<uint8_t> out;
    dns::PutU16(static_cast<uint16_t>(query.size()), &out);
    out.insert(out.end(), query.begin(), query.end());
    std::vector<uint8_t> reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&knot), sizeof knot) == 0 &&
        send(fd, out.data(), out.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(out.size())) {
      uint8_t chunk[4096];
      for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        reply.insert(reply.end(), chunk, chunk + n);
        if (reply.size() >= 2 && reply.size() >= 2u + dns::Reader(reply).U16())
          break;
      }
    }
    close(fd);
    if (reply.size() < 2 || reply.size() != 2u + dns::Reader(reply).U16())
      return {};
    return {reply.begin() + 2, reply.end()};
  }

  // Writes `reply` on connection `fd` after its length, if it is still the
  // one accepted as `serial`.
  void SendStream(int fd, uint64_t serial, const std::vector<uint8_t>& reply) {
    auto it = connections_.find(fd);
    if (it == connections_.end() || it->second.serial != serial) return;
    std::vector<uint8_t> out;
    dns::PutU16(static_cast<uint16_t>(reply.size()), &out);
    out.insert(out.end(), reply.begin(), reply.end());
    // The client reads as it waits: a short write is left to its timeout.
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  // Makes `out` the wire form of `query` with its EDNS payload size at most
  // `limit`, so that Knot truncates a longer reply; a query without EDNS
  // (512 octets) stays as it came.
  static void LimitPayload(uint16_t limit, dns::Message query,
                           std::vector<uint8_t>* out) {
    bool lowered = false;
    for (dns::Record& rr : query.additional) {
      if (rr.type == dns::kTypeOPT && rr.klass > limit) {
        rr.klass = limit;  // an OPT record's class is its payload size
        lowered = true;
      }
    }
    std::vector<uint8_t> wire;
    if (lowered && !dns::Encode(query, &wire)) *out = std::move(wire);
  }

  // Sends `query` to the Knot instance `backend`, or queues it while
  // kMaxInFlight of its queries are unanswered: one Knot thread reads a
  // socket with the kernel's default buffer, which a step asking dozens of
  // questions of every server of a TLD at once would overflow.
  void Forward(int backend, std::vector<uint8_t> query) {
    if (in_flight_[backend] >= kMaxInFlight) {
      queued_[backend].push_back(std::move(query));
      return;
    }
    ++in_flight_[backend];
    send(backends_[backend], query.data(), query.size(), 0);
  }

  void ReceiveBackend(int labels, std::vector<uint8_t>& buf) {
    for (;;) {
      ssize_t n = recv(backends_[labels], buf.data(), buf.size(), 0);
      if (n < 0) return;
      // Every datagram from Knot answers one query sent to it.
      if (in_flight_[labels] > 0) --in_flight_[labels];
      if (!queued_[labels].empty()) {
        std::vector<uint8_t> next = std::move(queued_[labels].front());
        queued_[labels].pop_front();
        Forward(labels, std::move(next));
      }
      if (n < 12) continue;
      const uint16_t id = dns::Reader(buf).U16();
      auto it = pending_.find({labels, id});
      if (it == pending_.end()) continue;
      Pending pending = it->second;
      pending_.erase(it);
      if (pending.drop_over > 0 && n > pending.drop_over) continue;
      dns::SetU16(pending.id, 0, &buf);
      if (pending.clear_aa) buf[2] &= static_cast<uint8_t>(~0x04);  // AA
      Schedule(pending.due, pending.route,
               std::vector<uint8_t>(buf.begin(), buf.begin() + n));
    }
  }

  // A reply to `query` without records: with `aa` and `rcode` as given.
  static std::vector<uint8_t> BareReply(const dns::Message& query, bool aa,
                                        unsigned rcode) {
    dns::Message reply;
    reply.header = query.header;
    reply.header.qr = true;
    reply.header.aa = aa;
    reply.header.ra = false;
    reply.header.rcode = rcode;
    reply.question = query.question;
    std::vector<uint8_t> out;
    if (dns::Encode(reply, &out)) out.clear();
    return out;
  }
  // An authoritative NOERROR to `query` without records.
  static std::vector<uint8_t> EmptyAnswer(const dns::Message& query) {
    return BareReply(query, true, dns::kRcodeNoError);
  }
  static std::vector<uint8_t> Refused(const dns::Message& query) {
    return BareReply(query, false, dns::kRcodeRefused);
  }

  void Schedule(int64_t due, const Route& route,
                std::vector<uint8_t> datagram) {
    if (datagram.empty()) return;
    queue_.push({due, order_++, route, std::move(datagram)});
  }

  // Sends every reply whose time has come, then sets the timer for the next.
  void SendDue() {
    while (!queue_.empty() && queue_.top().due <= NowNs()) {
      const Due& top = queue_.top();
      if (top.tcp >= 0) {
        SendStream(top.tcp, top.serial, top.datagram);
        queue_.pop();
        continue;
      }
      Route route = top.route;
      char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
      iovec iov{const_cast<uint8_t*>(top.datagram.data()), top.datagram.size()};
      msghdr msg{};
      msg.msg_name = &route.client;
      msg.msg_namelen = sizeof route.client;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = IPPROTO_IPV6;
      c->cmsg_type = IPV6_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
      route.local.ipi6_ifindex = 0;
      std::memcpy(CMSG_DATA(c), &route.local, sizeof route.local);
      sendmsg(front_, &msg, 0);
      queue_.pop();
    }
    itimerspec when{};
    if (!queue_.empty()) {
      // An absolute time of 0 would disarm the timer.
      const int64_t due = std::max<int64_t>(queue_.top().due, 1);
      when.it_value = {static_cast<time_t>(due / 1'000'000'000),
                       static_cast<long>(due % 1'000'000'000)};
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  // Epoll tags beside -1 (front_), -2 (timer_) and the backends' numbers.
  static constexpr int kListenerTag = -3;
  static constexpr int kConnectionTag = 1000;  // + the connection's number

  // A client's TCP connection: the serial of its accept and what it sent
  // that is not yet a whole message.
  struct Connection {
    uint64_t serial = 0;
    std::vector<uint8_t> in;
  };

  const World& world_;
  const int backend_port_;
  int front_ = -1, timer_ = -1, epoll_ = -1, listener_ = -1;
  std::map<int, Connection> connections_;
  uint64_t serial_ = 0;
  std::vector<int> backends_;  // by BackendOf
  std::mt19937_64 jitter_;
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
  // Queries sent to each Knot instance and not answered yet, and those
  // waiting for their turn (Forward).
  static constexpr int kMaxInFlight = 64;
  int in_flight_[kBackends] = {};
  std::deque<std::vector<uint8_t>> queued_[kBackends];
  uint16_t next_id_[kBackends] = {};
  std::map<std::pair<int, uint16_t>, Pending> pending_;
  std::map<std::string, uint64_t> queries_;  // per address, for the drops
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue_;
  uint64_t order_ = 0;
};

int Main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  const bool list = mode == "--unreachable" || mode == "--icmp-refused" ||
                    mode == "--tcp-refused";
  if (!list && argc != 5) {
    std::cerr
        << "usage: zorvik_world_responder CONFIG ZONE_DIR BACKEND_PORT "
           "READY_FILE\n"
           "       zorvik_world_responder --unreachable CONFIG ZONE_DIR\n"
           "       zorvik_world_responder --icmp-refused CONFIG ZONE_DIR\n"
           "       zorvik_world_responder --tcp-refused CONFIG ZONE_DIR\n";
    return 2;
  }
  World world;
  if (Error err = World::Load(argv[list ? 2 : 1], argv[list ? 3 : 2], &world)) {
    std::cerr << "world_responder: " << err.message() << "\n";
    return 2;
  }
  if (list) {
    for (const std::string& address :
         mode == "--unreachable"    ? world.Unreachable()
         : mode == "--icmp-refused" ? world.IcmpRefused()
                                    : world.TcpRefused())
      std::cout << address << "\n";
    return 0;
  }
  // Timers to the microsecond, not the default 50 us of slack.
  prctl(PR_SET_TIMERSLACK, 1000UL);
  Responder responder(world, std::atoi(argv[3]));
  if (!responder.Start() || !responder.AwaitBackends()) return 1;
  std::ofstream(argv[4]) << "ready\n";
  responder.Run();
  return 0;
}

}  // namespace
}  // namespace zorvik::lab

int main(int argc, char** argv) { return zorvik::lab::Main(argc, argv); }
