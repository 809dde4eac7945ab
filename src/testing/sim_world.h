// A simulated DNS world for tests: a Transport whose servers are functions
// in this process, and builders for the replies of simple zones. Nothing is
// sent on any network and nothing sleeps; each server states the delay it
// would have taken, and that delay is the reported round-trip time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
  // The reply; none when the exchange fails before a reply. A reply whose ID
  // differs from the query's is dropped, as a real transport drops it.
  std::shared_ptr<const dns::Message> reply;
  // The simulated round-trip time. A delay of at least the exchange's
  // timeout, without an error, ends the exchange in a time-out instead.
  Duration delay{0};
  Error err;
};

// Answers one query. Called on any thread, possibly on several at once, so
// it must be thread-safe; it may outlive the test that made it (a sub-trace
// nobody waits for may still run), so it should own what it uses.
using SimHandler = std::function<SimReply(const dns::Message& query)>;

// One query as a simulated server received it.
struct SimQuery {
  std::string addr;
  dns::Message query;
};

class SimWorld : public net::Transport {
 public:
  // Makes `handler` the server at address `addr` (bare text, as in a
  // Server's Addrs), replacing any server there before.
  void Serve(const std::string& addr, SimHandler handler);
  // Serves `handler` on both addresses of all 13 root servers.
  void ServeRoots(const SimHandler& handler);

  // Every query sent so far, in the order in which they were sent.
  std::vector<SimQuery> Queries() const;

  // Asks the server of each address. An address without a server fails at
  // once: "dial udp <endpoint>: connect: network is unreachable", rtt 0.
  // A time-out is "read udp <endpoint>: i/o timeout" with rtt `timeout`.
  // Results are delivered in order of delay, in address order on a tie.
  void ExchangeAll(
      const dns::Message& query, std::span<const std::string> addrs,
      Duration timeout,
      const std::function<void(std::size_t, net::Exchange)>& deliver) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, SimHandler> servers_;  // guarded by mu_
  std::vector<SimQuery> queries_;              // guarded by mu_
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

}  // namespace zorvik::testing
