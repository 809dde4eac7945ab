#include "world_model.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::lab {
namespace {

int Labels(const std::string& origin) {
  return origin == "."
             ? 0
             : static_cast<int>(std::count(origin.begin(), origin.end(), '.'));
}

uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// What the world needs of the zone files: each zone's apex NS names and the
// addresses of every name.
struct ZoneFacts {
  std::map<std::string, std::vector<std::string>> apex_ns;  // origin -> names
  std::map<std::string, std::vector<std::string>>
      addresses;  // name -> addresses
};

// The words of a line, what follows `comment` left out.
std::vector<std::string> Words(const std::string& line, char comment) {
  std::istringstream words(line.substr(0, line.find(comment)));
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  return w;
}

// The canonical name of `name` as a zone file writes it: "@" is `origin`,
// and a name without a final dot is relative to it.
std::string Absolute(const std::string& name, const std::string& origin) {
  if (name == "@") return origin;
  if (dns::IsFullyQualified(name) || origin == ".")
    return dns::CanonicalName(name);
  return dns::CanonicalName(name + "." + origin);
}

// Where the type stands among the words `w` of a record line: after the
// owner when the line has one, and after any TTL and class.
std::size_t TypeIndex(const std::vector<std::string>& w, bool has_owner) {
  std::size_t at = has_owner ? 1 : 0;
  while (at < w.size() &&
         (std::isdigit(static_cast<unsigned char>(w[at][0])) || w[at] == "IN"))
    ++at;
  return at;
}

// Notes what the world needs of one record of zone `origin`: the target of
// an NS record at the apex, the address of an A or AAAA record. `data` is
// the record's first RDATA word, names relative to `current_origin`.
Error NoteRecord(const std::string& owner, const std::string& type,
                 const std::string& data, const std::string& origin,
                 const std::string& current_origin, ZoneFacts* facts) {
  const std::optional<uint16_t> number = dns::TypeFromMnemonic(type);
  if (number == dns::kTypeNS && owner == origin) {
    facts->apex_ns[origin].push_back(Absolute(data, current_origin));
  } else if (number == dns::kTypeA || number == dns::kTypeAAAA) {
    std::optional<std::string> address = CanonicalAddress(data);
    if (!address) return Error("bad address " + data);
    facts->addresses[owner].push_back(*address);
  }
  return Error();
}

// Reads the NS records at the apex of `origin` and every A and AAAA record
// of a zone file in the plain one-record-a-line form the world's files use
// ($ORIGIN, $TTL, relative owners, "@", a blank owner for the one before).
Error ReadZoneFile(const std::string& path, const std::string& origin,
                   ZoneFacts* facts) {
  std::ifstream in(path);
  if (!in) return Error("cannot read " + path);
  std::string current_origin = origin, owner = origin, line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> w = Words(line, ';');
    if (w.empty()) continue;
    if (w[0] == "$ORIGIN" && w.size() == 2) {
      current_origin = dns::CanonicalName(w[1]);
      continue;
    }
    if (w[0][0] == '$') continue;
    const bool has_owner = !std::isspace(static_cast<unsigned char>(line[0]));
    if (has_owner) owner = Absolute(w[0], current_origin);
    const std::size_t at = TypeIndex(w, has_owner);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (at + 1 >= w.size()) return Error(where + "cannot read the record");
    if (Error err =
            NoteRecord(owner, w[at], w[at + 1], origin, current_origin, facts))
      return err.Prefixed(where);
  }
  return Error();
}

std::string ZoneFile(const std::string& zone_dir, const std::string& origin) {
  return zone_dir + "/" +
         (origin == "." ? "root" : origin.substr(0, origin.size() - 1)) +
         ".zone";
}

// The world's configuration as read.
struct Config {
  uint64_t seed = 0;
  double jitter = 0;            // 0 to 1
  double ipv6_unreachable = 0;  // 0 to 1
  std::vector<std::string> reachable;
  std::vector<std::string> unreachable;
  std::vector<std::string> icmp_refused;
  std::vector<std::string> tcp_refused;
  std::map<std::string, DelayClass> classes;
  std::string default_class;
  std::vector<std::pair<std::string, std::string>> zones;  // origin, class
  std::set<std::string> lame;
  std::map<std::string, double> drops;  // address -> share, 0 to 1
  // Zone origin, server (as ServerOf keeps it) and query type (0: every
  // type) of each variant line.
  std::vector<std::tuple<std::string, std::string, uint16_t>> variants;
  std::vector<std::string> noaa;   // servers, as ServerOf keeps them
  std::vector<std::string> nosoa;  // servers, as ServerOf keeps them
  // Server (as ServerOf keeps it) and payload limit of each truncate line.
  std::vector<std::pair<std::string, uint16_t>> truncate;
  // Likewise of each udp-drop-over line.
  std::vector<std::pair<std::string, uint16_t>> udp_drop_over;
  std::vector<std::string> tcp_only;  // servers, as ServerOf keeps them
};

// `text` as a number when the whole of it is a non-negative one.
bool NumberOf(const std::string& text, double* out) {
  try {
    std::size_t used = 0;
    *out = std::stod(text, &used);
    return used == text.size() && *out >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// `text` as a canonical address when it is one.
bool AddressOf(const std::string& text, std::string* out) {
  std::optional<std::string> address = CanonicalAddress(text);
  if (address) *out = *address;
  return address.has_value();
}

// A server as a line names it: a canonical address, or a canonical name
// that stands for each of its addresses in the zone files.
std::string ServerOf(const std::string& text) {
  std::string address;
  return AddressOf(text, &address) ? address : dns::CanonicalName(text);
}

// Applies a line of the configuration that names an address (lame, drop,
// reachable, unreachable, icmp-refused, tcp-refused); false when it is none of
// those or is malformed.
bool ApplyAddressLine(const std::string& kind, const std::string& a,
                      const std::string& b, Config* config) {
  double x = 0;
  std::string address;
  if (!AddressOf(a, &address)) return false;
  if (kind == "lame") {
    config->lame.insert(address);
  } else if (kind == "drop" && NumberOf(b, &x) && x <= 100) {
    config->drops[address] = x / 100;
  } else if (kind == "reachable") {
    config->reachable.push_back(address);
  } else if (kind == "unreachable") {
    config->unreachable.push_back(address);
  } else if (kind == "icmp-refused") {
    config->icmp_refused.push_back(address);
  } else if (kind == "tcp-refused") {
    config->tcp_refused.push_back(address);
  } else {
    return false;
  }
  return true;
}

// Applies a line of the configuration that names a server (variant, noaa,
// nosoa, truncate, tcp-only, udp-drop-over); false when it is none of those or
// is malformed.
bool ApplyServerLine(const std::string& kind, const std::string& a,
                     const std::string& b, const std::string& c,
                     Config* config) {
  if (kind == "variant" && !a.empty() && !b.empty()) {
    const std::optional<uint16_t> type =
        c.empty() ? std::optional<uint16_t>(0) : dns::TypeFromMnemonic(c);
    if (!type) return false;
    config->variants.emplace_back(dns::CanonicalName(a), ServerOf(b), *type);
  } else if (kind == "noaa" && !a.empty()) {
    config->noaa.push_back(ServerOf(a));
  } else if (kind == "nosoa" && !a.empty()) {
    config->nosoa.push_back(ServerOf(a));
  } else if (kind == "tcp-only" && !a.empty()) {
    config->tcp_only.push_back(ServerOf(a));
  } else if (double octets = 0;
             (kind == "truncate" || kind == "udp-drop-over") && !a.empty() &&
             NumberOf(b, &octets) && octets >= 512 && octets <= 65535 &&
             octets == int(octets)) {
    (kind == "truncate" ? config->truncate : config->udp_drop_over)
        .emplace_back(ServerOf(a), static_cast<uint16_t>(octets));
  } else {
    return false;
  }
  return true;
}

// Applies the line of the configuration whose words are `kind`, `a`, `b`
// and `c` (those missing empty); false when it is not a line it knows.
bool ApplyLine(const std::string& kind, const std::string& a,
               const std::string& b, const std::string& c, Config* config) {
  double x = 0, y = 0;
  if (kind == "seed" && NumberOf(a, &x)) {
    config->seed = static_cast<uint64_t>(x);
  } else if (kind == "jitter" && NumberOf(a, &x)) {
    config->jitter = x / 100;
  } else if (kind == "ipv6-unreachable" && NumberOf(a, &x)) {
    config->ipv6_unreachable = x / 100;
  } else if (kind == "class" && NumberOf(b, &x) && NumberOf(c, &y) && x <= y) {
    config->classes[a] = {x, y};
    if (config->default_class.empty()) config->default_class = a;
  } else if (kind == "zone" && config->classes.contains(b)) {
    config->zones.emplace_back(dns::CanonicalName(a), b);
  } else {
    return ApplyAddressLine(kind, a, b, config) ||
           ApplyServerLine(kind, a, b, c, config);
  }
  return true;
}

// Reads the configuration file `path` (lines as World::Load describes).
Error ReadConfig(const std::string& path, Config* config) {
  std::ifstream in(path);
  if (!in) return Error("cannot read " + path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> w = Words(line, '#');
    if (w.empty()) continue;
    w.resize(std::max<std::size_t>(w.size(), 4));
    if (!ApplyLine(w[0], w[1], w[2], w[3], config))
      return Error(path + ":" + std::to_string(number) + ": bad line: " + line);
  }
  if (config->default_class.empty()) return Error(path + ": no delay class");
  return Error();
}

// The servers of the configured zones by address: each serves the zones
// whose apex NS names have its address, unless it is lame, and takes its
// delay from the class of the first zone that names it. The delay is drawn
// once per address from that class's range.
Error PlaceServers(const Config& config, const ZoneFacts& facts,
                   std::map<std::string, Server>* servers) {
  std::map<std::string, std::string> class_of;  // address -> class
  for (const auto& [origin, klass] : config.zones) {
    auto ns_names = facts.apex_ns.find(origin);
    if (ns_names == facts.apex_ns.end())
      return Error(origin + " has no NS records");
    for (const std::string& ns : ns_names->second) {
      auto addresses = facts.addresses.find(ns);
      if (addresses == facts.addresses.end()) continue;
      for (const std::string& address : addresses->second) {
        Server& server = (*servers)[address];
        if (!config.lame.contains(address))
          server.zones.push_back({origin, Labels(origin)});
        class_of.emplace(address, klass);
      }
    }
  }
  for (auto& [address, server] : *servers) {
    std::sort(server.zones.begin(), server.zones.end(),
              [](const Zone& l, const Zone& r) { return l.labels > r.labels; });
    const DelayClass& range = config.classes.at(class_of.at(address));
    server.delay_ms = range.min_ms + (range.max_ms - range.min_ms) *
                                         Draw(config.seed, "delay " + address);
    if (auto drop = config.drops.find(address); drop != config.drops.end())
      server.drop_share = drop->second;
  }
  return Error();
}

// The addresses of `server` (as ServerOf keeps it) at which the world has
// a server: the address itself, or each address of the name.
std::vector<std::string> AddressesOf(
    const std::string& server, const ZoneFacts& facts,
    const std::map<std::string, Server>& servers) {
  std::vector<std::string> out;
  if (servers.contains(server)) out.push_back(server);
  if (auto named = facts.addresses.find(server);
      named != facts.addresses.end()) {
    for (const std::string& address : named->second) {
      if (servers.contains(address)) out.push_back(address);
    }
  }
  return out;
}

// Marks the zones that the variant lines give to another version at their
// servers, and notes each such zone once in `variants`; an error for a line
// whose server is not one of the zone's.
Error ApplyVariants(const Config& config, const ZoneFacts& facts,
                    std::map<std::string, Server>* servers,
                    std::vector<Zone>* variants) {
  for (const auto& line : config.variants) {
    // Named, not bound: a lambda may not capture a structured binding.
    const std::string& origin = std::get<0>(line);
    const std::string& name = std::get<1>(line);
    const std::vector<std::string> addresses =
        AddressesOf(name, facts, *servers);
    if (addresses.empty())
      return Error("variant " + origin + " " + name + ": no such server");
    for (const std::string& address : addresses) {
      std::vector<Zone>& zones = servers->at(address).zones;
      auto zone = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) {
        return z.origin == origin;
      });
      if (zone == zones.end())
        return Error("variant " + origin + " " + name + ": " + address +
                     " does not serve " + origin);
      zone->variant = true;
      zone->variant_type = std::get<2>(line);
    }
    if (std::none_of(variants->begin(), variants->end(),
                     [&](const Zone& z) { return z.origin == origin; }))
      variants->push_back({origin, Labels(origin), true});
  }
  return Error();
}

// Sets `flag` of the servers that the lines of `kind` name; an error for a
// line that names no server.
Error MarkServers(const std::string& kind,
                  const std::vector<std::string>& names, bool Server::*flag,
                  const ZoneFacts& facts,
                  std::map<std::string, Server>* servers) {
  for (const std::string& name : names) {
    const std::vector<std::string> addresses =
        AddressesOf(name, facts, *servers);
    if (addresses.empty()) return Error(kind + " " + name + ": no such server");
    for (const std::string& address : addresses)
      servers->at(address).*flag = true;
  }
  return Error();
}

// Gives the servers of `lines` (of kind `kind`: truncate, udp-drop-over)
// their sizes in `field`.
Error MarkSizes(const std::string& kind,
                const std::vector<std::pair<std::string, uint16_t>>& lines,
                uint16_t Server::*field, const ZoneFacts& facts,
                std::map<std::string, Server>* servers) {
  for (const auto& [name, octets] : lines) {
    const std::vector<std::string> addresses =
        AddressesOf(name, facts, *servers);
    if (addresses.empty()) return Error(kind + " " + name + ": no such server");
    for (const std::string& address : addresses)
      servers->at(address).*field = octets;
  }
  return Error();
}

// Every IPv6 address of the zone files, sorted, each once.
std::vector<std::string> Ipv6Addresses(const ZoneFacts& facts) {
  std::set<std::string> ipv6;
  for (const auto& [name, addresses] : facts.addresses) {
    for (const std::string& address : addresses) {
      if (address.find(':') != std::string::npos) ipv6.insert(address);
    }
  }
  return {ipv6.begin(), ipv6.end()};
}

}  // namespace

double Draw(uint64_t seed, const std::string& key) {
  // Mixing after every byte: keys that differ in one early byte (two
  // addresses ending alike) must draw apart.
  uint64_t h = Mix(seed);
  for (unsigned char c : key) h = Mix(h ^ c);
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

std::optional<std::string> CanonicalAddress(const std::string& address) {
  unsigned char bytes[16];
  char text[INET6_ADDRSTRLEN];
  int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
  if (inet_pton(family, address.c_str(), bytes) != 1 ||
      !inet_ntop(family, bytes, text, sizeof text))
    return std::nullopt;
  return std::string(text);
}

std::optional<Zone> ZoneFor(const Server& server, const std::string& qname,
                            uint16_t qtype) {
  const std::string name = dns::CanonicalName(qname);
  std::optional<Zone> apex;  // the zone whose apex a DS question names
  for (const Zone& zone : server.zones) {
    if (zone.origin == "." || name == zone.origin ||
        (name.size() > zone.origin.size() &&
         name.compare(name.size() - zone.origin.size() - 1, std::string::npos,
                      "." + zone.origin) == 0)) {
      if (qtype != dns::kTypeDS || name != zone.origin || zone.origin == ".")
        return zone;
      if (!apex) apex = zone;
    }
  }
  return apex;
}

Error World::Load(const std::string& config_path, const std::string& zone_dir,
                  World* world) {
  Config config;
  if (Error err = ReadConfig(config_path, &config)) return err;
  world->seed_ = config.seed;
  world->jitter_ = config.jitter;
  world->ipv6_unreachable_ = config.ipv6_unreachable;
  world->reachable_.insert(world->reachable_.end(), config.reachable.begin(),
                           config.reachable.end());
  world->unreachable_ = config.unreachable;
  world->icmp_refused_ = config.icmp_refused;
  world->tcp_refused_ = config.tcp_refused;
  ZoneFacts facts;
  for (const auto& [origin, klass] : config.zones) {
    if (Error err = ReadZoneFile(ZoneFile(zone_dir, origin), origin, &facts))
      return err;
    world->zones_.push_back({origin, Labels(origin)});
  }
  if (Error err = PlaceServers(config, facts, &world->servers_)) return err;
  if (Error err =
          ApplyVariants(config, facts, &world->servers_, &world->variants_))
    return err.Prefixed(config_path + ": ");
  if (Error err = MarkServers("noaa", config.noaa, &Server::clear_aa, facts,
                              &world->servers_))
    return err.Prefixed(config_path + ": ");
  if (Error err = MarkServers("nosoa", config.nosoa, &Server::empty_soa, facts,
                              &world->servers_))
    return err.Prefixed(config_path + ": ");
  if (Error err = MarkSizes("truncate", config.truncate, &Server::udp_limit,
                            facts, &world->servers_))
    return err.Prefixed(config_path + ": ");
  if (Error err = MarkSizes("udp-drop-over", config.udp_drop_over,
                            &Server::udp_drop_over, facts, &world->servers_))
    return err.Prefixed(config_path + ": ");
  if (Error err = MarkServers("tcp-only", config.tcp_only, &Server::tcp_only,
                              facts, &world->servers_))
    return err.Prefixed(config_path + ": ");
  world->ipv6_addresses_ = Ipv6Addresses(facts);
  world->unknown_.delay_ms = config.classes.at(config.default_class).min_ms;
  return Error();
}

const Server& World::At(const std::string& address) const {
  auto it = servers_.find(address);
  return it == servers_.end() ? unknown_ : it->second;
}

std::vector<std::string> World::Unreachable() const {
  std::vector<std::string> out;
  for (const std::string& address : ipv6_addresses_) {
    if (std::find(reachable_.begin(), reachable_.end(), address) ==
            reachable_.end() &&
        Draw(seed_, "unreachable " + address) < ipv6_unreachable_)
      out.push_back(address);
  }
  for (const std::string& address : unreachable_) {
    if (std::find(out.begin(), out.end(), address) == out.end())
      out.push_back(address);
  }
  return out;
}

double World::Jittered(double delay_ms, double draw) const {
  return delay_ms * (1 + jitter_ * (2 * draw - 1));
}

bool ServesVariant(const Zone& zone, uint16_t qtype) {
  return zone.variant && (zone.variant_type == 0 || zone.variant_type == qtype);
}

}  // namespace zorvik::lab
