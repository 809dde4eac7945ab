// The two caches shared by every trace of a run.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/types.h"

namespace zorvik::client {

class DelegationCache {
 public:
  // The deepest cached zone that is a suffix of `name`'s canonical name
  // (dns::CanonicalName) with a copy of its servers; "." and the root hints
  // when none is cached. With `complete_only`, zones recorded from only part
  // of their referral are passed over.
  std::pair<std::string, std::vector<Server>> Get(
      std::string_view name, bool complete_only = false) const;
  // Appends `server` to `zone` unless a server of the same name is there.
  void Add(std::string_view zone, Server server);
  // Notes that `zone` holds every server of its referral.
  void MarkComplete(std::string_view zone);

 private:
  struct Zone {
    std::vector<Server> servers;
    bool complete = false;
  };
  std::map<std::string, Zone, std::less<>> c;
};

class LookupCache {
 public:
  // The addresses stored under `name`'s canonical name; empty when none.
  std::vector<std::string> Get(std::string_view name) const;
  // Stores `addrs` under `name`'s canonical name, replacing what was there.
  void Set(std::string_view name, std::vector<std::string> addrs);

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> c;
};

}  // namespace zorvik::client
