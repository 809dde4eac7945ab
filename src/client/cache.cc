#include "client/cache.h"

#include "client/names.h"
#include "client/root_hints.h"

namespace zorvik::client {

std::pair<std::string, std::vector<Server>> DelegationCache::Get(
    std::string_view name, bool top_level_only, bool parent_side) const {
  const std::string n = dns::CanonicalName(name);
  std::size_t o = 0;
  for (;;) {
    const std::string_view suffix = std::string_view(n).substr(o);
    const bool apex = o == 0 && parent_side && n != ".";
    if (auto it = c.find(suffix);
        !apex && it != c.end() && (it->second.top_level || !top_level_only)) {
      return {std::string(suffix), it->second.servers};
    }
    std::size_t i = o;
    while (i < n.size() && !IsSeparatingDot(n, i)) ++i;
    if (i >= n.size()) break;
    o = i + 1;
  }
  return {".", RootHints()};
}

void DelegationCache::Add(std::string_view zone, Server server) {
  Zone& entry = c[dns::CanonicalName(zone)];
  if (entry.serial == 0) entry.serial = ++serial_;
  for (const Server& s : entry.servers) {
    if (domainEqual(s.Name, server.Name)) return;
  }
  entry.servers.push_back(std::move(server));
}

void DelegationCache::MarkTopLevel(std::string_view zone) {
  c[dns::CanonicalName(zone)].top_level = true;
}

void DelegationCache::Learnt(std::string_view zone, std::string_view parent,
                             Duration cost) {
  Zone& entry = c[dns::CanonicalName(zone)];
  if (entry.serial == 0) entry.serial = ++serial_;
  if (entry.parent.empty() || cost < entry.cost) {
    entry.parent = dns::CanonicalName(parent);
    entry.cost = cost;
  }
}

const DelegationCache::Zone* DelegationCache::Unknown(
    const std::string& zone, const Knowledge& known) const {
  const auto it = c.find(zone);
  if (it == c.end() || it->second.parent.empty()) return nullptr;
  if (it->second.serial <= known.zones_upto || known.zones.contains(zone)) {
    return nullptr;
  }
  return &it->second;
}

Duration DelegationCache::Reach(std::string_view zone,
                                const Knowledge& known) const {
  Duration total{0};
  // Each parent lies above its zone, so the walk ends.
  std::string z = dns::CanonicalName(zone);
  while (const Zone* entry = Unknown(z, known)) {
    total += entry->cost;
    z = entry->parent;
  }
  return total;
}

void DelegationCache::Mark(std::string_view zone, Knowledge* known) const {
  std::string z = dns::CanonicalName(zone);
  while (const Zone* entry = Unknown(z, *known)) {
    known->zones.insert(z);
    z = entry->parent;
  }
}

std::vector<std::string> LookupCache::Get(std::string_view name) const {
  if (auto it = c.find(dns::CanonicalName(name)); it != c.end())
    return it->second.addrs;
  return {};
}

void LookupCache::Set(std::string_view name, std::vector<std::string> addrs,
                      Duration cost, std::string_view zone) {
  c.insert_or_assign(dns::CanonicalName(name),
                     Entry{std::move(addrs), ++serial_, cost,
                           zone.empty() ? "" : dns::CanonicalName(zone)});
}

std::optional<Duration> LookupCache::Cost(std::string_view name,
                                          const Knowledge& known,
                                          const DelegationCache& zones) const {
  const std::string n = dns::CanonicalName(name);
  const auto it = c.find(n);
  if (it == c.end() || it->second.addrs.empty()) return std::nullopt;
  const Entry& e = it->second;
  if (e.serial <= known.hosts_upto || known.hosts.contains(n)) {
    return Duration{0};
  }
  return e.zone.empty() ? e.cost : zones.Reach(e.zone, known);
}

}  // namespace zorvik::client
