// A simulated DNS world for tests: a Transport whose servers are functions
// in this process, on a virtual clock, and builders for the replies of
// simple zones. Nothing is sent on any network and nothing sleeps; each
// server states the delay it would have taken, that delay is the reported
// round-trip time, and the exchange ends that long after its send on the
// virtual clock, so that timing across concurrent traces is exact.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dns/message.h"
#include "net/transport.h"

namespace zorvik::testing {

using Duration = std::chrono::nanoseconds;

// What a simulated server does with one query.
struct SimReply {
  // The reply; none when the exchange fails before a reply. A reply that is
  // not a reply to the query by the transport's rule (net::MatchReply:
  // another ID, QR clear, another question) is dropped, as the real
  // transport drops it, and the exchange ends in a time-out.
  std::shared_ptr<const dns::Message> reply;
  // The simulated round-trip time. A delay of at least the exchange's
  // timeout, without an error, ends the exchange in a time-out instead.
  Duration delay{0};
  Error err;
  // How long after its end the loop sees the exchange end, as a real
  // transport may see a datagram its kernel stamped a moment before; the
  // reported round-trip time stays `delay`. Keep it within the world's
  // settling margin (SetSettling), which is what the transport promises.
  Duration seen_late{0};
};

// Answers one query, when it is sent. It should own what it uses.
using SimHandler = std::function<SimReply(const dns::Message& query)>;

// One query as a simulated server received it.
struct SimQuery {
  std::string addr;
  dns::Message query;
  Duration sent;  // on the virtual clock
  net::Protocol protocol = net::Protocol::kUdp;
};

class SimWorld : public net::Transport {
 public:
  // Makes `handler` the server at address `addr` (bare text, as in a
  // Server's Addrs), replacing any server there before.
  void Serve(const std::string& addr, SimHandler handler);
  // Makes `handler` what the server at `addr` does over TCP, after a
  // handshake of `connect`; without it, TCP gets what UDP gets, after a
  // handshake as long as the reply's delay.
  void ServeTcp(const std::string& addr, SimHandler handler, Duration connect);
  // Serves `handler` on both addresses of all 13 root servers.
  void ServeRoots(const SimHandler& handler);

  // Every query sent so far, in the order in which they were sent.
  const std::vector<SimQuery>& Queries() const { return queries_; }

  // Asks the server of each address now. An address without a server fails
  // at once: "dial udp <endpoint>: connect: network is unreachable", rtt 0.
  // A time-out is "read udp <endpoint>: i/o timeout" with rtt `timeout`.
  // Over TCP the exchange takes the handshake and then the delay: "dial tcp
  // <endpoint>: i/o timeout" when the handshake alone reaches `timeout`,
  // else "read tcp <endpoint>: i/o timeout" when both do, and a reply that
  // is not one to the query ends it with "dns: not a reply to the query".
  // Exchanges end at their send time plus their rtt and are delivered when
  // seen (that, plus any seen_late), in that order, and in order of sending
  // on a tie.
  using net::Transport::ExchangeAll;
  net::RoundId ExchangeAll(const dns::Message& query,
                           std::span<const std::string> addrs,
                           net::Protocol protocol, Duration timeout,
                           net::Deliver deliver) override;
  void Cancel(net::RoundId round) override;
  // Moves the virtual clock from ending to ending (and wake-up).
  bool Run(const std::function<bool()>& finished, Duration limit) override;
  // The virtual clock: zero at the start, moved on by Run only.
  Duration Now() const override { return now_; }
  // Every exchange is sent when ExchangeAll is called.
  std::optional<Duration> LastSend(net::RoundId round) const override;
  // Zero unless set: the margin within which this world may see an
  // exchange end late (SimReply::seen_late).
  Duration Settling() const override { return settling_; }
  void SetSettling(Duration margin) { settling_ = margin; }
  void WakeAt(Duration when, std::function<void()> wake) override;

 private:
  struct Ending {
    net::RoundId round;
    std::size_t index;
    net::Exchange exchange;
  };

  // What the server at `addr` makes of `query`; `*seen_late` gets how late
  // the loop is to see it end.
  net::Exchange Ask(const std::string& addr, const dns::Message& query,
                    net::Protocol protocol, Duration timeout,
                    Duration* seen_late);

  std::map<std::string, SimHandler> servers_;
  struct TcpServer {
    SimHandler handler;
    Duration connect;
  };
  std::map<std::string, TcpServer> tcp_servers_;
  std::vector<SimQuery> queries_;
  struct PendingRound {
    net::Deliver deliver;
    std::size_t left;  // exchanges not yet delivered
    Duration sent;     // when its exchanges were sent
  };
  std::map<net::RoundId, PendingRound> rounds_;  // with exchanges left
  // By virtual end time, then by order of sending.
  std::multimap<Duration, Ending> endings_;
  // Wake-ups by time, then by order of asking.
  std::multimap<Duration, std::function<void()>> wakes_;
  net::RoundId last_round_ = 0;
  Duration now_{0};
  Duration settling_{0};
};

// A reply to `query`: its ID, flags and question, with QR and AA set.
std::shared_ptr<const dns::Message> MakeReply(
    const dns::Message& query, std::vector<dns::Record> answer,
    std::vector<dns::Record> authority = {},
    std::vector<dns::Record> additional = {}, uint8_t rcode = 0);

// A one-line text of a message's header code and sections for assertions:
// "rcode=3 aa=1 answer=[...] authority=[...] additional=[...]", each record
// as "owner TYPE data" with the address or target name as data ("?" for
// other types), records separated by "; ".
std::string Summary(const dns::Message& msg);

// A server that always replies with `answer` in the answer section.
SimHandler AnswerWith(std::vector<dns::Record> answer, Duration delay);

// A server that always fails with `err` after `delay`.
SimHandler FailWith(Error err, Duration delay);

// A name server of a delegation: its host name and its glue addresses.
struct SimNameServer {
  std::string name;
  std::vector<std::string> glue;
};

// The records of a referral of `zone` to `servers`: NS records (TTL 172800)
// for the authority section and the glue as A/AAAA records, in the order of
// `servers`, for the additional section.
struct SimReferral {
  std::vector<dns::Record> authority;
  std::vector<dns::Record> additional;
};
SimReferral MakeReferral(const std::string& zone,
                         const std::vector<SimNameServer>& servers);

// A server that always replies with a referral of `zone` to `servers`.
SimHandler ReferWith(const std::string& zone,
                     const std::vector<SimNameServer>& servers, Duration delay);

// An authoritative server for one zone, built from records. For a query
// name at or below a delegated child zone it refers: the child's NS records,
// and as glue only the addresses that Delegate gave for that child. Else it
// answers the records of the query type at that name, or the name's CNAME,
// or no data when the name has other records, or a name error (RCODE 3).
// ASCII names only; letter case is ignored.
class SimZone {
 public:
  explicit SimZone(std::string origin);

  // Adds any record of the zone's data.
  SimZone& Add(dns::Record rr);
  // An A or AAAA record (by the address text), TTL 3600.
  SimZone& Address(const std::string& name, const std::string& addr);
  // A CNAME record, TTL 3600.
  SimZone& Alias(const std::string& name, const std::string& target);
  // Delegates `child` to `servers`: their NS records, and their glue for
  // referrals to `child` only.
  SimZone& Delegate(const std::string& child,
                    const std::vector<SimNameServer>& servers);

  // The reply to `query`.
  std::shared_ptr<const dns::Message> Respond(const dns::Message& query) const;
  // A handler serving a copy of this zone with `delay`.
  SimHandler Handler(Duration delay) const;

 private:
  std::string origin_;
  std::vector<dns::Record> records_;
  std::vector<std::pair<std::string, dns::Record>> glue_;  // child, address
};

// Serves, below the roots, a chain of `levels` zones (l1.slow.,
// l2.l1.slow., ...), each delegated to a server without glue (h1.cname.,
// ...) whose address takes `links` CNAMEs, each answered after `delay`; the
// last zone answers www.<its name> with 203.0.113.1. Tracing that name
// takes about levels * (links + 1) * delay.
void ServeSlowChain(SimWorld& world, int levels, int links, Duration delay);

}  // namespace zorvik::testing
