#include "dnssec/judge.h"

#include <algorithm>
#include <utility>

#include "dns/name.h"
#include "dns/types.h"
#include "dnssec/algorithms.h"
#include "dnssec/records.h"
#include "dnssec/rrsets.h"

namespace zorvik::dnssec {
namespace {

bool Judgeable(const client::Response& r) {
  if (!r.ErrorFree()) return false;
  const unsigned rcode = dns::ResponseCode(*r.Msg);
  return rcode == dns::kRcodeNoError || rcode == dns::kRcodeNXDomain;
}

std::optional<std::size_t> SideQuery(const client::Step& step,
                                     const std::string& name, uint16_t type) {
  for (std::size_t i = 0; i < step.side.size(); ++i) {
    const dns::Question& q = step.side[i].question;
    if (q.type == type && dns::NameEqual(q.name, name)) return i;
  }
  return std::nullopt;
}

// The signer of the first RRSIG of `reply`'s answer and authority sections
// whose signer lies strictly below `zone` and at or above `name`: a zone
// between the one asked and the name, which the same servers serve.
std::optional<std::string> InnerSigner(const dns::Message& reply,
                                       const std::string& zone,
                                       const std::string& name) {
  for (const auto* section : {&reply.answer, &reply.authority}) {
    for (const dns::Record& rr : *section) {
      if (rr.type != dns::kTypeRRSIG) continue;
      const std::optional<Rrsig> sig = ParseRrsig(rr);
      if (sig && !dns::NameEqual(sig->signer, zone) &&
          dns::IsAtOrBelow(sig->signer, zone) &&
          dns::IsAtOrBelow(name, sig->signer)) {
        return sig->signer;
      }
    }
  }
  return std::nullopt;
}

void AddRecords(std::vector<dns::Record>& into,
                const std::vector<dns::Record>& records) {
  for (const dns::Record& rr : records) {
    const bool known =
        std::any_of(into.begin(), into.end(),
                    [&](const dns::Record& r) { return r.rdata == rr.rdata; });
    if (!known) into.push_back(rr);
  }
}

// Keeps each key once, and at most kZoneKeys: hostile servers could serve
// a different set each, and every signature is held against them all.
void AddKeys(std::vector<dns::Record>& into,
             const std::vector<dns::Record>& keys) {
  for (const dns::Record& key : keys) {
    if (into.size() == DnssecJudge::kZoneKeys) return;
    const bool known =
        std::any_of(into.begin(), into.end(),
                    [&](const dns::Record& k) { return k.rdata == key.rdata; });
    if (!known) into.push_back(key);
  }
}

// Why a DNSKEY reply gives no keys, where its header says more than the
// empty set does: a status other than NOERROR (its records are no answer),
// or no keys in a reply without AA, which the server did not answer with
// authority.
std::optional<Reason> UnfitKeysReply(const dns::Message& reply,
                                     const SignedRrset& set) {
  const unsigned rcode = dns::ResponseCode(reply);
  if (rcode != dns::kRcodeNoError) {
    return Reason{
        Ede::kDnskeyMissing,
        "DNSKEY reply with status " + std::string(dns::RcodeMnemonic(rcode))};
  }
  if (set.records.empty() && !reply.header.aa) {
    return Reason{Ede::kDnskeyMissing,
                  "DNSKEY reply without AA and without DNSKEY records"};
  }
  return std::nullopt;
}

// How a trusted DS or anchor key vouched for a zone's keys.
std::string MatchText(const KeysOutcome& outcome) {
  const std::string key = "DNSKEY " +
                          std::to_string(outcome.key_tag.value_or(0)) + " (" +
                          std::string(AlgorithmName(outcome.algorithm)) + ")";
  if (!outcome.ds) return "trust anchor " + key;
  return "DS " + std::to_string(outcome.ds->key_tag) + "/" +
         std::to_string(outcome.ds->algorithm) + "/" +
         std::to_string(outcome.ds->digest_type) + " matches " + key;
}

// Why no anchor's chain reaches `zone`, which no anchor is at or above: it
// lies above one, or (after a CNAME) beside them all.
std::string OutsideText(const std::string& zone, const TrustAnchors& anchors) {
  std::string names;
  for (const TrustAnchor& anchor : anchors.zones) {
    if (dns::IsAtOrBelow(anchor.zone, zone)) {
      return zone + " is above the trust anchor " + anchor.zone;
    }
    names += (names.empty() ? "" : ", ") + anchor.zone;
  }
  return zone +
         (anchors.zones.size() == 1 ? " is outside the trust anchor "
                                    : " is outside the trust anchors ") +
         names;
}

// The link line: how the zone's keys were trusted, then what the best reply
// proved with them.
std::string LinkText(const std::string& zone, const TrustAnchors& anchors,
                     Security trust, const ServerVerdict& keys,
                     const std::string& keys_link, const std::string& proof) {
  if (trust == Security::kIndeterminate) {
    if (anchors.Closest(zone) == nullptr) {
      return "not checked: " + OutsideText(zone, anchors);
    }
    return "not checked: no chain of trust reaches " + zone;
  }
  if (trust == Security::kInsecure) return zone + " is unsigned";
  // The step's verdict carries the reason.
  if (keys.security != Security::kSecure) return "keys of " + zone;
  return proof.empty() ? keys_link : keys_link + "; " + proof;
}

RunVerdict RunOf(Security security, std::string zone,
                 std::optional<Reason> reason) {
  RunVerdict run;
  run.security = security;
  run.zone = std::move(zone);
  run.reason = std::move(reason);
  return run;
}

}  // namespace

DnssecJudge::DnssecJudge(TrustAnchors anchors, int64_t now)
    : anchors_(std::move(anchors)), verifier_(now) {}

std::vector<dns::Question> DnssecJudge::SideQuestions(
    const client::Step& step) {
  if (anchors_.Closest(step.zone) == nullptr) return {};
  return {dns::Question{step.zone, dns::kTypeDNSKEY, dns::kClassIN}};
}

DnssecJudge::Trust DnssecJudge::TrustOf(const std::string& zone) const {
  const TrustAnchor* anchor = anchors_.Closest(zone);
  if (anchor == nullptr) return Trust{};
  if (dns::NameEqual(zone, anchor->zone)) {
    return Trust{Security::kSecure, anchor->ds, anchor->dnskey, {}};
  }
  if (auto it = children_.find(dns::CanonicalName(zone));
      it != children_.end()) {
    return it->second;
  }
  return Trust{};
}

KeysOutcome DnssecJudge::VerifyTrusted(Verifier& verifier,
                                       const SignedRrset& set,
                                       const std::string& zone,
                                       const Trust& trust) {
  if (trust.dnskey.empty()) {
    return verifier.VerifyKeys(set.records, set.signatures, zone, trust.ds);
  }
  KeysOutcome by_key = verifier.VerifyKeysWithAnchorKeys(
      set.records, set.signatures, zone, trust.dnskey);
  if (trust.ds.empty() || by_key.security == Security::kSecure) return by_key;
  // An anchor holds DS and DNSKEY records both: either kind may vouch for
  // the set, and only when neither has a supported algorithm is it
  // insecure.
  KeysOutcome by_ds =
      verifier.VerifyKeys(set.records, set.signatures, zone, trust.ds);
  if (by_ds.security == Security::kSecure) return by_ds;
  return by_key.security == Security::kInsecure ? by_ds : by_key;
}

DnssecJudge::KeysJudged DnssecJudge::JudgeKeys(const client::Step& step,
                                               const Trust& trust,
                                               StepVerdict& verdict) {
  verdict.keys_query = SideQuery(step, step.zone, dns::kTypeDNSKEY);
  if (!verdict.keys_query) {
    return KeysJudged{ServerVerdict{trust.security, trust.reason},
                      ZoneKeys{step.zone, {}},
                      {}};
  }
  return JudgeKeySet(step.side[*verdict.keys_query].responses, step.zone, trust,
                     &verdict.keys);
}

DnssecJudge::KeysJudged DnssecJudge::JudgeKeySet(
    const std::vector<client::Response>& replies, const std::string& zone,
    const Trust& trust, std::vector<std::optional<ServerVerdict>>* verdicts) {
  KeysJudged judged{
      ServerVerdict{trust.security, trust.reason}, ZoneKeys{zone, {}}, {}};
  verdicts->assign(replies.size(), std::nullopt);
  if (trust.security != Security::kSecure) {
    for (std::size_t j = 0; j < replies.size(); ++j) {
      if (replies[j].ErrorFree()) (*verdicts)[j] = judged.verdict;
    }
    return judged;
  }
  std::optional<ServerVerdict> failed;
  for (std::size_t j = 0; j < replies.size(); ++j) {
    if (!replies[j].ErrorFree()) continue;
    const SignedRrset set =
        FindRrset(replies[j].Msg->answer, zone, dns::kTypeDNSKEY);
    std::optional<Reason> unfit = UnfitKeysReply(*replies[j].Msg, set);
    const KeysOutcome outcome =
        unfit ? KeysOutcome{Security::kBogus, std::move(unfit), {}, {}, 0}
              : VerifyTrusted(verifier_, set, zone, trust);
    const ServerVerdict v{outcome.security, outcome.reason};
    (*verdicts)[j] = v;
    if (v.security == Security::kSecure) {
      AddKeys(judged.keys.keys, set.records);
      if (judged.link.empty()) judged.link = MatchText(outcome);
    } else if (!failed || failed->security == Security::kInsecure) {
      failed = v;
    }
  }
  if (!judged.keys.keys.empty()) {
    judged.verdict = ServerVerdict{Security::kSecure, {}};
  } else if (failed) {
    judged.verdict = *failed;
  } else {
    judged.verdict = ServerVerdict{
        Security::kBogus,
        Reason{Ede::kDnskeyMissing, "no DNSKEY reply from any server"}};
  }
  return judged;
}

std::vector<dns::Question> DnssecJudge::FollowUpQuestions(
    const client::Step& step) {
  std::vector<dns::Question> questions;
  if (anchors_.Closest(step.zone) == nullptr) return questions;
  const std::string& name = step.query.question.front().name;
  for (const client::Response& r : step.responses) {
    if (!Judgeable(r)) continue;
    const std::optional<std::string> inner =
        InnerSigner(*r.Msg, step.zone, name);
    if (!inner) continue;
    const dns::Question ds{*inner, dns::kTypeDS, dns::kClassIN};
    if (std::find(questions.begin(), questions.end(), ds) != questions.end())
      continue;
    questions.push_back(ds);
    questions.push_back(dns::Question{*inner, dns::kTypeDNSKEY, dns::kClassIN});
  }
  return questions;
}

DnssecJudge::KeysJudged DnssecJudge::JudgeInner(const client::Step& step,
                                                const std::string& inner,
                                                const KeysJudged& outer,
                                                StepVerdict& verdict) {
  const std::optional<std::size_t> ds_query =
      SideQuery(step, inner, dns::kTypeDS);
  const std::optional<std::size_t> keys_query =
      SideQuery(step, inner, dns::kTypeDNSKEY);
  Trust trust{Security::kBogus, {}, {}, {}};
  trust.reason =
      Reason{Ede::kDnssecBogus, "no DS of " + inner + " from the servers of " +
                                    step.zone + " verifies"};
  std::string ds_link;
  if (ds_query) {
    const std::vector<client::Response>& replies =
        step.side[*ds_query].responses;
    std::vector<std::optional<ServerVerdict>> verdicts(replies.size());
    for (std::size_t j = 0; j < replies.size(); ++j) {
      if (!replies[j].ErrorFree()) continue;
      verifier_.StartReply();
      const SignedRrset ds =
          FindRrset(replies[j].Msg->answer, inner, dns::kTypeDS);
      const Outcome outcome = verifier_.VerifyRrset(ds.records, ds.signatures,
                                                    step.zone, outer.keys.keys);
      verdicts[j] = ServerVerdict{outcome.security, outcome.reason};
      if (outcome.security != Security::kSecure) continue;
      AddRecords(trust.ds, ds.records);
      if (ds_link.empty())
        ds_link = "DS of " + inner + " signed by key " +
                  std::to_string(outcome.key_tag.value_or(0));
    }
    verdict.other_sides.emplace_back(*ds_query, std::move(verdicts));
  }
  if (!trust.ds.empty()) trust = Trust{Security::kSecure, trust.ds, {}, {}};
  KeysJudged judged{
      ServerVerdict{trust.security, trust.reason}, ZoneKeys{inner, {}}, {}};
  if (keys_query) {
    std::vector<std::optional<ServerVerdict>> verdicts;
    judged =
        JudgeKeySet(step.side[*keys_query].responses, inner, trust, &verdicts);
    verdict.other_sides.emplace_back(*keys_query, std::move(verdicts));
  }
  judged.link = inner + " on the same servers: " + ds_link + "; " + judged.link;
  return judged;
}

const DnssecJudge::KeysJudged& DnssecJudge::KeysFor(
    const client::Step& step, const dns::Message& reply,
    const KeysJudged& outer, std::map<std::string, KeysJudged>* inners,
    StepVerdict& verdict) {
  if (outer.verdict.security != Security::kSecure) return outer;
  const std::optional<std::string> inner =
      InnerSigner(reply, step.zone, step.query.question.front().name);
  if (!inner) return outer;
  const std::string key = dns::CanonicalName(*inner);
  auto it = inners->find(key);
  if (it == inners->end()) {
    it = inners->emplace(key, JudgeInner(step, *inner, outer, verdict)).first;
  }
  return it->second;
}

StepVerdict DnssecJudge::Judge(const client::Step& step) {
  StepVerdict verdict;
  verdict.zone = step.zone;
  const Trust trust = TrustOf(step.zone);
  KeysJudged keys = JudgeKeys(step, trust, verdict);
  verdict.responses.assign(step.responses.size(), std::nullopt);
  std::optional<ChildTrust> child;
  std::string proof;
  std::string link = keys.link;
  std::map<std::string, KeysJudged> inners;
  for (std::size_t i = 0; i < step.responses.size(); ++i) {
    const client::Response& r = step.responses[i];
    if (!Judgeable(r)) continue;
    const KeysJudged& by = KeysFor(step, *r.Msg, keys, &inners, verdict);
    if (i == step.best && &by != &keys) link += "; " + by.link;
    if (by.verdict.security != Security::kSecure) {
      verdict.responses[i] = by.verdict;
      continue;
    }
    ReplyJudgement judged =
        JudgeReply(*r.Msg, step.query.question.front(), by.keys, verifier_);
    verdict.responses[i] = judged.verdict;
    if (i == step.best) {
      child = std::move(judged.child);
      proof = std::move(judged.proof);
    }
  }
  if (step.best && verdict.responses[*step.best]) {
    verdict.step = *verdict.responses[*step.best];
  } else {
    verdict.step = keys.verdict;
  }
  verdict.link =
      LinkText(step.zone, anchors_, trust.security, keys.verdict, link, proof);
  // An insecure reply of a zone whose keys hold says why in its proof.
  const bool proved_insecure = keys.verdict.security == Security::kSecure &&
                               verdict.step.security == Security::kInsecure;
  std::string insecure_proof;
  if (proved_insecure) {
    insecure_proof = !proof.empty()        ? proof
                     : verdict.step.reason ? verdict.step.reason->text
                                           : "";
  }
  Remember(step, verdict, child, insecure_proof);
  Count(step, verdict);
  return verdict;
}

void DnssecJudge::Remember(const client::Step& step, const StepVerdict& verdict,
                           const std::optional<ChildTrust>& child,
                           const std::string& insecure_proof) {
  // A child with an anchor of its own is judged from that anchor, whatever
  // its parent's referral says of it.
  const TrustAnchor* child_anchor =
      child ? anchors_.Closest(child->zone) : nullptr;
  const bool anchored = child_anchor != nullptr &&
                        dns::NameEqual(child_anchor->zone, child->zone);
  if (child && !anchored) {
    children_[dns::CanonicalName(child->zone)] =
        Trust{child->security, child->ds, {}, child->reason};
    if (child->security == Security::kInsecure && insecure_from_.empty()) {
      insecure_from_ = child->zone;
    }
  }
  // A CNAME that no chain reached leaves what follows it unproven.
  if (step.type == client::ResponseTypeCNAME &&
      verdict.step.security == Security::kIndeterminate &&
      unchecked_link_.empty()) {
    unchecked_link_ = step.zone;
  }
  if (anchors_.Closest(step.zone) == nullptr ||
      (anchored && verdict.step.security == Security::kInsecure)) {
    last_ = verdict.step;
    return;
  }
  if (verdict.step.security == Security::kInsecure && insecure_from_.empty()) {
    insecure_from_ = step.zone;
    insecure_proof_ = insecure_proof;
  }
  if (verdict.step.security == Security::kBogus && !bogus_) {
    RunVerdict bogus = RunOf(Security::kBogus, step.zone, verdict.step.reason);
    for (const std::optional<ServerVerdict>& v : verdict.responses) {
      if (!v) continue;
      ++bogus.servers;
      if (v->security == Security::kBogus) ++bogus.bogus_servers;
    }
    bogus_ = std::move(bogus);
  }
  if (verdict.step.security == Security::kInsecure) saw_insecure_ = true;
  last_ = verdict.step;
}

void DnssecJudge::Count(const client::Step& step, const StepVerdict& verdict) {
  if (anchors_.Closest(step.zone) == nullptr) return;
  auto tally = std::find_if(
      tallies_.begin(), tallies_.end(),
      [&](const Tally& t) { return dns::NameEqual(t.zone, step.zone); });
  if (tally == tallies_.end()) {
    tallies_.push_back(Tally{step.zone, {}, {}, {}});
    tally = std::prev(tallies_.end());
  }
  auto add = [&](const client::Response& r,
                 const std::optional<ServerVerdict>& v) {
    if (!v) return;
    tally->servers.insert(r.Addr);
    if (v->security != Security::kBogus) return;
    tally->bogus.insert(r.Addr);
    if (!tally->reason) tally->reason = v->reason;
  };
  for (std::size_t i = 0; i < step.responses.size(); ++i) {
    add(step.responses[i], verdict.responses[i]);
  }
  if (!verdict.keys_query) return;
  const auto& keys = step.side[*verdict.keys_query].responses;
  for (std::size_t j = 0; j < keys.size() && j < verdict.keys.size(); ++j) {
    if (keys[j].ErrorFree() &&
        dns::ResponseCode(*keys[j].Msg) == dns::kRcodeNoError) {
      add(keys[j], verdict.keys[j]);
    }
  }
}

RunVerdict DnssecJudge::Verdict() const {
  RunVerdict fastest = Fastest();
  fastest.fastest = fastest.security;
  fastest.fastest_zone = fastest.zone;
  std::vector<BogusZone> bogus;
  for (const Tally& t : tallies_) {
    if (t.bogus.empty()) continue;
    bogus.push_back(
        BogusZone{t.zone, t.bogus.size(), t.servers.size(), t.reason});
  }
  if (bogus.empty()) return fastest;
  RunVerdict run =
      RunOf(Security::kBogus, bogus.front().zone, bogus.front().reason);
  run.bogus_servers = bogus.front().bogus_servers;
  run.servers = bogus.front().servers;
  run.bogus = std::move(bogus);
  run.fastest = fastest.security;
  run.fastest_zone = fastest.zone;
  return run;
}

RunVerdict DnssecJudge::Fastest() const {
  if (bogus_) return *bogus_;
  if (saw_insecure_) {
    RunVerdict run = RunOf(Security::kInsecure, insecure_from_, {});
    run.proof = insecure_proof_;
    return run;
  }
  if (last_.security == Security::kSecure && !unchecked_link_.empty()) {
    return RunOf(Security::kIndeterminate, unchecked_link_, {});
  }
  return RunOf(last_.security, {}, last_.reason);
}

}  // namespace zorvik::dnssec
