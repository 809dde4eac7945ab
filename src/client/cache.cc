#include "client/cache.h"

#include "client/names.h"
#include "client/root_hints.h"

namespace zorvik::client {

std::pair<std::string, std::vector<Server>> DelegationCache::Get(
    std::string_view name, bool complete_only) const {
  const std::string n = dns::CanonicalName(name);
  std::size_t o = 0;
  for (;;) {
    const std::string_view suffix = std::string_view(n).substr(o);
    if (auto it = c.find(suffix);
        it != c.end() && (it->second.complete || !complete_only)) {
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
  std::vector<Server>& servers = c[dns::CanonicalName(zone)].servers;
  for (const Server& s : servers) {
    if (domainEqual(s.Name, server.Name)) return;
  }
  servers.push_back(std::move(server));
}

void DelegationCache::MarkComplete(std::string_view zone) {
  c[dns::CanonicalName(zone)].complete = true;
}

std::vector<std::string> LookupCache::Get(std::string_view name) const {
  if (auto it = c.find(dns::CanonicalName(name)); it != c.end())
    return it->second;
  return {};
}

void LookupCache::Set(std::string_view name, std::vector<std::string> addrs) {
  c.insert_or_assign(dns::CanonicalName(name), std::move(addrs));
}

}  // namespace zorvik::client
