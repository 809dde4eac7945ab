#include "testing/sim_world.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "client/types.h"

namespace zorvik::testing {
namespace {

constexpr uint32_t kDelegationTTL = 172800;
constexpr uint32_t kDataTTL = 3600;
constexpr uint8_t kNameError = 3;

std::string Canonical(std::string_view name) {
  std::string out(name);
  if (out.empty() || out.back() != '.') out.push_back('.');
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// True when `name` is `zone` or lies below it.
bool AtOrBelow(std::string_view name, std::string_view zone) {
  const std::string n = Canonical(name);
  const std::string z = Canonical(zone);
  if (z == "." || n == z) return true;
  return n.size() > z.size() && n.ends_with(z) &&
         n[n.size() - z.size() - 1] == '.';
}

}  // namespace

void SimWorld::Serve(const std::string& addr, SimHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  servers_.insert_or_assign(addr, std::move(handler));
}

void SimWorld::ServeRoots(const SimHandler& handler) {
  for (const client::Server& root : client::rootServers) {
    for (const std::string& addr : root.Addrs) Serve(addr, handler);
  }
}

std::vector<SimQuery> SimWorld::Queries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queries_;
}

void SimWorld::ExchangeAll(
    const dns::Message& query, std::span<const std::string> addrs,
    Duration timeout,
    const std::function<void(std::size_t, net::Exchange)>& deliver) {
  std::vector<net::Exchange> results(addrs.size());
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    SimHandler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queries_.push_back(SimQuery{addrs[i], query});
      if (auto it = servers_.find(addrs[i]); it != servers_.end()) {
        handler = it->second;
      }
    }
    const std::string endpoint = net::Endpoint(addrs[i]);
    net::Exchange& x = results[i];
    if (!handler) {
      x.err = Error::Network("dial", "", endpoint,
                             "connect: network is unreachable");
      continue;
    }
    SimReply r = handler(query);
    const bool dropped = r.reply && r.reply->header.id != query.header.id;
    if (r.err) {
      x = net::Exchange{std::move(r.reply), r.delay, std::move(r.err)};
    } else if (dropped || !r.reply || r.delay >= timeout) {
      x.rtt = timeout;
      x.err = Error::Network("read", "", endpoint, "i/o timeout");
    } else {
      x = net::Exchange{std::move(r.reply), r.delay, Error()};
    }
  }
  std::vector<std::size_t> order(addrs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return results[a].rtt < results[b].rtt;
                   });
  for (std::size_t i : order) deliver(i, std::move(results[i]));
}

std::shared_ptr<const dns::Message> MakeReply(
    const dns::Message& query, std::vector<dns::Record> answer,
    std::vector<dns::Record> authority, std::vector<dns::Record> additional,
    uint8_t rcode) {
  auto reply = std::make_shared<dns::Message>();
  reply->header = query.header;
  reply->header.qr = true;
  reply->header.aa = true;
  reply->header.rcode = rcode;
  reply->question = query.question;
  reply->answer = std::move(answer);
  reply->authority = std::move(authority);
  reply->additional = std::move(additional);
  return reply;
}

std::string Summary(const dns::Message& msg) {
  const auto section = [](const char* label,
                          const std::vector<dns::Record>& records) {
    std::string out = std::string(" ") + label + "=[";
    for (std::size_t i = 0; i < records.size(); ++i) {
      const dns::Record& rr = records[i];
      if (i > 0) out += "; ";
      const std::string type = rr.type == dns::kTypeA      ? "A"
                               : rr.type == dns::kTypeAAAA ? "AAAA"
                               : rr.type == dns::kTypeNS   ? "NS"
                               : rr.type == dns::kTypeCNAME
                                   ? "CNAME"
                                   : std::to_string(rr.type);
      out += rr.name + " " + type + " " +
             dns::AddressText(rr).value_or(dns::TargetName(rr).value_or("?"));
    }
    return out + "]";
  };
  return "rcode=" + std::to_string(msg.header.rcode) +
         " aa=" + std::to_string(msg.header.aa) +
         section("answer", msg.answer) + section("authority", msg.authority) +
         section("additional", msg.additional);
}

SimHandler AnswerWith(std::vector<dns::Record> answer, Duration delay) {
  return [answer = std::move(answer), delay](const dns::Message& query) {
    return SimReply{MakeReply(query, answer), delay, Error()};
  };
}

SimHandler FailWith(Error err, Duration delay) {
  return [err = std::move(err), delay](const dns::Message&) {
    return SimReply{nullptr, delay, err};
  };
}

SimReferral MakeReferral(const std::string& zone,
                         const std::vector<SimNameServer>& servers) {
  SimReferral referral;
  for (const SimNameServer& ns : servers) {
    referral.authority.push_back(
        dns::MakeNameRecord(zone, dns::kTypeNS, kDelegationTTL, ns.name));
    for (const std::string& addr : ns.glue) {
      referral.additional.push_back(
          dns::MakeAddressRecord(ns.name, kDelegationTTL, addr));
    }
  }
  return referral;
}

SimHandler ReferWith(const std::string& zone,
                     const std::vector<SimNameServer>& servers,
                     Duration delay) {
  return [referral = MakeReferral(zone, servers),
          delay](const dns::Message& query) {
    auto reply = MakeReply(query, {}, referral.authority, referral.additional);
    std::const_pointer_cast<dns::Message>(reply)->header.aa = false;
    return SimReply{reply, delay, Error()};
  };
}

SimZone::SimZone(std::string origin) : origin_(std::move(origin)) {}

SimZone& SimZone::Add(dns::Record rr) {
  records_.push_back(std::move(rr));
  return *this;
}

SimZone& SimZone::Address(const std::string& name, const std::string& addr) {
  return Add(dns::MakeAddressRecord(name, kDataTTL, addr));
}

SimZone& SimZone::Alias(const std::string& name, const std::string& target) {
  return Add(dns::MakeNameRecord(name, dns::kTypeCNAME, kDataTTL, target));
}

SimZone& SimZone::Delegate(const std::string& child,
                           const std::vector<SimNameServer>& servers) {
  SimReferral referral = MakeReferral(child, servers);
  for (dns::Record& rr : referral.authority) Add(std::move(rr));
  for (dns::Record& rr : referral.additional) {
    glue_.emplace_back(child, std::move(rr));
  }
  return *this;
}

std::shared_ptr<const dns::Message> SimZone::Respond(
    const dns::Message& query) const {
  const std::string& qname = query.question.at(0).name;
  const uint16_t qtype = query.question.at(0).type;
  const auto same = [](std::string_view a, std::string_view b) {
    return Canonical(a) == Canonical(b);
  };

  // The deepest delegated child zone that holds the name.
  std::string cut;
  for (const dns::Record& rr : records_) {
    if (rr.type == dns::kTypeNS && !same(rr.name, origin_) &&
        AtOrBelow(qname, rr.name) && rr.name.size() > cut.size()) {
      cut = rr.name;
    }
  }
  if (!cut.empty()) {
    std::vector<dns::Record> authority;
    std::vector<dns::Record> additional;
    for (const dns::Record& ns : records_) {
      if (ns.type == dns::kTypeNS && same(ns.name, cut))
        authority.push_back(ns);
    }
    for (const auto& [child, rr] : glue_) {
      if (same(child, cut)) additional.push_back(rr);
    }
    auto reply =
        MakeReply(query, {}, std::move(authority), std::move(additional));
    std::const_pointer_cast<dns::Message>(reply)->header.aa = false;
    return reply;
  }

  std::vector<dns::Record> matches;
  std::vector<dns::Record> aliases;
  bool exists = false;
  for (const dns::Record& rr : records_) {
    if (!same(rr.name, qname)) continue;
    exists = true;
    if (rr.type == qtype) matches.push_back(rr);
    if (rr.type == dns::kTypeCNAME) aliases.push_back(rr);
  }
  if (!matches.empty()) return MakeReply(query, std::move(matches));
  if (!aliases.empty()) return MakeReply(query, std::move(aliases));
  return MakeReply(query, {}, {}, {}, exists ? 0 : kNameError);
}

SimHandler SimZone::Handler(Duration delay) const {
  return [zone = *this, delay](const dns::Message& query) {
    return SimReply{zone.Respond(query), delay, Error()};
  };
}

}  // namespace zorvik::testing
