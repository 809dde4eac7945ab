#include "dnssec/judge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/step.h"
#include "dns/message.h"
#include "dns/types.h"
#include "testing/denial_records.h"
#include "testing/dnssec_records.h"
#include "testing/signed_zones.h"
#include "testing/steps.h"

namespace zorvik::dnssec {
namespace {

using testing::ARecord;
using testing::AuthReply;
using testing::Broken;
using testing::kRfc8080First;
using testing::kRfc8080Second;
using testing::kSignedNow;
using testing::NsecRecord;
using testing::NsRecord;
using testing::ReplyFrom;
using testing::SignedZone;
using testing::StepOf;
using Records = std::vector<dns::Record>;

// The anchor zone example. and its signed child sub.example., each served
// by two servers.
const SignedZone kParent("example.", kRfc8080First);
const SignedZone kChild("sub.example.", kRfc8080Second);
const std::string kParentTag = std::to_string(kParent.key_tag());
const std::string kChildTag = std::to_string(kChild.key_tag());

const char kQname[] = "www.sub.example.";

TrustAnchors AnchorAt(const SignedZone& zone) {
  return TrustAnchors{{TrustAnchor{zone.zone(), {zone.Ds()}, {}}}};
}

dns::Message Referral(const Records& extra) {
  dns::Message m = AuthReply(kQname, dns::kTypeA);
  m.header.aa = false;
  m.authority = {NsRecord("sub.example.", "ns1.sub.example."),
                 NsRecord("sub.example.", "ns2.sub.example.")};
  m.authority.insert(m.authority.end(), extra.begin(), extra.end());
  return m;
}

dns::Message Answer(const Records& answer) {
  dns::Message m = AuthReply(kQname, dns::kTypeA);
  m.answer = answer;
  return m;
}

dns::Message KeysReply(const std::string& zone, const Records& keys) {
  dns::Message m = AuthReply(zone, dns::kTypeDNSKEY);
  m.answer = keys;
  return m;
}

// A step of `zone` whose two servers (a. and b.) gave `replies`, with the
// DNSKEY side query answered by `keys` in the same order when given.
client::Step MakeStep(int number, const std::string& zone,
                      const std::vector<dns::Message>& replies,
                      const std::vector<dns::Message>& keys) {
  std::vector<client::Response> responses;
  const char* names[] = {"a.ns.", "b.ns."};
  const char* addrs[] = {"192.0.2.1", "192.0.2.2"};
  for (std::size_t i = 0; i < replies.size(); ++i) {
    responses.push_back(ReplyFrom(names[i], addrs[i], replies[i]));
  }
  client::Step step =
      StepOf(number, zone, kQname, dns::kTypeA, std::move(responses));
  step.best = 0;
  if (!keys.empty()) {
    client::SideQuery side;
    side.question = {zone, dns::kTypeDNSKEY, dns::kClassIN};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      side.responses.push_back(ReplyFrom(names[i], addrs[i], keys[i]));
    }
    step.side.push_back(std::move(side));
  }
  return step;
}

std::string Text(const std::optional<ServerVerdict>& v) {
  if (!v) return "none";
  const char* names[] = {"secure", "insecure", "bogus", "indeterminate"};
  std::string out = names[static_cast<int>(v->security)];
  if (v->reason) {
    out += " " + std::to_string(static_cast<int>(v->reason->code)) + " " +
           v->reason->text;
  }
  return out;
}

std::vector<std::string> Texts(
    const std::vector<std::optional<ServerVerdict>>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(Text(v));
  return out;
}

using Strings = std::vector<std::string>;

// The step at example.: a referral to sub.example. with the signed DS.
client::Step SignedReferral() {
  const dns::Message referral = Referral(kParent.Signed({kChild.Ds()}));
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  return MakeStep(1, "example.", {referral, referral}, {keys, keys});
}

TEST(DnssecJudgeTest, SecureChainDownToTheAnswer) {
  DnssecJudge judge(AnchorAt(kParent), kSignedNow);
  client::Step referral = SignedReferral();
  const StepVerdict referral_verdict = judge.Judge(referral);
  EXPECT_EQ(referral_verdict.zone, "example.");
  EXPECT_EQ(Texts(referral_verdict.keys), (Strings{"secure", "secure"}));
  EXPECT_EQ(Texts(referral_verdict.responses), (Strings{"secure", "secure"}));
  EXPECT_EQ(Text(referral_verdict.step), "secure");
  EXPECT_EQ(referral_verdict.keys_query, 0u);
  EXPECT_EQ(referral_verdict.link,
            "DS " + kParentTag + "/15/2 matches DNSKEY " + kParentTag +
                " (ED25519); DS of sub.example. signed by key " + kParentTag);

  // The child's second server serves no DNSKEY: its key verdict is bogus,
  // the step stays secure by the first server's keys.
  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  client::Step child = MakeStep(2, "sub.example.", {answer, answer},
                                {KeysReply("sub.example.", kChild.Keys()),
                                 KeysReply("sub.example.", {})});
  const StepVerdict child_verdict = judge.Judge(child);
  ASSERT_EQ(child_verdict.keys.size(), 2u);
  EXPECT_EQ(Text(child_verdict.keys[0]), "secure");
  ASSERT_TRUE(child_verdict.keys[1]);
  EXPECT_EQ(child_verdict.keys[1]->security, Security::kBogus);
  EXPECT_EQ(child_verdict.keys[1]->reason->code, Ede::kDnskeyMissing);
  EXPECT_EQ(Texts(child_verdict.responses), (Strings{"secure", "secure"}));
  EXPECT_EQ(child_verdict.link, "DS " + kChildTag + "/15/2 matches DNSKEY " +
                                    kChildTag + " (ED25519); " + kQname +
                                    " A signed by key " + kChildTag);

  // The run counts every server: one without keys makes it bogus, though
  // the fastest servers' replies were secure.
  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kBogus);
  EXPECT_EQ(run.zone, "sub.example.");
  EXPECT_EQ(run.bogus_servers, 1u);
  EXPECT_EQ(run.servers, 2u);
  ASSERT_TRUE(run.reason);
  EXPECT_EQ(run.reason->code, Ede::kDnskeyMissing);
  EXPECT_EQ(run.fastest, Security::kSecure);
}

// The zones a run's verdict names, each as "zone n/m EDE", then the
// fastest verdict.
std::string RunText(const RunVerdict& run) {
  const char* names[] = {"secure", "insecure", "bogus", "indeterminate"};
  std::string out = names[static_cast<int>(run.security)];
  for (const BogusZone& z : run.bogus) {
    out += " " + z.zone + " " + std::to_string(z.bogus_servers) + "/" +
           std::to_string(z.servers);
    if (z.reason) out += " " + std::to_string(static_cast<int>(z.reason->code));
  }
  out += "; fastest ";
  out += names[static_cast<int>(run.fastest)];
  if (!run.fastest_zone.empty()) out += " " + run.fastest_zone;
  return out;
}

TEST(DnssecJudgeTest, RunVerdictFromEveryServer) {
  const Records ds = kParent.Signed({kChild.Ds()});
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  const dns::Message child_keys = KeysReply("sub.example.", kChild.Keys());
  const dns::Message good =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message broken = Answer(Broken(good.answer));
  dns::Message refused = KeysReply("sub.example.", {});
  refused.header.rcode = 5;  // REFUSED
  struct Case {
    const char* name;
    std::vector<dns::Message> referrals;    // example.'s two servers
    std::vector<dns::Message> answers;      // sub.example.'s
    std::vector<dns::Message> answer_keys;  // sub.example.'s DNSKEY replies
    std::string want;
  };
  const std::vector<Case> cases = {
      {"every server secure",
       {Referral(ds), Referral(ds)},
       {good, good},
       {child_keys, child_keys},
       "secure; fastest secure"},
      {"the slower server's answer is bogus",
       {Referral(ds), Referral(ds)},
       {good, broken},
       {child_keys, child_keys},
       "bogus sub.example. 1/2 6; fastest secure"},
      {"the fastest server's answer is bogus",
       {Referral(ds), Referral(ds)},
       {broken, good},
       {child_keys, child_keys},
       "bogus sub.example. 1/2 6; fastest bogus sub.example."},
      {"a server without keys",
       {Referral(ds), Referral(ds)},
       {good, good},
       {child_keys, KeysReply("sub.example.", {})},
       "bogus sub.example. 1/2 9; fastest secure"},
      {"a DNSKEY reply refused is no key set",
       {Referral(ds), Referral(ds)},
       {good, good},
       {child_keys, refused},
       "secure; fastest secure"},
      {"a bogus referral and a bogus answer: both zones",
       {Referral(ds), Referral(Broken(ds))},
       {good, broken},
       {child_keys, child_keys},
       "bogus example. 1/2 6 sub.example. 1/2 6; fastest secure"},
  };
  for (const Case& c : cases) {
    DnssecJudge judge(AnchorAt(kParent), kSignedNow);
    judge.Judge(MakeStep(1, "example.", c.referrals, {keys, keys}));
    judge.Judge(MakeStep(2, "sub.example.", c.answers, c.answer_keys));
    EXPECT_EQ(RunText(judge.Verdict()), c.want) << c.name;
  }
}

TEST(DnssecJudgeTest, ChildWithoutKeysFromAnyServer) {
  DnssecJudge judge(AnchorAt(kParent), kSignedNow);
  client::Step referral = SignedReferral();
  const StepVerdict referral_verdict = judge.Judge(referral);
  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message no_keys = KeysReply("sub.example.", {});
  client::Step child =
      MakeStep(2, "sub.example.", {answer, answer}, {no_keys, no_keys});
  const StepVerdict child_verdict = judge.Judge(child);
  EXPECT_EQ(child_verdict.step.security, Security::kBogus);
  EXPECT_EQ(child_verdict.step.reason->code, Ede::kDnskeyMissing);
  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kBogus);
  EXPECT_EQ(run.zone, "sub.example.");
  EXPECT_EQ(run.bogus_servers, 2u);
  EXPECT_EQ(run.servers, 2u);
}

TEST(DnssecJudgeTest, InsecureFromTheFirstUnsignedZone) {
  DnssecJudge judge(AnchorAt(kParent), kSignedNow);
  const dns::Message referral = Referral(kParent.Signed(
      {NsecRecord("sub.example.", "www.example.", "NS RRSIG NSEC")}));
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  client::Step step1 =
      MakeStep(1, "example.", {referral, referral}, {keys, keys});
  const StepVerdict step1_verdict = judge.Judge(step1);
  EXPECT_EQ(step1_verdict.step.security, Security::kInsecure);

  // sub.example. is unsigned: its answer carries no RRSIG and its servers
  // no keys; nothing of it is judged bogus.
  const dns::Message answer = Answer({ARecord(kQname, "192.0.2.80")});
  const dns::Message no_keys = KeysReply("sub.example.", {});
  client::Step step2 =
      MakeStep(2, "sub.example.", {answer, answer}, {no_keys, no_keys});
  const StepVerdict step2_verdict = judge.Judge(step2);
  EXPECT_EQ(Texts(step2_verdict.responses), (Strings{"insecure", "insecure"}));
  EXPECT_EQ(step2_verdict.step.security, Security::kInsecure);
  EXPECT_EQ(step2_verdict.link, "sub.example. is unsigned");

  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kInsecure);
  EXPECT_EQ(run.zone, "sub.example.");
}

TEST(DnssecJudgeTest, BogusAtTheZoneWithItsServerCount) {
  DnssecJudge judge(AnchorAt(kParent), kSignedNow);
  const Records ds = kParent.Signed({kChild.Ds()});
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  // The best server's DS signature is broken, the other's is fine.
  client::Step step = MakeStep(
      1, "example.", {Referral(Broken(ds)), Referral(ds)}, {keys, keys});
  const StepVerdict step_verdict = judge.Judge(step);
  EXPECT_EQ(step_verdict.step.security, Security::kBogus);
  ASSERT_TRUE(step_verdict.responses[1]);
  EXPECT_EQ(step_verdict.responses[1]->security, Security::kSecure);

  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kBogus);
  EXPECT_EQ(run.zone, "example.");
  EXPECT_EQ(run.bogus_servers, 1u);
  EXPECT_EQ(run.servers, 2u);
  ASSERT_TRUE(run.reason);
  EXPECT_EQ(run.reason->code, Ede::kDnssecBogus);

  // The child the bogus referral led to has no chain to judge it by; the
  // run stays bogus at the first bogus zone.
  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message child_keys = KeysReply("sub.example.", kChild.Keys());
  client::Step child =
      MakeStep(2, "sub.example.", {answer, answer}, {child_keys, child_keys});
  const StepVerdict child_verdict = judge.Judge(child);
  EXPECT_EQ(child_verdict.step.security, Security::kIndeterminate);
  EXPECT_EQ(child_verdict.link,
            "not checked: no chain of trust reaches sub.example.");
  EXPECT_EQ(judge.Verdict().zone, "example.");
}

// A step of `zone` as it starts, before anything is asked.
client::Step Starting(const std::string& zone) {
  client::Step step;
  step.zone = zone;
  return step;
}

TEST(DnssecJudgeTest, ZonesAboveTheAnchorAreNotChecked) {
  DnssecJudge judge(AnchorAt(kChild), kSignedNow);
  EXPECT_TRUE(judge.SideQuestions(Starting(".")).empty());
  EXPECT_TRUE(judge.SideQuestions(Starting("example.")).empty());
  const std::vector<dns::Question> at =
      judge.SideQuestions(Starting("sub.example."));
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].name, "sub.example.");
  EXPECT_EQ(at[0].type, dns::kTypeDNSKEY);
  const std::vector<dns::Question> below =
      judge.SideQuestions(Starting("deep.sub.example."));
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].name, "deep.sub.example.");

  // The parent is asked no DNSKEY; its unsigned referral makes nothing
  // insecure.
  const dns::Message referral = Referral({});
  client::Step step1 = MakeStep(1, "example.", {referral, referral}, {});
  const StepVerdict step1_verdict = judge.Judge(step1);
  EXPECT_EQ(Texts(step1_verdict.responses),
            (Strings{"indeterminate", "indeterminate"}));
  EXPECT_FALSE(step1_verdict.keys_query);
  EXPECT_EQ(step1_verdict.link,
            "not checked: example. is above the trust anchor sub.example.");

  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message keys = KeysReply("sub.example.", kChild.Keys());
  client::Step step2 =
      MakeStep(2, "sub.example.", {answer, answer}, {keys, keys});
  const StepVerdict step2_verdict = judge.Judge(step2);
  EXPECT_EQ(Text(step2_verdict.step), "secure");
  EXPECT_EQ(judge.Verdict().security, Security::kSecure);

  // A zone beside the anchor, as a CNAME may lead to, is outside it.
  EXPECT_TRUE(judge.SideQuestions(Starting("other.example.")).empty());
  const dns::Message elsewhere = Answer({ARecord(kQname, "192.0.2.80")});
  client::Step step3 =
      MakeStep(3, "other.example.", {elsewhere, elsewhere}, {});
  const StepVerdict step3_verdict = judge.Judge(step3);
  EXPECT_EQ(Text(step3_verdict.step), "indeterminate");
  EXPECT_EQ(step3_verdict.link,
            "not checked: other.example. is outside the trust anchor "
            "sub.example.");
  EXPECT_EQ(judge.Verdict().security, Security::kIndeterminate);
}

TEST(DnssecJudgeTest, AnchorKeysInsteadOfDs) {
  DnssecJudge judge(
      TrustAnchors{{TrustAnchor{"example.", {}, {kParent.dnskey()}}}},
      kSignedNow);
  client::Step step = SignedReferral();
  const StepVerdict step_verdict = judge.Judge(step);
  EXPECT_EQ(Text(step_verdict.step), "secure");
  EXPECT_EQ(step_verdict.link,
            "trust anchor DNSKEY " + kParentTag +
                " (ED25519); DS of sub.example. signed by key " + kParentTag);
}

// A reply that proves its answer insecure in a zone whose keys hold: the
// run is insecure at that zone, for the reason its proof gives, not "from
// it down" as for an unsigned zone.
TEST(DnssecJudgeTest, InsecureByAProofInASignedZone) {
  DnssecJudge judge(AnchorAt(kParent), kSignedNow);
  dns::Message denial = AuthReply(kQname, dns::kTypeA, 3);
  denial.authority = kParent.Signed({testing::SoaRecord("example.", 1)});
  const Records nsec3 = kParent.Signed({testing::Nsec3Record(
      "2t7b4g4vsa5smi47k61mv5bv1a22bojr.example.",
      "1 0 500 - 2vptu5timamqttgl4luu9kg21e0aor3s A RRSIG")});
  denial.authority.insert(denial.authority.end(), nsec3.begin(), nsec3.end());
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  const StepVerdict verdict =
      judge.Judge(MakeStep(1, "example.", {denial, denial}, {keys, keys}));
  EXPECT_EQ(Text(verdict.step), "insecure 27 NSEC3 iterations 500 over 150");
  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kInsecure);
  EXPECT_EQ(run.zone, "example.");
  EXPECT_EQ(run.proof, "NSEC3 iterations 500 over 150");

  // An unsigned zone has no such proof.
  DnssecJudge unsigned_zone(AnchorAt(kParent), kSignedNow);
  const dns::Message referral = Referral(kParent.Signed(
      {NsecRecord("sub.example.", "www.example.", "NS RRSIG NSEC")}));
  unsigned_zone.Judge(
      MakeStep(1, "example.", {referral, referral}, {keys, keys}));
  EXPECT_EQ(unsigned_zone.Verdict().zone, "sub.example.");
  EXPECT_EQ(unsigned_zone.Verdict().proof, "");
}

// A DNSKEY reply that gives no keys says why on its line: an error status,
// or no AA and no records, rather than only the empty set.
TEST(DnssecJudgeTest, KeysRepliesThatGiveNoKeysSayWhy) {
  const dns::Message refused = AuthReply("example.", dns::kTypeDNSKEY, 5);
  dns::Message not_authoritative = KeysReply("example.", {});
  not_authoritative.header.aa = false;
  dns::Message servfail_with_keys = AuthReply("example.", dns::kTypeDNSKEY, 2);
  servfail_with_keys.answer = kParent.Keys();
  dns::Message signed_without_aa = KeysReply("example.", kParent.Keys());
  signed_without_aa.header.aa = false;
  const dns::Message referral = Referral(kParent.Signed({kChild.Ds()}));
  struct Case {
    dns::Message keys;
    std::string want;
  };
  const std::vector<Case> cases = {
      {refused, "bogus 9 DNSKEY reply with status REFUSED"},
      {servfail_with_keys, "bogus 9 DNSKEY reply with status SERVFAIL"},
      {not_authoritative,
       "bogus 9 DNSKEY reply without AA and without DNSKEY records"},
      {KeysReply("example.", {}), "bogus 9 no DNSKEY records"},
      // Signed keys are signed keys, whoever serves them.
      {signed_without_aa, "secure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    DnssecJudge judge(AnchorAt(kParent), kSignedNow);
    const client::Step step =
        MakeStep(1, "example.", {referral, referral}, {c.keys, c.keys});
    const StepVerdict verdict = judge.Judge(step);
    EXPECT_EQ(Texts(verdict.keys), (Strings{c.want, c.want}));
    EXPECT_EQ(Text(verdict.step), c.want);
  }
}

// An anchor of an algorithm zorvik does not validate (DSA, 3) beside one
// it does: the zone's keys are trusted through the supported one, in every
// mix of DS and DNSKEY anchors; only without any supported one is the
// zone insecure.
TEST(DnssecJudgeTest, UnsupportedAnchorBesideASupportedOne) {
  const dns::Record dsa_key = testing::DnskeyRecord(
      "example.", 257, 3, "AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/");
  const dns::Record dsa_ds =
      testing::DsRecord("example.", 2854, 3, 2, "00112233445566778899aabb");
  const dns::Record ds = kParent.Ds();
  const dns::Record key = kParent.dnskey();
  const std::string by_ds =
      "DS " + kParentTag + "/15/2 matches DNSKEY " + kParentTag + " (ED25519)";
  const std::string by_key = "trust anchor DNSKEY " + kParentTag + " (ED25519)";
  struct Case {
    const char* what;
    Records ds;
    Records dnskey;
    std::string verdict;
    std::string link;
  };
  const std::vector<Case> cases = {
      {"DS beside a DSA DS", {dsa_ds, ds}, {}, "secure", by_ds},
      {"DNSKEY beside a DSA DNSKEY", {}, {dsa_key, key}, "secure", by_key},
      {"DS beside a DSA DNSKEY", {ds}, {dsa_key}, "secure", by_ds},
      {"DNSKEY beside a DSA DS", {dsa_ds}, {key}, "secure", by_key},
      {"DSA DS alone",
       {dsa_ds},
       {},
       "insecure 1 unsupported algorithm DSA",
       "keys of example."},
      {"DSA DS and DSA DNSKEY",
       {dsa_ds},
       {dsa_key},
       "insecure 1 unsupported algorithm DSA",
       "keys of example."},
      {"a DS that matches no key beside a DSA DNSKEY",
       {testing::DsRecord("example.", kParent.key_tag(), 15, 2,
                          "00112233445566778899aabbccddeeff")},
       {dsa_key},
       "bogus 6 no DNSKEY matches DS " + kParentTag + "/15/2",
       "keys of example."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DnssecJudge judge(TrustAnchors{{TrustAnchor{"example.", c.ds, c.dnskey}}},
                      kSignedNow);
    client::Step step = SignedReferral();
    const StepVerdict v_step = judge.Judge(step);
    EXPECT_EQ(Texts(v_step.keys), (Strings{c.verdict, c.verdict}));
    if (c.verdict == "secure") {
      EXPECT_EQ(v_step.link,
                c.link + "; DS of sub.example. signed by key " + kParentTag);
    } else {
      EXPECT_EQ(v_step.link, c.link);
    }
  }
}

// A file of several anchors: each zone is judged from the closest one at
// or above it. Here example.'s referral proves that sub.example. has no DS,
// which would make it unsigned, but sub.example. has an anchor of its own.
TEST(DnssecJudgeTest, EachZoneFromItsClosestAnchor) {
  TrustAnchors anchors{{TrustAnchor{"example.", {kParent.Ds()}, {}},
                        TrustAnchor{"sub.example.", {}, {kChild.dnskey()}}}};
  DnssecJudge judge(anchors, kSignedNow);
  const dns::Message referral = Referral(kParent.Signed(
      {NsecRecord("sub.example.", "www.example.", "NS RRSIG NSEC")}));
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  client::Step step1 =
      MakeStep(1, "example.", {referral, referral}, {keys, keys});
  const StepVerdict v_step1 = judge.Judge(step1);
  EXPECT_EQ(Text(v_step1.step), "insecure");

  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message child_keys = KeysReply("sub.example.", kChild.Keys());
  client::Step step2 =
      MakeStep(2, "sub.example.", {answer, answer}, {child_keys, child_keys});
  const StepVerdict v_step2 = judge.Judge(step2);
  EXPECT_EQ(Texts(v_step2.keys), (Strings{"secure", "secure"}));
  EXPECT_EQ(v_step2.link, "trust anchor DNSKEY " + kChildTag + " (ED25519); " +
                              kQname + " A signed by key " + kChildTag);
  const RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kSecure);
  EXPECT_EQ(run.zone, "");

  // Without the child's anchor the same steps make the run insecure.
  DnssecJudge alone(AnchorAt(kParent), kSignedNow);
  client::Step again1 =
      MakeStep(1, "example.", {referral, referral}, {keys, keys});
  client::Step again2 =
      MakeStep(2, "sub.example.", {answer, answer}, {child_keys, child_keys});
  alone.Judge(again1);
  const StepVerdict v_again2 = alone.Judge(again2);
  EXPECT_EQ(Text(v_again2.step), "insecure");
  EXPECT_EQ(alone.Verdict().security, Security::kInsecure);
}

// An answer reached through a CNAME is secure only when the CNAME is too:
// a CNAME in a zone no chain reaches makes a secure answer after it
// indeterminate.
TEST(DnssecJudgeTest, ChainOfCnamesIsAsSecureAsItsWeakestLink) {
  const dns::Message answer =
      Answer(kChild.Signed({ARecord(kQname, "192.0.2.80")}));
  const dns::Message child_keys = KeysReply("sub.example.", kChild.Keys());
  auto cname_step = [](const std::string& zone, const Records& cname) {
    dns::Message m = AuthReply("www.other.", dns::kTypeA);
    m.answer = cname;
    client::Step step = MakeStep(1, zone, {m, m}, {});
    step.type = client::ResponseTypeCNAME;
    return step;
  };
  const Records cname = {testing::CnameRecord("www.other.", kQname)};

  DnssecJudge judge(AnchorAt(kChild), kSignedNow);
  client::Step link = cname_step("other.", cname);
  const StepVerdict v_link = judge.Judge(link);
  EXPECT_EQ(Text(v_link.step), "indeterminate");
  client::Step last =
      MakeStep(2, "sub.example.", {answer, answer}, {child_keys, child_keys});
  const StepVerdict v_last = judge.Judge(last);
  EXPECT_EQ(Text(v_last.step), "secure");
  RunVerdict run = judge.Verdict();
  EXPECT_EQ(run.security, Security::kIndeterminate);
  EXPECT_EQ(run.zone, "other.");

  // A CNAME in the unsigned zone sub.example., proven so by example.'s
  // referral, before a secure answer in example.: insecure.
  DnssecJudge unsigned_link(AnchorAt(kParent), kSignedNow);
  const dns::Message no_ds = Referral(kParent.Signed(
      {NsecRecord("sub.example.", "www.example.", "NS RRSIG NSEC")}));
  const dns::Message parent_keys = KeysReply("example.", kParent.Keys());
  unsigned_link.Judge(
      MakeStep(1, "example.", {no_ds, no_ds}, {parent_keys, parent_keys}));
  dns::Message unsigned_cname = AuthReply(kQname, dns::kTypeA);
  unsigned_cname.answer = {testing::CnameRecord(kQname, "www.example.")};
  client::Step link3 =
      MakeStep(2, "sub.example.", {unsigned_cname, unsigned_cname},
               {KeysReply("sub.example.", {})});
  link3.type = client::ResponseTypeCNAME;
  EXPECT_EQ(Text(unsigned_link.Judge(link3).step), "insecure");
  dns::Message www = AuthReply("www.example.", dns::kTypeA);
  www.answer = kParent.Signed({ARecord("www.example.", "192.0.2.81")});
  client::Step last3 =
      MakeStep(3, "example.", {www, www}, {parent_keys, parent_keys});
  last3.query.question.front().name = "www.example.";
  EXPECT_EQ(Text(unsigned_link.Judge(last3).step), "secure");
  run = unsigned_link.Verdict();
  EXPECT_EQ(run.security, Security::kInsecure);
  EXPECT_EQ(run.zone, "sub.example.");

  // The same chain with the CNAME in the signed zone example.: secure.
  DnssecJudge signed_link(
      TrustAnchors{{AnchorAt(kParent).zones[0], AnchorAt(kChild).zones[0]}},
      kSignedNow);
  dns::Message in_zone = AuthReply("alias.example.", dns::kTypeA);
  in_zone.answer =
      kParent.Signed({testing::CnameRecord("alias.example.", kQname)});
  const dns::Message keys = KeysReply("example.", kParent.Keys());
  client::Step link2 =
      MakeStep(1, "example.", {in_zone, in_zone}, {keys, keys});
  link2.type = client::ResponseTypeCNAME;
  const StepVerdict v_link2 = signed_link.Judge(link2);
  EXPECT_EQ(Text(v_link2.step), "secure");
  client::Step last2 =
      MakeStep(2, "sub.example.", {answer, answer}, {child_keys, child_keys});
  const StepVerdict v_last2 = signed_link.Judge(last2);
  run = signed_link.Verdict();
  EXPECT_EQ(run.security, Security::kSecure);
  EXPECT_EQ(run.zone, "");
}

}  // namespace
}  // namespace zorvik::dnssec

namespace zorvik::dnssec {
namespace {

// example. (the anchor) serves sub.example. too: asked for a name under
// www.sub.example., its servers refer straight there, with the DS that
// sub.example. signs. The chain runs through sub.example.'s DS (signed by
// example.) and DNSKEY set, asked of the same servers.
const SignedZone kInnerChild("www.sub.example.", kRfc8080First);

client::Step ReferralThroughTheMiddle(const Records& inner_ds,
                                      const Records& inner_keys) {
  dns::Message referral = AuthReply(kQname, dns::kTypeA);
  referral.header.aa = false;
  referral.authority = {NsRecord("www.sub.example.", "ns1.www.sub.example.")};
  const Records ds = kChild.Signed({kInnerChild.Ds()});
  referral.authority.insert(referral.authority.end(), ds.begin(), ds.end());
  client::Step step = MakeStep(1, "example.", {referral, referral},
                               {KeysReply("example.", kParent.Keys()),
                                KeysReply("example.", kParent.Keys())});
  dns::Message ds_reply = AuthReply("sub.example.", dns::kTypeDS);
  ds_reply.answer = inner_ds;
  client::SideQuery ds_query;
  ds_query.question = {"sub.example.", dns::kTypeDS, dns::kClassIN};
  client::SideQuery keys_query;
  keys_query.question = {"sub.example.", dns::kTypeDNSKEY, dns::kClassIN};
  for (const char* addr : {"192.0.2.1", "192.0.2.2"}) {
    ds_query.responses.push_back(ReplyFrom("a.ns.", addr, ds_reply));
    keys_query.responses.push_back(
        ReplyFrom("a.ns.", addr, KeysReply("sub.example.", inner_keys)));
  }
  step.side.push_back(std::move(ds_query));
  step.side.push_back(std::move(keys_query));
  return step;
}

TEST(DnssecJudgeTest, AParentThatServesItsChildToo) {
  {
    // The follow-up questions: the middle zone's DS and DNSKEY.
    DnssecJudge judge(AnchorAt(kParent), kSignedNow);
    client::Step step = ReferralThroughTheMiddle({}, {});
    step.side.resize(1);
    const std::vector<dns::Question> asked = judge.FollowUpQuestions(step);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0],
              (dns::Question{"sub.example.", dns::kTypeDS, dns::kClassIN}));
    EXPECT_EQ(asked[1],
              (dns::Question{"sub.example.", dns::kTypeDNSKEY, dns::kClassIN}));
  }
  const Records good_ds = kParent.Signed({kChild.Ds()});
  struct Case {
    const char* name;
    Records inner_ds;
    Records inner_keys;
    std::string want;     // the step's verdict
    std::string ds_line;  // the first DS reply's verdict
  };
  const std::vector<Case> cases = {
      {"the chain holds", good_ds, kChild.Keys(), "secure", "secure"},
      {"the middle zone's DS does not verify", Broken(good_ds), kChild.Keys(),
       "bogus 6 no DS of sub.example. from the servers of example. verifies",
       "bogus 6 signature by key " + kParentTag + " does not verify"},
      {"the middle zone's keys are not signed", good_ds,
       Records{kChild.dnskey()},
       "bogus 10 no RRSIG by key " + kChildTag + " covering DNSKEY", "secure"},
  };
  for (const Case& c : cases) {
    DnssecJudge judge(AnchorAt(kParent), kSignedNow);
    const client::Step step =
        ReferralThroughTheMiddle(c.inner_ds, c.inner_keys);
    const StepVerdict verdict = judge.Judge(step);
    EXPECT_EQ(Text(verdict.step), c.want) << c.name;
    EXPECT_EQ(Text(verdict.Of(1, 0)), c.ds_line) << c.name;
    if (c.want != "secure") continue;
    EXPECT_EQ(Text(verdict.Of(2, 1)), "secure") << c.name;
    EXPECT_EQ(verdict.link,
              "DS " + kParentTag + "/15/2 matches DNSKEY " + kParentTag +
                  " (ED25519); sub.example. on the same servers: DS of "
                  "sub.example. signed by key " +
                  kParentTag + "; DS " + kChildTag + "/15/2 matches DNSKEY " +
                  kChildTag +
                  " (ED25519); DS of www.sub.example. signed by key " +
                  kChildTag)
        << c.name;
    EXPECT_EQ(judge.Verdict().security, Security::kSecure) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
