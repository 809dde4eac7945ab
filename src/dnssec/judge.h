// The DNSSEC judge of a trace (-dnssec): it asks every server of each zone
// at or below the trust anchor for the zone's DNSKEY RRset, and judges per
// server whether the chain of trust holds down to what the reply says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/judge.h"
#include "dnssec/anchor.h"
#include "dnssec/reply_verdict.h"
#include "dnssec/rrsets.h"
#include "dnssec/step_verdict.h"
#include "dnssec/verifier.h"

namespace zorvik::dnssec {

// A zone's keys are those of every server's DNSKEY set that the chain
// vouched for, at most kZoneKeys distinct keys (the first servers' first);
// signatures by keys beyond them are signatures by unknown keys. The
// Verifier bounds the rest of the work.
class DnssecJudge : public client::StepJudge {
 public:
  static constexpr std::size_t kZoneKeys = 64;

  // `now`: the time signatures are judged at, seconds since 1970.
  DnssecJudge(TrustAnchors anchors, int64_t now);

  // The zone's DNSKEY RRset, for a zone at or below the trust anchor.
  std::vector<dns::Question> SideQuestions(const client::Step& step) override;
  // When a reply of a zone at or below a trust anchor is signed by a zone
  // between the one asked and the name (a parent that serves its child
  // too, as uk. serves co.uk.), that zone's DS and DNSKEY RRsets, asked of
  // the same servers, so that the chain runs through it.
  std::vector<dns::Question> FollowUpQuestions(
      const client::Step& step) override;
  // The verdict on `step`, complete with its DNSKEY side query, from what
  // the steps judged before it settled (the trust the referrals passed
  // down); remembers what this step settles for the steps after it. Steps
  // are to be judged in their order.
  StepVerdict Judge(const client::Step& step);

  // The verdict on the steps judged so far, from every server: bogus when
  // a server of a zone at or below a trust anchor gave a bogus reply or
  // DNSKEY set (a DNSKEY reply of another status than NOERROR is no set),
  // naming each such zone. Otherwise what the best replies said (also
  // given as the fastest verdict): bogus at the first step whose best
  // reply was bogus, else insecure from the first zone proven unsigned,
  // else the last step's verdict, unless that is secure and a CNAME on the
  // way was not checked: a chain is only as secure as its weakest link, so
  // then indeterminate at that CNAME's zone. A referral's word on a child
  // that has an anchor of its own does not count.
  RunVerdict Verdict() const;
  const Verifier& verifier() const { return verifier_; }

 private:
  // What the chain says of a zone before its keys are checked.
  struct Trust {
    Security security = Security::kIndeterminate;
    std::vector<dns::Record> ds;      // kSecure: DS records to match
    std::vector<dns::Record> dnskey;  // kSecure: anchor keys to match
    std::optional<Reason> reason;     // kInsecure: why
  };
  // The zone's keys as the DNSKEY replies of one step showed them.
  struct KeysJudged {
    ServerVerdict verdict;  // on the zone's key set
    ZoneKeys keys;
    std::string link;
  };

  Trust TrustOf(const std::string& zone) const;
  // The verdict on `zone`'s DNSKEY RRset `set` by the DS records and the
  // anchor keys of `trust`.
  static KeysOutcome VerifyTrusted(Verifier& verifier, const SignedRrset& set,
                                   const std::string& zone, const Trust& trust);
  KeysJudged JudgeKeys(const client::Step& step, const Trust& trust,
                       StepVerdict& verdict);
  // The keys of `zone` as the DNSKEY replies `replies` showed them, by
  // `trust`, with one verdict per reply in `*verdicts`.
  KeysJudged JudgeKeySet(const std::vector<client::Response>& replies,
                         const std::string& zone, const Trust& trust,
                         std::vector<std::optional<ServerVerdict>>* verdicts);
  // The keys of `inner`, a zone between the step's zone and the name that
  // the step's servers serve too, from the step's follow-up replies: its
  // DS set signed by `outer` (the step zone's keys), then its DNSKEY set
  // vouched for by that DS set. Their verdicts join `verdict`'s.
  KeysJudged JudgeInner(const client::Step& step, const std::string& inner,
                        const KeysJudged& outer, StepVerdict& verdict);
  // The keys to judge `reply` by: `outer`, or when the reply is signed by
  // a zone between the step's zone and the name, that zone's (judged once
  // per step into `*inners`).
  const KeysJudged& KeysFor(const client::Step& step, const dns::Message& reply,
                            const KeysJudged& outer,
                            std::map<std::string, KeysJudged>* inners,
                            StepVerdict& verdict);
  // What every server of one zone at or below an anchor gave.
  struct Tally {
    std::string zone;
    std::set<std::string> servers;  // addresses judged
    std::set<std::string> bogus;    // of them, those that gave a bogus one
    std::optional<Reason> reason;   // the first bogus one's
  };

  // `insecure_proof`: why the step is insecure when its zone's keys hold.
  void Remember(const client::Step& step, const StepVerdict& verdict,
                const std::optional<ChildTrust>& child,
                const std::string& insecure_proof);
  void Count(const client::Step& step, const StepVerdict& verdict);
  // The verdict of the best replies alone.
  RunVerdict Fastest() const;

  TrustAnchors anchors_;
  Verifier verifier_;
  // What referrals judged so far say of their child zones, by canonical
  // name.
  std::map<std::string, Trust> children_;
  std::vector<Tally> tallies_;       // in the order of the path
  std::optional<RunVerdict> bogus_;  // the first bogus step
  std::string insecure_from_;        // the first zone proven unsigned
  std::string unchecked_link_;       // of the first CNAME step not checked
  std::string insecure_proof_;       // what made insecure_from_ so, if a proof
  bool saw_insecure_ = false;        // a step at or below the anchor was
  ServerVerdict last_;               // the last step's
};

}  // namespace zorvik::dnssec
