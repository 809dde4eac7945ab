#include "world_model.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace zorvik::lab {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// `name` lower-cased and with a final dot.
std::string Canonical(std::string name) {
  name = Lower(std::move(name));
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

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

// Reads the NS records at the apex of `origin` and every A and AAAA record
// of a zone file in the plain one-record-a-line form the world's files use
// ($ORIGIN, $TTL, relative owners, "@", a blank owner for the one before).
Error ReadZoneFile(const std::string& path, const std::string& origin,
                   ZoneFacts* facts) {
  std::ifstream in(path);
  if (!in) return Error("cannot read " + path);
  std::string current_origin = origin, owner = origin, line;
  auto absolute = [&](const std::string& name) {
    if (name == "@") return current_origin;
    if (!name.empty() && name.back() == '.') return Lower(name);
    return Lower(name) + (current_origin == "." ? "." : "." + current_origin);
  };
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "$ORIGIN" && w.size() == 2) {
      current_origin = Canonical(w[1]);
      continue;
    }
    if (w[0][0] == '$') continue;
    std::size_t at = 0;
    if (!std::isspace(static_cast<unsigned char>(line[0])))
      owner = absolute(w[at++]);
    while (
        at < w.size() &&
        (std::isdigit(static_cast<unsigned char>(w[at][0])) || w[at] == "IN"))
      ++at;
    if (at + 1 >= w.size())
      return Error(path + ":" + std::to_string(number) +
                   ": cannot read the record");
    const std::string& type = w[at];
    const std::string& data = w[at + 1];
    if (type == "NS" && owner == origin) {
      facts->apex_ns[origin].push_back(absolute(data));
    } else if (type == "A" || type == "AAAA") {
      std::optional<std::string> address = CanonicalAddress(data);
      if (!address)
        return Error(path + ":" + std::to_string(number) + ": bad address " +
                     data);
      facts->addresses[owner].push_back(*address);
    }
  }
  return Error();
}

std::string ZoneFile(const std::string& zone_dir, const std::string& origin) {
  return zone_dir + "/" +
         (origin == "." ? "root" : origin.substr(0, origin.size() - 1)) +
         ".zone";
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

std::optional<Zone> ZoneFor(const Server& server, const std::string& qname) {
  const std::string name = Canonical(qname);
  for (const Zone& zone : server.zones) {
    if (zone.origin == "." || name == zone.origin ||
        (name.size() > zone.origin.size() &&
         name.compare(name.size() - zone.origin.size() - 1, std::string::npos,
                      "." + zone.origin) == 0))
      return zone;
  }
  return std::nullopt;
}

Error World::Load(const std::string& config, const std::string& zone_dir,
                  World* world) {
  std::ifstream in(config);
  if (!in) return Error("cannot read " + config);
  std::map<std::string, DelayClass> classes;
  std::string default_class;
  std::vector<std::pair<std::string, std::string>> zones;  // origin, class
  std::set<std::string> lame;
  std::map<std::string, double> drops;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kind, a, b, c;
    if (!(words >> kind)) continue;
    words >> a >> b >> c;
    const std::string where = config + ":" + std::to_string(number) + ": ";
    auto number_of = [&](const std::string& text, double* out) {
      try {
        std::size_t used = 0;
        *out = std::stod(text, &used);
        return used == text.size() && *out >= 0;
      } catch (const std::exception&) {
        return false;
      }
    };
    auto address_of = [&](const std::string& text, std::string* out) {
      std::optional<std::string> address = CanonicalAddress(text);
      if (address) *out = *address;
      return address.has_value();
    };
    double x = 0, y = 0;
    std::string address;
    bool ok = true;
    if (kind == "seed" && number_of(a, &x)) {
      world->seed_ = static_cast<uint64_t>(x);
    } else if (kind == "jitter" && number_of(a, &x)) {
      world->jitter_ = x / 100;
    } else if (kind == "ipv6-unreachable" && number_of(a, &x)) {
      world->ipv6_unreachable_ = x / 100;
    } else if (kind == "class" && number_of(b, &x) && number_of(c, &y) &&
               x <= y) {
      classes[a] = {x, y};
      if (default_class.empty()) default_class = a;
    } else if (kind == "zone" && classes.contains(b)) {
      zones.emplace_back(Canonical(a), b);
    } else if (kind == "lame" && address_of(a, &address)) {
      lame.insert(address);
    } else if (kind == "drop" && address_of(a, &address) && number_of(b, &x) &&
               x <= 100) {
      drops[address] = x / 100;
    } else if (kind == "reachable" && address_of(a, &address)) {
      world->reachable_.push_back(address);
    } else {
      ok = false;
    }
    if (!ok) return Error(where + "bad line: " + line);
  }
  if (default_class.empty()) return Error(config + ": no delay class");

  ZoneFacts facts;
  for (const auto& [origin, klass] : zones) {
    if (Error err = ReadZoneFile(ZoneFile(zone_dir, origin), origin, &facts))
      return err;
    world->zones_.push_back({origin, Labels(origin)});
  }
  auto delay_of = [&](const std::string& klass, const std::string& address) {
    const DelayClass& range = classes.at(klass);
    return range.min_ms + (range.max_ms - range.min_ms) *
                              Draw(world->seed_, "delay " + address);
  };
  std::map<std::string, std::string> class_of;  // address -> class
  for (const auto& [origin, klass] : zones) {
    if (!facts.apex_ns.contains(origin))
      return Error(origin + " has no NS records");
    for (const std::string& ns : facts.apex_ns[origin]) {
      for (const std::string& address : facts.addresses[ns]) {
        Server& server = world->servers_[address];
        if (!lame.contains(address))
          server.zones.push_back({origin, Labels(origin)});
        class_of.emplace(address, klass);
      }
    }
  }
  for (auto& [address, server] : world->servers_) {
    std::sort(server.zones.begin(), server.zones.end(),
              [](const Zone& l, const Zone& r) { return l.labels > r.labels; });
    server.delay_ms = delay_of(class_of.at(address), address);
    if (drops.contains(address)) server.drop_share = drops[address];
  }
  std::set<std::string> ipv6;
  for (const auto& [name, addresses] : facts.addresses) {
    for (const std::string& address : addresses) {
      if (address.find(':') != std::string::npos) ipv6.insert(address);
    }
  }
  world->ipv6_addresses_.assign(ipv6.begin(), ipv6.end());
  world->unknown_.delay_ms = classes.at(default_class).min_ms;
  return Error();
}

const Server& World::At(const std::string& address) const {
  auto it = servers_.find(address);
  return it == servers_.end() ? unknown_ : it->second;
}

std::vector<std::string> World::UnreachableIpv6() const {
  std::vector<std::string> out;
  for (const std::string& address : ipv6_addresses_) {
    if (std::find(reachable_.begin(), reachable_.end(), address) ==
            reachable_.end() &&
        Draw(seed_, "unreachable " + address) < ipv6_unreachable_)
      out.push_back(address);
  }
  return out;
}

double World::Jittered(double delay_ms, double draw) const {
  return delay_ms * (1 + jitter_ * (2 * draw - 1));
}

}  // namespace zorvik::lab
