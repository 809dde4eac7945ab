#include "testing/sim_world.h"

#include <algorithm>
#include <utility>

#include "client/types.h"
#include "dns/name.h"
#include "dns/types.h"
#include "dns/wire.h"
#include "net/reply_match.h"
#include "testing/reply.h"

namespace zorvik::testing {
namespace {

constexpr uint32_t kDelegationTTL = 172800;
constexpr uint32_t kDataTTL = 3600;
constexpr uint8_t kNameError = 3;

// The wire form of a message's header and question only.
std::vector<uint8_t> Frame(const dns::Message& msg) {
  dns::Message frame;
  frame.header = msg.header;
  frame.question = msg.question;
  std::vector<uint8_t> out;
  if (dns::Encode(frame, &out)) out.clear();
  return out;
}

// Whether `reply` answers `query` by the rule of the real transport, which
// it applies to the same octets.
bool AnswersQuery(const dns::Message& query, const dns::Message& reply) {
  return net::MatchReply(Frame(query), Frame(reply)) == net::ReplyMatch::kReply;
}

}  // namespace

void SimWorld::Serve(const std::string& addr, SimHandler handler) {
  servers_.insert_or_assign(addr, std::move(handler));
}

void SimWorld::ServeRoots(const SimHandler& handler) {
  for (const client::Server& root : client::rootServers) {
    for (const std::string& addr : root.Addrs) Serve(addr, handler);
  }
}

void SimWorld::ServeTcp(const std::string& addr, SimHandler handler,
                        Duration connect) {
  tcp_servers_.insert_or_assign(addr, TcpServer{std::move(handler), connect});
}

net::Exchange SimWorld::Ask(const std::string& addr, const dns::Message& query,
                            net::Protocol protocol, Duration timeout,
                            Duration* seen_late) {
  const std::string endpoint = net::Endpoint(addr);
  const std::string_view network = net::ProtocolName(protocol);
  const bool tcp = protocol == net::Protocol::kTcp;
  net::Exchange x;
  x.sent = now_;
  x.protocol = protocol;
  const SimHandler* handler = nullptr;
  std::optional<Duration> handshake;
  if (auto t = tcp_servers_.find(addr); tcp && t != tcp_servers_.end()) {
    handler = &t->second.handler;
    handshake = t->second.connect;
  } else if (auto u = servers_.find(addr); u != servers_.end()) {
    handler = &u->second;
  }
  if (handler == nullptr) {
    x.err = Error::Network("dial", "", endpoint,
                           "connect: network is unreachable", network);
    return x;
  }
  SimReply r = (*handler)(query);
  *seen_late = r.seen_late;
  const Duration connect = tcp ? handshake.value_or(r.delay) : Duration{0};
  const Duration rtt = connect + r.delay;
  const bool dropped = r.reply && !AnswersQuery(query, *r.reply);
  if (r.err) {
    x.reply = std::move(r.reply);
    x.rtt = rtt;
    x.err = std::move(r.err);
  } else if (tcp && connect >= timeout) {
    x.rtt = timeout;
    x.err = Error::Network("dial", "", endpoint, "i/o timeout", network);
  } else if (!r.reply || rtt >= timeout || (dropped && !tcp)) {
    x.rtt = timeout;
    x.err = Error::Network("read", "", endpoint, "i/o timeout", network);
  } else if (dropped) {
    x.rtt = rtt;
    x.err = Error("dns: not a reply to the query");
  } else {
    x.reply = std::move(r.reply);
    x.rtt = rtt;
  }
  if (tcp) x.connect = std::min(connect, x.rtt);
  return x;
}

net::RoundId SimWorld::ExchangeAll(const dns::Message& query,
                                   std::span<const std::string> addrs,
                                   net::Protocol protocol, Duration timeout,
                                   net::Deliver deliver) {
  const net::RoundId round = ++last_round_;
  if (addrs.empty()) return round;
  rounds_.emplace(round, PendingRound{std::move(deliver), addrs.size(), now_});
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    queries_.push_back(SimQuery{addrs[i], query, now_, protocol});
    Duration seen_late{0};
    net::Exchange x = Ask(addrs[i], query, protocol, timeout, &seen_late);
    const Duration seen = now_ + x.rtt + seen_late;
    endings_.emplace(seen, Ending{round, i, std::move(x)});
  }
  return round;
}

void SimWorld::Cancel(net::RoundId round) {
  rounds_.erase(round);
  std::erase_if(endings_,
                [round](const auto& e) { return e.second.round == round; });
}

std::optional<Duration> SimWorld::LastSend(net::RoundId round) const {
  if (auto it = rounds_.find(round); it != rounds_.end())
    return it->second.sent;
  return std::nullopt;
}

void SimWorld::WakeAt(Duration when, std::function<void()> wake) {
  wakes_.emplace(std::max(when, now_), std::move(wake));
}

bool SimWorld::Run(const std::function<bool()>& finished, Duration limit) {
  const Duration stop = now_ + limit;
  while (!endings_.empty()) {
    auto first = endings_.begin();
    // A wake-up due before the next ending comes first; on a tie, after it.
    if (auto wake = wakes_.begin();
        wake != wakes_.end() && wake->first < first->first) {
      if (wake->first > stop) break;
      now_ = wake->first;
      std::function<void()> call = std::move(wake->second);
      wakes_.erase(wake);
      call();
      if (finished()) return true;
      continue;
    }
    if (first->first > stop) break;
    now_ = first->first;
    Ending e = std::move(first->second);
    endings_.erase(first);
    auto round = rounds_.find(e.round);
    if (round == rounds_.end()) continue;
    // The round's entry goes with its last ending; the callback is kept
    // alive here while it runs.
    net::Deliver deliver = round->second.deliver;
    if (--round->second.left == 0) rounds_.erase(round);
    deliver(e.index, std::move(e.exchange));
    if (finished()) return true;
  }
  wakes_.clear();
  if (endings_.empty()) return true;
  now_ = stop;
  return false;
}

std::shared_ptr<const dns::Message> MakeReply(
    const dns::Message& query, std::vector<dns::Record> answer,
    std::vector<dns::Record> authority, std::vector<dns::Record> additional,
    uint8_t rcode) {
  auto reply = std::make_shared<dns::Message>(ReplyTo(query, rcode));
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
      out += rr.name + " " + dns::TypeText(rr.type) + " " +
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

namespace {

// The deepest child zone delegated in `records` (below `origin`) that holds
// `qname`; empty when none does.
std::string DeepestCut(const std::vector<dns::Record>& records,
                       const std::string& origin, const std::string& qname) {
  std::string cut;
  for (const dns::Record& rr : records) {
    if (rr.type == dns::kTypeNS && !dns::NameEqual(rr.name, origin) &&
        dns::IsAtOrBelow(qname, rr.name) && rr.name.size() > cut.size()) {
      cut = rr.name;
    }
  }
  return cut;
}

// The referral to `cut`: its NS records, and the glue given for it.
std::shared_ptr<const dns::Message> ReferralTo(
    const dns::Message& query, const std::string& cut,
    const std::vector<dns::Record>& records,
    const std::vector<std::pair<std::string, dns::Record>>& glue) {
  std::vector<dns::Record> authority;
  std::vector<dns::Record> additional;
  for (const dns::Record& ns : records) {
    if (ns.type == dns::kTypeNS && dns::NameEqual(ns.name, cut)) {
      authority.push_back(ns);
    }
  }
  for (const auto& [child, rr] : glue) {
    if (dns::NameEqual(child, cut)) additional.push_back(rr);
  }
  auto reply =
      MakeReply(query, {}, std::move(authority), std::move(additional));
  std::const_pointer_cast<dns::Message>(reply)->header.aa = false;
  return reply;
}

}  // namespace

std::shared_ptr<const dns::Message> SimZone::Respond(
    const dns::Message& query) const {
  const std::string& qname = query.question.at(0).name;
  const uint16_t qtype = query.question.at(0).type;
  if (std::string cut = DeepestCut(records_, origin_, qname); !cut.empty()) {
    return ReferralTo(query, cut, records_, glue_);
  }

  std::vector<dns::Record> matches;
  std::vector<dns::Record> aliases;
  bool exists = false;
  for (const dns::Record& rr : records_) {
    if (!dns::NameEqual(rr.name, qname)) continue;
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

void ServeSlowChain(SimWorld& world, int levels, int links, Duration delay) {
  constexpr Duration kFast = std::chrono::milliseconds(1);
  const auto host = [](int level, int link) {
    return "h" + std::to_string(level) +
           (link > 0 ? "-" + std::to_string(link) : "") + ".cname.";
  };
  const auto level_addr = [](int level) {
    return "198.51.100." + std::to_string(210 + level);
  };
  world.ServeRoots(SimZone(".")
                       .Delegate("slow.", {{"ns.slow.", {"198.51.100.200"}}})
                       .Delegate("cname.", {{"ns.cname.", {"198.51.100.201"}}})
                       .Handler(kFast));
  SimZone cname("cname.");
  std::string zone = "slow.";
  SimZone parent("slow.");
  std::string parent_addr = "198.51.100.200";
  for (int level = 1; level <= levels; ++level) {
    for (int link = 0; link < links; ++link) {
      cname.Alias(host(level, link), host(level, link + 1));
    }
    cname.Address(host(level, links), level_addr(level));
    zone = "l" + std::to_string(level) + "." + zone;
    parent.Delegate(zone, {{host(level, 0), {}}});
    world.Serve(parent_addr, parent.Handler(kFast));
    parent = SimZone(zone);
    parent_addr = level_addr(level);
  }
  parent.Address("www." + zone, "203.0.113.1");
  world.Serve(parent_addr, parent.Handler(kFast));
  world.Serve("198.51.100.201", cname.Handler(delay));
}

}  // namespace zorvik::testing
