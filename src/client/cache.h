// The two caches shared by every trace of a run, and what each trace knows
// of them.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/types.h"

namespace zorvik::client {

// What one trace knows of the caches: every entry made up to a point of the
// run (by serial), and the zones and host addresses it reached itself since.
// The top-level trace knows everything; an address lookup's sub-traces know
// what the trace that needed the address knew when the lookup began.
// Anything else in the caches was learnt by a trace running beside it and
// costs what its learning cost (DelegationCache::Reach, LookupCache::Cost).
struct Knowledge {
  std::uint64_t zones_upto = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t hosts_upto = std::numeric_limits<std::uint64_t>::max();
  std::set<std::string, std::less<>> zones;  // canonical names
  std::set<std::string, std::less<>> hosts;  // canonical names
};

class DelegationCache {
 public:
  // The deepest cached zone that is a suffix of `name`'s canonical name
  // (dns::CanonicalName) with a copy of its servers; "." and the root hints
  // when none is cached. With `top_level_only`, zones that only sub-traces
  // recorded are passed over. With `parent_side` (a DS question), a zone
  // whose apex is `name` itself is passed over too: its DS RRset lives in
  // the zone above (RFC 4035 section 3.1.4.1); not for the root.
  std::pair<std::string, std::vector<Server>> Get(
      std::string_view name, bool top_level_only = false,
      bool parent_side = false) const;
  // Appends `server` to `zone` unless a server of the same name is there.
  void Add(std::string_view zone, Server server);
  // Notes that the top-level trace recorded `zone`.
  void MarkTopLevel(std::string_view zone);
  // Notes that a step asking `parent` learnt `zone` at `cost` (its best
  // response's); of several such steps the cheapest counts.
  void Learnt(std::string_view zone, std::string_view parent, Duration cost);

  // The serial of the latest zone recorded; zones recorded later have
  // greater ones.
  std::uint64_t Serial() const { return serial_; }
  // What reaching `zone` costs a trace that knows `known`: the cost of each
  // step that learnt it or a zone above it, up to the first zone `known`
  // holds (or the root, or a zone no step learnt).
  Duration Reach(std::string_view zone, const Knowledge& known) const;
  // Adds `zone` and the zones above it that Reach counted to `*known`.
  void Mark(std::string_view zone, Knowledge* known) const;

 private:
  struct Zone {
    std::vector<Server> servers;
    bool top_level = false;
    std::uint64_t serial = 0;
    std::string parent;  // canonical; empty when no step learnt it
    Duration cost{0};
  };
  // The zone's entry unless `known` holds it or no step learnt it.
  const Zone* Unknown(const std::string& zone, const Knowledge& known) const;

  std::map<std::string, Zone, std::less<>> c;
  std::uint64_t serial_ = 0;
};

class LookupCache {
 public:
  // The addresses stored under `name`'s canonical name; empty when none.
  std::vector<std::string> Get(std::string_view name) const;
  // Stores `addrs` under `name`'s canonical name, replacing what was there.
  // `cost`: what finding them took (an address lookup's time); `zone`: for
  // glue, the zone whose referral carried it, which a trace that does not
  // know it must reach first.
  void Set(std::string_view name, std::vector<std::string> addrs,
           Duration cost = Duration{0}, std::string_view zone = {});

  std::uint64_t Serial() const { return serial_; }
  // What the stored addresses of `name` cost a trace that knows `known`
  // (nullopt when none are stored): nothing when it knows them, else the
  // stored cost or, for glue, the reach of its zone.
  std::optional<Duration> Cost(std::string_view name, const Knowledge& known,
                               const DelegationCache& zones) const;

 private:
  struct Entry {
    std::vector<std::string> addrs;
    std::uint64_t serial = 0;
    Duration cost{0};
    std::string zone;
  };
  std::map<std::string, Entry, std::less<>> c;
  std::uint64_t serial_ = 0;
};

}  // namespace zorvik::client
