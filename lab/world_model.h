// The lab's world as the world responder sees it: which zones each server
// address serves, how far away it is, and how it misbehaves. Built from
// lab/world.conf and the zone files it names (lab/world-zones/); every
// figure is drawn from the configuration's seed, so a world is the same at
// every start.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorvik::lab {

// A range of one-way-and-back delays: a server of the class answers after a
// delay drawn once per address from [min_ms, max_ms].
struct DelayClass {
  double min_ms = 0;
  double max_ms = 0;
};

// One served zone: its origin (lower case, final dot) and the number of its
// labels (0 for the root), which names the Knot instance that holds it, or
// the instance of the zones' other versions when `variant` is set.
struct Zone {
  std::string origin;
  int labels = 0;
  bool variant = false;  // the server serves the zone's other version
  // With `variant`: the one query type it serves the other version for; 0
  // for every type.
  uint16_t variant_type = 0;
};

struct Server {
  std::vector<Zone> zones;  // deepest first; empty: refuses every query
  double delay_ms = 0;      // before jitter
  double drop_share = 0;    // of queries swallowed, 0 to 1
  bool clear_aa = false;    // answers without the AA bit
  // Answers the SOA query of each of its zones' apex with an empty
  // authoritative NOERROR.
  bool empty_soa = false;
  // The most octets its UDP replies take (the query's EDNS payload size is
  // lowered to it, so the reply is truncated past it); 0: no limit of its
  // own.
  uint16_t udp_limit = 0;
  // Swallows every UDP query: reachable over TCP only.
  bool tcp_only = false;
  // Swallows each UDP reply longer than this many octets, as a path that
  // drops fragments would; 0: none.
  uint16_t udp_drop_over = 0;
};

class World {
 public:
  // Reads CONFIG and the zone files it names from `zone_dir` (ORIGIN.zone
  // without the final dot; root.zone for the root). Lines of CONFIG:
  // - seed N: the seed of every draw;
  // - jitter PERCENT: per-query spread around a server's delay;
  // - ipv6-unreachable PERCENT: share of IPv6 server addresses without a
  //   route;
  // - class NAME MIN_MS MAX_MS: a delay class (the first is the default);
  // - zone ORIGIN CLASS: a served zone; its servers get CLASS unless an
  //   earlier zone gave them one;
  // - lame ADDRESS: a server that refuses its zones;
  // - drop ADDRESS PERCENT: a server that swallows that share of queries;
  // - reachable ADDRESS: an IPv6 address never made unreachable;
  // - unreachable ADDRESS: an address (IPv4 or IPv6) without a route;
  // - icmp-refused ADDRESS: an address whose port 53 answers every query
  //   with ICMP port unreachable ("connection refused");
  // - tcp-refused ADDRESS: an address whose port 53 resets every TCP
  //   connection ("connection refused");
  // - variant ORIGIN SERVER [TYPE]: SERVER (an address, or a name: each of
  //   its addresses) serves the other version of zone ORIGIN, which must be
  //   one of its zones; with TYPE (a mnemonic) only to queries of that type;
  // - noaa SERVER: SERVER (an address or a name) answers without the AA
  //   bit;
  // - nosoa SERVER: SERVER answers its zones' apex SOA query with an
  //   empty authoritative NOERROR;
  // - truncate SERVER OCTETS: SERVER answers over UDP with at most OCTETS
  //   octets (512 to 65535), as if every query offered no more;
  // - tcp-only SERVER: SERVER swallows every query over UDP;
  // - udp-drop-over SERVER OCTETS: SERVER swallows each UDP reply longer
  //   than OCTETS (512 to 65535).
  static Error Load(const std::string& config, const std::string& zone_dir,
                    World* world);

  // The server at `address` (canonical text); one of the default class that
  // serves nothing when the world names no such server.
  const Server& At(const std::string& address) const;

  // The addresses to leave without a route: the IPv6 server addresses
  // drawn from the seed, then those of the unreachable lines.
  std::vector<std::string> Unreachable() const;

  // The addresses of the icmp-refused lines.
  const std::vector<std::string>& IcmpRefused() const { return icmp_refused_; }
  // The addresses of the tcp-refused lines.
  const std::vector<std::string>& TcpRefused() const { return tcp_refused_; }

  // The delay of one reply from a server whose delay is `delay_ms`, with
  // jitter drawn from `draw` (a uniform number in [0, 1)).
  double Jittered(double delay_ms, double draw) const;

  uint64_t seed() const { return seed_; }
  // Every zone the world serves.
  const std::vector<Zone>& zones() const { return zones_; }
  // The zones of which some server serves the other version (`variant`
  // set), each once.
  const std::vector<Zone>& variants() const { return variants_; }

 private:
  uint64_t seed_ = 0;
  double jitter_ = 0;
  double ipv6_unreachable_ = 0;
  std::vector<std::string> reachable_;
  std::vector<std::string> unreachable_;
  std::vector<std::string> icmp_refused_;
  std::vector<std::string> tcp_refused_;
  std::map<std::string, Server> servers_;
  std::vector<std::string> ipv6_addresses_;
  std::vector<Zone> zones_;
  std::vector<Zone> variants_;
  Server unknown_;
};

// A uniform number in [0, 1) drawn from `seed` and `key`: the same for the
// same pair.
double Draw(uint64_t seed, const std::string& key);

// `address` in canonical text (RFC 5952 for IPv6); nullopt when it is not
// an address.
std::optional<std::string> CanonicalAddress(const std::string& address);

// The deepest zone of `server` that holds `qname` (any case, with or
// without the final dot); nullopt when it serves none. A DS question for a
// zone's apex goes to the next zone up that the server serves, when it
// serves one: the DS RRset lives in the parent (RFC 4035 section 3.1.4.1).
std::optional<Zone> ZoneFor(const Server& server, const std::string& qname,
                            uint16_t qtype = 0);

// True when `zone`, as its server serves it, answers a query of `qtype`
// from its other version.
bool ServesVariant(const Zone& zone, uint16_t qtype);

}  // namespace zorvik::lab
