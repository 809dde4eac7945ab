#include "dnssec/reply_verdict.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "client/classify.h"
#include "dns/name.h"
#include "dns/types.h"
#include "dnssec/canonical.h"
#include "dnssec/denial.h"
#include "dnssec/dname.h"
#include "dnssec/name_order.h"
#include "dnssec/records.h"
#include "dnssec/rrsets.h"

namespace zorvik::dnssec {
namespace {

ServerVerdict Secure() { return ServerVerdict{Security::kSecure, {}}; }

ServerVerdict FromOutcome(const Outcome& outcome) {
  return ServerVerdict{outcome.security, outcome.reason};
}

// " signed by key N" for a secure RRset; nothing otherwise, since the
// verdict's reason says what failed.
std::string KeyText(const Outcome& outcome) {
  if (outcome.security != Security::kSecure || !outcome.key_tag) return "";
  return " signed by key " + std::to_string(*outcome.key_tag);
}

// The verified NSEC and NSEC3 records of the authority section, or the
// verdict of the first such RRset that does not verify.
struct DenialRecords {
  std::vector<dns::Record> records;
  std::optional<ServerVerdict> failed;
};

DenialRecords VerifiedDenial(const dns::Message& reply, const ZoneKeys& keys,
                             Verifier& verifier) {
  DenialRecords found;
  for (const SignedRrset& set : SignedRrsets(reply.authority)) {
    if (set.type != dns::kTypeNSEC && set.type != dns::kTypeNSEC3) continue;
    const Outcome outcome =
        verifier.VerifyRrset(set.records, set.signatures, keys.zone, keys.keys);
    if (outcome.security != Security::kSecure) {
      if (!found.failed) found.failed = FromOutcome(outcome);
      continue;
    }
    found.records.insert(found.records.end(), set.records.begin(),
                         set.records.end());
  }
  return found;
}

ReplyJudgement FromDenial(const Denial& denial) {
  return ReplyJudgement{
      ServerVerdict{denial.security, denial.reason}, denial.proof, {}};
}

ReplyJudgement JudgeReferral(const dns::Message& reply,
                             const std::string& child, const ZoneKeys& keys,
                             Verifier& verifier) {
  const SignedRrset ds = FindRrset(reply.authority, child, dns::kTypeDS);
  ChildTrust trust{child, Security::kBogus, {}, {}};
  if (!ds.records.empty()) {
    const Outcome outcome =
        verifier.VerifyRrset(ds.records, ds.signatures, keys.zone, keys.keys);
    trust.security = outcome.security == Security::kSecure
                         ? Security::kSecure
                         : Security::kIndeterminate;
    if (outcome.security == Security::kSecure) trust.ds = ds.records;
    return ReplyJudgement{FromOutcome(outcome),
                          "DS of " + child + KeyText(outcome),
                          std::move(trust)};
  }
  const DenialRecords denial = VerifiedDenial(reply, keys, verifier);
  if (denial.failed) {
    trust.security = Security::kIndeterminate;
    return ReplyJudgement{*denial.failed, "no DS for " + child,
                          std::move(trust)};
  }
  ReplyJudgement judged =
      FromDenial(ProveNoDs(child, keys.zone, denial.records));
  // A proven absence of DS makes the child insecure; a failed proof leaves
  // nothing to judge it by.
  trust.security = judged.verdict.security == Security::kBogus
                       ? Security::kIndeterminate
                       : Security::kInsecure;
  trust.reason = judged.verdict.reason;
  judged.proof = "no DS for " + child + ": " + judged.proof;
  judged.child = std::move(trust);
  return judged;
}

// The name the answer section ends on: `name`, moved along its CNAMEs.
std::string FinalName(const dns::Message& reply, std::string name) {
  for (std::size_t hops = 0; hops <= reply.answer.size(); ++hops) {
    bool moved = false;
    for (const dns::Record& rr : reply.answer) {
      if (rr.type != dns::kTypeCNAME || !dns::NameEqual(rr.name, name)) {
        continue;
      }
      if (std::optional<std::string> target = dns::TargetName(rr)) {
        name = std::move(*target);
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  return name;
}

// The labels field of a signature of `set` that verifies on its own,
// preferring one that covers the owner itself; nullopt when none verifies.
// A field smaller than the owner's label count means the set was expanded
// from a wildcard (RFC 4035 section 5.3.4). Each signature is tried alone:
// what the set's verdict verified says nothing of the others, and a forged
// one may claim either form.
std::optional<uint8_t> VerifiedLabels(const SignedRrset& set,
                                      const ZoneKeys& keys,
                                      Verifier& verifier) {
  const int owner_labels = RrsigLabelCount(set.owner).value_or(0);
  std::optional<uint8_t> expanded;
  for (const dns::Record& sig : set.signatures) {
    const std::optional<Rrsig> rrsig = ParseRrsig(sig);
    if (!rrsig || (expanded && rrsig->labels < owner_labels)) continue;
    const Outcome outcome = verifier.VerifyRrset(
        set.records, std::span(&sig, 1), keys.zone, keys.keys);
    if (outcome.security != Security::kSecure) continue;
    if (rrsig->labels >= owner_labels) return rrsig->labels;
    expanded = rrsig->labels;
  }
  return expanded;
}

// An unsigned CNAME RRset `cname` under a DNAME of the answer `sets` is
// judged by that DNAME, which it must be the synthesis of (RFC 6672 section
// 5.3.1); nullopt for any other RRset.
std::optional<ReplyJudgement> JudgeSynthesized(
    const std::vector<SignedRrset>& sets, const SignedRrset& cname,
    const ZoneKeys& keys, Verifier& verifier) {
  if (cname.type != dns::kTypeCNAME || !cname.signatures.empty()) {
    return std::nullopt;
  }
  const SignedRrset* dname = DnameAbove(sets, cname);
  if (dname == nullptr) return std::nullopt;
  const std::string what = cname.owner + " CNAME";
  if (std::optional<std::string> mismatch = SynthesisMismatch(cname, *dname)) {
    return ReplyJudgement{
        ServerVerdict{Security::kBogus,
                      Reason{Ede::kDnssecBogus, std::move(*mismatch)}},
        what,
        {}};
  }
  const Outcome outcome = verifier.VerifyRrset(
      dname->records, dname->signatures, keys.zone, keys.keys);
  if (outcome.security != Security::kSecure) {
    return ReplyJudgement{FromOutcome(outcome), dname->owner + " DNAME", {}};
  }
  return ReplyJudgement{
      Secure(), what + " synthesized from the DNAME of " + dname->owner, {}};
}

ReplyJudgement JudgeAnswer(const dns::Message& reply, const ZoneKeys& keys,
                           Verifier& verifier) {
  std::string proof;
  const std::vector<SignedRrset> sets = SignedRrsets(reply.answer);
  for (const SignedRrset& set : sets) {
    if (!dns::IsAtOrBelow(set.owner, keys.zone)) continue;
    if (std::optional<ReplyJudgement> synthesized =
            JudgeSynthesized(sets, set, keys, verifier)) {
      if (synthesized->verdict.security != Security::kSecure) {
        return *synthesized;
      }
      proof += (proof.empty() ? "" : ", ") + synthesized->proof;
      continue;
    }
    const Outcome outcome =
        verifier.VerifyRrset(set.records, set.signatures, keys.zone, keys.keys);
    std::string what = set.owner + " " +
                       std::string(dns::TypeMnemonic(set.type)) +
                       KeyText(outcome);
    if (outcome.security != Security::kSecure) {
      return ReplyJudgement{FromOutcome(outcome), what, {}};
    }
    const std::optional<uint8_t> labels = VerifiedLabels(set, keys, verifier);
    if (labels && *labels < RrsigLabelCount(set.owner).value_or(0)) {
      const DenialRecords denial = VerifiedDenial(reply, keys, verifier);
      if (denial.failed) return ReplyJudgement{*denial.failed, what, {}};
      ReplyJudgement judged = FromDenial(
          ProveWildcardAnswer(set.owner, *labels, keys.zone, denial.records));
      if (judged.verdict.security != Security::kSecure) return judged;
      what += ", expanded from a wildcard: " + judged.proof;
    }
    if (!proof.empty()) proof += ", ";
    proof += what;
  }
  return ReplyJudgement{Secure(), proof, {}};
}

ReplyJudgement JudgeDenial(const dns::Message& reply,
                           const dns::Question& question, const ZoneKeys& keys,
                           Verifier& verifier) {
  const SignedRrset soa = FindRrset(reply.authority, keys.zone, dns::kTypeSOA);
  if (soa.records.empty()) {
    return ReplyJudgement{
        ServerVerdict{Security::kBogus,
                      Reason{Ede::kDnssecBogus, "no SOA in the denial"}},
        "SOA of " + keys.zone,
        {}};
  }
  const Outcome signed_soa =
      verifier.VerifyRrset(soa.records, soa.signatures, keys.zone, keys.keys);
  if (signed_soa.security != Security::kSecure) {
    return ReplyJudgement{FromOutcome(signed_soa), "SOA of " + keys.zone, {}};
  }
  const DenialRecords denial = VerifiedDenial(reply, keys, verifier);
  if (denial.failed) return ReplyJudgement{*denial.failed, "denial", {}};
  const std::string name = FinalName(reply, question.name);
  if (dns::ResponseCode(reply) == dns::kRcodeNXDomain) {
    return FromDenial(ProveNxDomain(name, keys.zone, denial.records));
  }
  return FromDenial(
      ProveNoData(name, question.type, keys.zone, denial.records));
}

// The RRsets of the answer section outside `zone`, as "owner TYPE" joined
// by ", "; empty when there are none.
std::string OutsideRrsets(const dns::Message& reply, const std::string& zone) {
  std::string out;
  for (const SignedRrset& set : SignedRrsets(reply.answer)) {
    if (dns::IsAtOrBelow(set.owner, zone)) continue;
    out += (out.empty() ? "" : ", ") + set.owner + " " +
           std::string(dns::TypeMnemonic(set.type));
  }
  return out;
}

bool AnswersTheName(const dns::Message& reply, const std::string& name,
                    uint16_t type) {
  for (const dns::Record& rr : reply.answer) {
    if (dns::NameEqual(rr.name, name) &&
        (rr.type == type || type == dns::kTypeANY)) {
      return true;
    }
  }
  return false;
}

}  // namespace

ReplyJudgement JudgeReply(const dns::Message& reply,
                          const dns::Question& question, const ZoneKeys& keys,
                          Verifier& verifier) {
  verifier.StartReply();
  const client::Classification c =
      client::Classify(reply, question.name, question.type, keys.zone);
  if (c.type == client::ResponseTypeDelegation) {
    return JudgeReferral(reply, c.zone, keys, verifier);
  }
  const std::string name = FinalName(reply, question.name);
  const bool nxdomain = dns::ResponseCode(reply) == dns::kRcodeNXDomain;
  if (c.type == client::ResponseTypeCNAME) {
    // The trace asks for the target next; that step judges it.
    return JudgeAnswer(reply, keys, verifier);
  }
  if (!nxdomain && AnswersTheName(reply, name, question.type)) {
    ReplyJudgement judged = JudgeAnswer(reply, keys, verifier);
    // The trace shows every RRset of this answer as the answer: one outside
    // the zone (a final answer that a CNAME took out of it, or a record
    // added beside the signed ones) has its data signed by another zone's
    // keys, which no chain here reaches, so the answer is not secure.
    const std::string outside = OutsideRrsets(reply, keys.zone);
    if (judged.verdict.security == Security::kSecure && !outside.empty()) {
      judged.verdict = ServerVerdict{Security::kIndeterminate, {}};
      judged.proof +=
          "; " + outside + " outside " + keys.zone + ", not checked";
    }
    return judged;
  }
  // A CNAME chain that ends on a name the zone denies has both.
  if (!reply.answer.empty()) {
    ReplyJudgement chain = JudgeAnswer(reply, keys, verifier);
    if (chain.verdict.security != Security::kSecure) return chain;
  }
  return JudgeDenial(reply, question, keys, verifier);
}

}  // namespace zorvik::dnssec
