#include "check/parent_child.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/rdata.h"
#include "dns/serial.h"
#include "dns/types.h"

namespace zorvik::check {
namespace {

using client::Response;

// The side query for `name`/`type`, or null when there is none.
const client::SideQuery* FindSide(const client::Step& step, uint16_t type,
                                  std::string_view name) {
  for (const client::SideQuery& side : step.side) {
    if (side.question.type == type && !side.transport &&
        dns::NameEqual(side.question.name, name)) {
      return &side;
    }
  }
  return nullptr;
}

// Names by their canonical form, each spelled as first seen.
using Names = std::map<std::string, std::string>;

// One child server's NS reply: the names it lists for the zone and the TTL
// of its NS records.
struct NsReply {
  const Response* response = nullptr;
  Names names;
  uint32_t ttl = 0;
};

// The error-free NOERROR replies to the NS side query with NS records of
// the zone in their answer.
std::vector<NsReply> NsReplies(const client::Step& step) {
  std::vector<NsReply> replies;
  const client::SideQuery* side = FindSide(step, dns::kTypeNS, step.zone);
  if (side == nullptr) return replies;
  for (const Response& r : side->responses) {
    if (!r.ErrorFree() || dns::ResponseCode(*r.Msg) != dns::kRcodeNoError) {
      continue;
    }
    NsReply reply{&r, {}, 0};
    for (const dns::Record& rr : r.Msg->answer) {
      if (rr.type != dns::kTypeNS || !dns::NameEqual(rr.name, step.zone))
        continue;
      const std::optional<std::string> target = dns::TargetName(rr);
      if (!target) continue;
      if (reply.names.empty()) reply.ttl = rr.ttl;
      reply.names.try_emplace(dns::CanonicalName(*target), *target);
    }
    if (!reply.names.empty()) replies.push_back(std::move(reply));
  }
  return replies;
}

Finding NewFinding(const client::Step& step, Kind kind, std::string expected,
                   std::string found) {
  return Finding{kind, step.zone, {}, {}, std::move(expected), std::move(found),
                 ""};
}

void CompareNs(const client::Step& step, const client::Delegation& parent,
               const std::vector<NsReply>& replies, std::vector<Finding>* out) {
  Names parent_names;
  for (const client::Server& s : parent.servers) {
    parent_names.try_emplace(dns::CanonicalName(s.Name), s.Name);
  }
  for (const auto& [key, name] : parent_names) {
    Finding f = NewFinding(step, Kind::kNsParentOnly, name, "");
    for (const NsReply& reply : replies) {
      if (!reply.names.contains(key)) AddExchange(f, *reply.response);
    }
    if (f.servers.empty()) continue;
    f.text =
        "parent lists " + name + ", child does not (" + ExchangesText(f) + ")";
    out->push_back(std::move(f));
  }
  Names child_only;
  for (const NsReply& reply : replies) {
    for (const auto& [key, name] : reply.names) {
      if (!parent_names.contains(key)) child_only.try_emplace(key, name);
    }
  }
  for (const auto& [key, name] : child_only) {
    Finding f = NewFinding(step, Kind::kNsChildOnly, "", name);
    for (const NsReply& reply : replies) {
      if (reply.names.contains(key)) AddExchange(f, *reply.response);
    }
    f.text =
        "child lists " + name + ", parent does not (" + ExchangesText(f) + ")";
    out->push_back(std::move(f));
  }
}

bool IsFamily(const std::string& addr, uint16_t type) {
  return (addr.find(':') != std::string::npos) == (type == dns::kTypeAAAA);
}

// Where the child said what it did about a server's addresses.
enum class Source { kAnswer, kNsReply };

// What one exchange of the child said about the addresses of one name of
// one family: its answer to the address query, or the additional section
// of its NS reply.
struct AddressReply {
  const Response* response = nullptr;
  Source source = Source::kAnswer;
  std::set<std::string> addrs;
};

// The addresses of `name` of `type` among `records`.
std::set<std::string> AddressesIn(const std::vector<dns::Record>& records,
                                  std::string_view name, uint16_t type) {
  std::set<std::string> addrs;
  for (const dns::Record& rr : records) {
    if (rr.type != type || !dns::NameEqual(rr.name, name)) continue;
    if (std::optional<std::string> addr = dns::AddressText(rr)) {
      addrs.insert(*std::move(addr));
    }
  }
  return addrs;
}

// The address side query of `name` of `type`, or null when none was asked.
const client::SideQuery* AddressSide(const client::Step& step,
                                     std::string_view name, uint16_t type) {
  return FindSide(step, type, name);
}

// The child's own word on the addresses of `name` of `type`, per exchange:
// its authoritative answers (a NODATA or NXDOMAIN says it has none), and
// the additional section of its NS replies where that carries any.
std::vector<AddressReply> ChildAddresses(const client::Step& step,
                                         std::string_view name, uint16_t type) {
  std::vector<AddressReply> replies;
  if (const client::SideQuery* side = AddressSide(step, name, type)) {
    for (const Response& r : side->responses) {
      if (!r.ErrorFree() || !r.Server || !r.Msg->header.aa) continue;
      const unsigned rcode = dns::ResponseCode(*r.Msg);
      if (rcode != dns::kRcodeNoError && rcode != dns::kRcodeNXDomain) continue;
      replies.push_back(AddressReply{&r, Source::kAnswer,
                                     AddressesIn(r.Msg->answer, name, type)});
    }
  }
  if (const client::SideQuery* ns = FindSide(step, dns::kTypeNS, step.zone)) {
    for (const Response& r : ns->responses) {
      if (!r.ErrorFree() || !r.Server) continue;
      std::set<std::string> addrs = AddressesIn(r.Msg->additional, name, type);
      if (addrs.empty()) continue;
      replies.push_back(AddressReply{&r, Source::kNsReply, std::move(addrs)});
    }
  }
  return replies;
}

// "child's A answer", "child's NS reply".
std::string SourceText(Source source, uint16_t type) {
  return source == Source::kAnswer
             ? "child's " + dns::TypeText(type) + " answer"
             : std::string("child's NS reply");
}

// The glue addresses that the exchanges of `source` do not give.
void GlueOnly(const client::Step& step, const client::Server& server,
              uint16_t type, Source source, const std::set<std::string>& glue,
              const std::vector<AddressReply>& child,
              std::vector<Finding>* out) {
  for (const std::string& addr : glue) {
    Finding f = NewFinding(step, Kind::kGlueParentOnly, addr, "");
    for (const AddressReply& a : child) {
      if (a.source == source && !a.addrs.contains(addr)) {
        AddExchange(f, *a.response);
      }
    }
    if (f.servers.empty()) continue;
    f.text = "glue for " + server.Name + " has " + addr + ", " +
             SourceText(source, type) + " does not (" + ExchangesText(f) + ")";
    out->push_back(std::move(f));
  }
}

// The addresses that the exchanges of `source` give and the glue does not.
void ChildOnly(const client::Step& step, const client::Server& server,
               uint16_t type, Source source, const std::set<std::string>& glue,
               const std::vector<AddressReply>& child,
               std::vector<Finding>* out) {
  std::map<std::string, Finding> extra;  // by address
  for (const AddressReply& a : child) {
    if (a.source != source) continue;
    for (const std::string& addr : a.addrs) {
      if (glue.contains(addr)) continue;
      auto [it, fresh] = extra.try_emplace(
          addr, NewFinding(step, Kind::kAddressChildOnly, "", addr));
      AddExchange(it->second, *a.response);
    }
  }
  for (auto& [addr, f] : extra) {
    f.text = SourceText(source, type) + " has " + addr + " for " + server.Name +
             ", glue does not (" + ExchangesText(f) + ")";
    out->push_back(std::move(f));
  }
}

void CompareGlueFamily(const client::Step& step, const client::Server& server,
                       uint16_t type, std::vector<Finding>* out) {
  const std::vector<AddressReply> child =
      ChildAddresses(step, server.Name, type);
  std::set<std::string> glue;
  for (const std::string& addr : server.Addrs) {
    if (server.HasGlue && IsFamily(addr, type)) glue.insert(addr);
  }
  for (const Source source : {Source::kAnswer, Source::kNsReply}) {
    GlueOnly(step, server, type, source, glue, child, out);
    ChildOnly(step, server, type, source, glue, child, out);
  }
}

void CompareGlue(const client::Step& step, const client::Delegation& parent,
                 std::vector<Finding>* out) {
  std::set<std::string> compared;  // canonical
  for (const client::Server& server : parent.servers) {
    if (!dns::IsAtOrBelow(server.Name, step.zone) ||
        !compared.insert(dns::CanonicalName(server.Name)).second) {
      continue;
    }
    // Without the child's answers (asked at an earlier step of the zone)
    // the comparison was made there.
    for (const uint16_t type : {dns::kTypeA, dns::kTypeAAAA}) {
      if (AddressSide(step, server.Name, type) != nullptr) {
        CompareGlueFamily(step, server, type, out);
      }
    }
  }
}

void CompareNsTtl(const client::Step& step, const client::Delegation& parent,
                  const std::vector<NsReply>& replies,
                  std::vector<Finding>* out) {
  if (parent.servers.empty()) return;
  const uint32_t parent_ttl = parent.servers.front().TTL;
  std::map<uint32_t, Finding> differing;  // by the child's TTL
  for (const NsReply& reply : replies) {
    if (reply.ttl == parent_ttl) continue;
    auto [it, fresh] = differing.try_emplace(
        reply.ttl, NewFinding(step, Kind::kNsTtl, std::to_string(parent_ttl),
                              std::to_string(reply.ttl)));
    AddExchange(it->second, *reply.response);
  }
  for (auto& [ttl, f] : differing) {
    f.text = "NS TTL: parent " + f.expected + ", child " + f.found + " (" +
             ExchangesText(f) + ")";
    out->push_back(std::move(f));
  }
}

// The serial the others are measured against: the one no other serial is
// greater than, when there is exactly one such; otherwise the most common
// one, the numerically greatest on a tie.
uint32_t Highest(const std::vector<std::pair<const Response*, uint32_t>>& all) {
  std::vector<uint32_t> candidates;
  std::map<uint32_t, std::size_t> counts;
  for (const auto& [r, s] : all) ++counts[s];
  for (const auto& entry : counts) {
    const uint32_t s = entry.first;
    const bool top = std::none_of(all.begin(), all.end(), [&](const auto& o) {
      return dns::SerialBefore(s, o.second);
    });
    if (top) candidates.push_back(s);
  }
  if (candidates.size() == 1) return candidates.front();
  uint32_t common = all.front().second;
  for (const auto& [r, s] : all) {
    if (counts[s] > counts[common] ||
        (counts[s] == counts[common] && s > common)) {
      common = s;
    }
  }
  return common;
}

void CompareSerials(const client::Step& step, std::vector<Finding>* out) {
  const client::SideQuery* side = FindSide(step, dns::kTypeSOA, step.zone);
  if (side == nullptr) return;
  std::vector<std::pair<const Response*, uint32_t>> serials;
  Finding empty = NewFinding(step, Kind::kNoSoa, "", "");
  for (const Response& r : side->responses) {
    if (!r.ErrorFree()) continue;
    const auto soa = std::find_if(
        r.Msg->answer.begin(), r.Msg->answer.end(), [&](const dns::Record& rr) {
          return rr.type == dns::kTypeSOA && dns::NameEqual(rr.name, step.zone);
        });
    if (soa == r.Msg->answer.end()) {
      if (r.Msg->header.aa && dns::ResponseCode(*r.Msg) == dns::kRcodeNoError) {
        AddExchange(empty, r);
      }
    } else if (const std::optional<uint32_t> serial = SoaSerial(*soa)) {
      serials.emplace_back(&r, *serial);
    }
  }
  if (!empty.servers.empty()) {
    empty.text = ExchangesText(empty) +
                 ": authoritative NOERROR without the SOA of " + step.zone;
    out->push_back(std::move(empty));
  }
  if (serials.empty()) return;
  const uint32_t highest = Highest(serials);
  std::set<std::string> at_highest;  // server names
  std::map<uint32_t, Finding> behind;
  for (const auto& [r, s] : serials) {
    if (s == highest) {
      at_highest.insert(dns::CanonicalName(r->Server ? r->Server->Name : ""));
      continue;
    }
    auto [it, fresh] = behind.try_emplace(
        s, NewFinding(step, Kind::kSerial, std::to_string(highest),
                      std::to_string(s)));
    AddExchange(it->second, *r);
  }
  const std::string have =
      at_highest.size() == 1 ? " server has " : " servers have ";
  for (auto& [s, f] : behind) {
    f.text = ExchangesText(f) + ": SOA serial " + f.found + ", " +
             std::to_string(at_highest.size()) + have + f.expected;
    out->push_back(std::move(f));
  }
}

}  // namespace

std::vector<dns::Question> SideQuestionsFor(const std::string& zone) {
  return {{zone, dns::kTypeNS, dns::kClassIN},
          {zone, dns::kTypeSOA, dns::kClassIN}};
}

std::vector<dns::Question> AddressQuestionsFor(
    const std::string& zone, const client::Delegation* parent) {
  std::vector<dns::Question> questions;
  if (parent == nullptr) return questions;
  std::set<std::string> asked;  // canonical
  for (const client::Server& s : parent->servers) {
    if (!dns::IsAtOrBelow(s.Name, zone) ||
        !asked.insert(dns::CanonicalName(s.Name)).second) {
      continue;
    }
    questions.push_back({s.Name, dns::kTypeA, dns::kClassIN});
    questions.push_back({s.Name, dns::kTypeAAAA, dns::kClassIN});
  }
  return questions;
}

std::optional<uint32_t> SoaSerial(const dns::Record& rr) {
  if (rr.type != dns::kTypeSOA) return std::nullopt;
  const dns::TypeDecl* decl = dns::FindTypeDecl(dns::kTypeSOA);
  if (decl == nullptr) return std::nullopt;
  const auto fields = dns::SplitRdata(*decl, rr.rdata);
  if (!fields || fields->size() < 3 || (*fields)[2].size() != 4) {
    return std::nullopt;
  }
  return dns::Reader((*fields)[2]).U32();
}

std::vector<Finding> CompareWithParent(const client::Step& step,
                                       const client::Delegation* parent) {
  std::vector<Finding> findings;
  const std::vector<NsReply> ns = NsReplies(step);
  if (parent != nullptr) {
    CompareNs(step, *parent, ns, &findings);
    CompareGlue(step, *parent, &findings);
  }
  CompareSerials(step, &findings);
  if (parent != nullptr) CompareNsTtl(step, *parent, ns, &findings);
  return findings;
}

}  // namespace zorvik::check
