#include "check/reply_groups.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "check/lame.h"
#include "dns/name.h"
#include "dns/rdata.h"
#include "dns/types.h"

namespace zorvik::check {
namespace {

constexpr const char* kSectionNames[] = {"answer", "authority", "additional"};

// `rdata` with the ASCII letters of its names lower-cased. A name field's
// length octets are below 64, so only label octets can be letters. Data that
// does not fit its type stays as it is.
std::vector<uint8_t> CanonicalRdata(uint16_t type,
                                    const std::vector<uint8_t>& rdata) {
  std::vector<uint8_t> out = rdata;
  const dns::TypeDecl* decl = dns::FindTypeDecl(type);
  if (decl == nullptr) return out;
  const auto fields = dns::SplitRdata(*decl, rdata);
  if (!fields) return out;
  for (std::size_t i = 0; i < fields->size(); ++i) {
    const dns::Kind kind = decl->fields[i].kind;
    if (kind != dns::Kind::kName && kind != dns::Kind::kNames) continue;
    const std::span<const uint8_t> field = (*fields)[i];
    const auto begin = static_cast<std::size_t>(field.data() - rdata.data());
    for (std::size_t j = begin; j < begin + field.size(); ++j) {
      if (out[j] >= 'A' && out[j] <= 'Z') out[j] = out[j] - 'A' + 'a';
    }
  }
  return out;
}

void AddSection(int section, const std::vector<dns::Record>& records,
                std::set<RecordKey>* keys) {
  for (const dns::Record& rr : records) {
    if (rr.type == dns::kTypeRRSIG || rr.type == dns::kTypeOPT) continue;
    keys->insert(RecordKey{section, dns::CanonicalName(rr.name), rr.type,
                           rr.klass, CanonicalRdata(rr.type, rr.rdata)});
  }
}

struct Group {
  ReplyContent content;
  std::vector<std::size_t> members;  // indexes into the step's responses
};

std::string HeaderText(const ReplyContent& c) {
  return RcodeText(c.rcode) + (c.aa ? " aa" : "") + (c.tc ? " tc" : "");
}

// "AA set", "TC clear": the flags in which `found` differs from `expected`.
void FlagDifferences(const ReplyContent& expected, const ReplyContent& found,
                     std::vector<std::string>* parts) {
  if (found.rcode != expected.rcode) {
    parts->push_back("status " + RcodeText(found.rcode) + " instead of " +
                     RcodeText(expected.rcode));
  }
  if (found.aa != expected.aa) {
    parts->push_back(found.aa ? "AA set" : "AA clear");
  }
  if (found.tc != expected.tc) {
    parts->push_back(found.tc ? "TC set" : "TC clear");
  }
}

// The records of `section` in `a` and not in `b`, as quoted texts.
std::vector<std::string> OnlyIn(const std::set<RecordKey>& a,
                                const std::set<RecordKey>& b, int section) {
  std::vector<std::string> texts;
  for (const RecordKey& key : a) {
    if (key.section == section && !b.contains(key)) {
      texts.push_back("\"" + KeyText(key) + "\"");
    }
  }
  return texts;
}

// "answer lacks "…", has "…"", per section that differs.
void RecordDifferences(const ReplyContent& expected, const ReplyContent& found,
                       std::vector<std::string>* parts) {
  // The other sections of a positive answer are not compared.
  const int sections = expected.positive || found.positive ? 1 : 3;
  for (int section = 0; section < sections; ++section) {
    const std::vector<std::string> lacks =
        OnlyIn(expected.records, found.records, section);
    const std::vector<std::string> has =
        OnlyIn(found.records, expected.records, section);
    if (lacks.empty() && has.empty()) continue;
    std::string part = kSectionNames[section];
    if (!lacks.empty()) part += " lacks " + ShortList(lacks);
    if (!lacks.empty() && !has.empty()) part += ",";
    if (!has.empty()) part += " has " + ShortList(has);
    parts->push_back(std::move(part));
  }
}

// The replies compared: the step's own or those of one side query.
struct Compared {
  const std::vector<client::Response>& responses;
  std::optional<std::size_t> best;  // into responses
  bool lame_aside = false;          // leave out replies with a lame status
  std::string label;                // "reply", "DNSKEY reply"
};

Finding Difference(const client::Step& step, const Compared& compared,
                   const Group& expected, const Group& found) {
  Finding f;
  f.kind = Kind::kDiffers;
  f.zone = step.zone;
  for (const std::size_t i : found.members) {
    AddExchange(f, compared.responses[i]);
  }
  std::vector<std::string> parts;
  FlagDifferences(expected.content, found.content, &parts);
  if (!parts.empty()) {
    f.expected = HeaderText(expected.content);
    f.found = HeaderText(found.content);
  }
  RecordDifferences(expected.content, found.content, &parts);
  std::string details;
  for (const std::string& part : parts) {
    details += (details.empty() ? "" : "; ") + part;
  }
  f.text = ExchangesText(f) + ": " + compared.label + " differs: " + details;
  return f;
}

// The groups of the error-free replies compared.
std::vector<Group> GroupReplies(const Compared& compared) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < compared.responses.size(); ++i) {
    const client::Response& r = compared.responses[i];
    if (!r.ErrorFree()) continue;
    if (compared.lame_aside && IsLameStatus(dns::ResponseCode(*r.Msg))) {
      continue;
    }
    ReplyContent content = ContentOf(*r.Msg);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.content == content;
    });
    if (it == groups.end()) {
      groups.push_back(Group{std::move(content), {i}});
    } else {
      it->members.push_back(i);
    }
  }
  return groups;
}

// True when the first exchange of `a` comes before that of `b`
// (ExchangeLess).
bool FirstMemberLess(const std::vector<client::Response>& responses,
                     const Group& a, const Group& b) {
  const auto first = [&](const Group& g) {
    const client::Response* first = nullptr;
    for (const std::size_t i : g.members) {
      const client::Response& r = responses[i];
      if (first == nullptr ||
          ExchangeLess(r.Server ? r.Server->Name : "", r.Addr,
                       first->Server ? first->Server->Name : "", first->Addr)) {
        first = &r;
      }
    }
    return first;
  };
  const client::Response* fa = first(a);
  const client::Response* fb = first(b);
  return ExchangeLess(fa->Server ? fa->Server->Name : "", fa->Addr,
                      fb->Server ? fb->Server->Name : "", fb->Addr);
}

// The index of the group the others are compared with: the largest; on a
// tie an authoritative one (what the zone's servers should all say), then
// the one holding the best response, then one with an answer, then the one
// whose first server comes first. None of these depends on which server
// happened to answer first.
std::size_t Reference(const Compared& compared,
                      const std::vector<Group>& groups) {
  const auto holds_best = [&](const Group& g) {
    return compared.best && std::find(g.members.begin(), g.members.end(),
                                      *compared.best) != g.members.end();
  };
  const auto has_answer = [](const Group& g) {
    return std::any_of(g.content.records.begin(), g.content.records.end(),
                       [](const RecordKey& k) { return k.section == 0; });
  };
  const auto rank = [&](const Group& g) {
    return std::make_tuple(g.members.size(), g.content.aa, holds_best(g),
                           has_answer(g));
  };
  std::size_t ref = 0;
  for (std::size_t i = 1; i < groups.size(); ++i) {
    const auto a = rank(groups[i]);
    const auto b = rank(groups[ref]);
    if (a > b || (a == b && FirstMemberLess(compared.responses, groups[i],
                                            groups[ref]))) {
      ref = i;
    }
  }
  return ref;
}

std::vector<Finding> Compare(const client::Step& step,
                             const Compared& compared) {
  const std::vector<Group> groups = GroupReplies(compared);
  std::vector<Finding> findings;
  if (groups.size() < 2) return findings;
  const std::size_t ref = Reference(compared, groups);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i != ref) {
      findings.push_back(Difference(step, compared, groups[ref], groups[i]));
    }
  }
  std::stable_sort(findings.begin(), findings.end(), FirstExchangeLess);
  return findings;
}

}  // namespace

ReplyContent ContentOf(const dns::Message& reply) {
  ReplyContent c;
  c.rcode = dns::ResponseCode(reply);
  c.aa = reply.header.aa;
  c.tc = reply.header.tc;
  AddSection(0, reply.answer, &c.records);
  c.positive = c.rcode == dns::kRcodeNoError && !c.records.empty();
  if (c.positive) return c;
  AddSection(1, reply.authority, &c.records);
  AddSection(2, reply.additional, &c.records);
  return c;
}

std::string KeyText(const RecordKey& key) {
  const dns::Record rr{key.owner, key.type, key.klass, 0, key.rdata};
  std::string text = key.owner + " ";
  if (key.klass != dns::kClassIN) text += dns::ClassText(key.klass) + " ";
  return text + dns::TypeText(key.type) + " " + dns::RdataText(rr);
}

std::vector<Finding> CompareReplies(const client::Step& step) {
  return Compare(step, Compared{step.responses, step.best, true, "reply"});
}

std::vector<Finding> CompareKeyReplies(const client::Step& step) {
  for (const client::SideQuery& side : step.side) {
    if (side.question.type == dns::kTypeDNSKEY &&
        dns::NameEqual(side.question.name, step.zone)) {
      return Compare(
          step, Compared{side.responses, std::nullopt, false, "DNSKEY reply"});
    }
  }
  return {};
}

}  // namespace zorvik::check
