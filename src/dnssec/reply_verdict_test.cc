#include "dnssec/reply_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dns/types.h"
#include "dnssec/verifier.h"
#include "testing/denial_records.h"
#include "testing/signed_zones.h"
#include "testing/steps.h"

namespace zorvik::dnssec {
namespace {

using testing::ARecord;
using testing::AuthReply;
using testing::Broken;
using testing::CnameRecord;
using testing::kRfc8080First;
using testing::kRfc8080Second;
using testing::kSignedNow;
using testing::NsecRecord;
using testing::NsRecord;
using testing::SignAs;
using testing::SignedZone;
using testing::SoaRecord;
using Records = std::vector<dns::Record>;

// The parent zone example. and its signed child sub.example.
const SignedZone kParent("example.", kRfc8080First);
const SignedZone kChild("sub.example.", kRfc8080Second);
const ZoneKeys kParentKeys{"example.", {kParent.dnskey()}};

const std::string kParentTag = std::to_string(kParent.key_tag());

Records Concat(std::initializer_list<Records> parts) {
  Records out;
  for (const Records& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A referral from example. to sub.example. for www.sub.example. A, with
// `extra` in its authority section after the NS records.
dns::Message Referral(const Records& extra) {
  dns::Message m = AuthReply("www.sub.example.", dns::kTypeA);
  m.header.aa = false;
  m.authority = Concat({{NsRecord("sub.example.", "ns1.sub.example."),
                         NsRecord("sub.example.", "ns2.sub.example.")},
                        extra});
  return m;
}

dns::Message Answer(const std::string& name, uint16_t type, uint8_t rcode,
                    const Records& answer, const Records& authority) {
  dns::Message m = AuthReply(name, type, rcode);
  m.answer = answer;
  m.authority = authority;
  return m;
}

// The zone's signed SOA.
const Records kSoa = kParent.Signed({SoaRecord("example.", 1)});
// The NSEC chain of example.: example. → alias. → m. → www. → example.,
// with a wildcard absent; each NSEC signed.
const Records kNsecApex = kParent.Signed(
    {NsecRecord("example.", "alias.example.", "NS SOA RRSIG NSEC DNSKEY")});
const Records kNsecM =
    kParent.Signed({NsecRecord("m.example.", "www.example.", "A RRSIG NSEC")});
const Records kNsecWww =
    kParent.Signed({NsecRecord("www.example.", "example.", "A RRSIG NSEC")});

struct Case {
  const char* name;
  dns::Message reply;
  dns::Question question;
  Security security;
  std::optional<Ede> ede;
  std::string proof;
  // For a referral: the child's trust.
  std::optional<Security> child = std::nullopt;
  bool child_has_ds = false;
  // The reason's text, where the case is about it.
  std::optional<std::string> reason = std::nullopt;
};

dns::Question Q(const std::string& name, uint16_t type) {
  return dns::Question{name, type, dns::kClassIN};
}

std::string Describe(const ReplyJudgement& j) {
  std::string out = std::to_string(static_cast<int>(j.verdict.security));
  if (j.verdict.reason) {
    out += " EDE " + std::to_string(static_cast<int>(j.verdict.reason->code)) +
           " " + j.verdict.reason->text;
  }
  return out + " | " + j.proof;
}

TEST(ReplyVerdictTest, Table) {
  const dns::Question www_sub = Q("www.sub.example.", dns::kTypeA);
  const dns::Question www = Q("www.example.", dns::kTypeA);
  const Records ds = kParent.Signed({kChild.Ds()});
  const Records www_a = kParent.Signed({ARecord("www.example.", "192.0.2.1")});
  const Records expired =
      kParent.Signed({ARecord("www.example.", "192.0.2.1")},
                     SignAs{0, testing::kSignedInception, kSignedNow - 1});
  // x.example. A, expanded from *.example. (RRSIG labels 1), and the NSEC
  // that proves x.example. itself does not exist.
  const Records wild =
      kParent.Signed({ARecord("x.example.", "192.0.2.9")}, SignAs{1, 0, 0});
  const Records nsec_x =
      kParent.Signed({NsecRecord("m.example.", "z.example.", "A RRSIG NSEC")});
  // The same expansion behind a forged RRSIG that claims no expansion (the
  // owner's labels): the verified signature is the wildcard's, so the
  // proof is still needed.
  const Records wild_behind_forged = {
      wild[0], Broken({kParent.Sign({wild[0]})})[0], wild[1]};
  // The NSEC that covers sub.example. (no DS there): an NS-only owner.
  const Records nsec_sub = kParent.Signed(
      {NsecRecord("sub.example.", "www.example.", "NS RRSIG NSEC")});
  const Records alias =
      kParent.Signed({CnameRecord("alias.example.", "nope.example.")});

  // old.example. DNAME to new.other.: a server adds the CNAME it
  // synthesized, unsigned; and a DNAME into the zone itself, with the
  // target's signed answer in the same reply.
  auto dname = [](const std::string& target) {
    return kParent.Signed(
        {dns::MakeNameRecord("old.example.", dns::kTypeDNAME, 3600, target)});
  };
  const Records synthesized = {
      CnameRecord("www.old.example.", "www.new.other.")};
  const dns::Question www_old = Q("www.old.example.", dns::kTypeA);

  const std::vector<Case> cases = {
      {"signed DNAME with its synthesized CNAME",
       Answer("www.old.example.", dns::kTypeA, 0,
              Concat({dname("new.other."), synthesized}), {}),
       www_old, Security::kSecure, std::nullopt,
       "old.example. DNAME signed by key " + kParentTag +
           ", www.old.example. CNAME synthesized from the DNAME of "
           "old.example."},
      {"DNAME into the zone, the target answered too",
       Answer("www.old.example.", dns::kTypeA, 0,
              Concat({dname("example."),
                      {CnameRecord("www.old.example.", "www.example.")},
                      www_a}),
              {}),
       www_old, Security::kSecure, std::nullopt,
       "old.example. DNAME signed by key " + kParentTag +
           ", www.old.example. CNAME synthesized from the DNAME of "
           "old.example., www.example. A signed by key " +
           kParentTag},
      {"a CNAME that is not the DNAME's synthesis",
       Answer("www.old.example.", dns::kTypeA, 0,
              Concat({dname("new.other."),
                      {CnameRecord("www.old.example.", "www.evil.other.")}}),
              {}),
       www_old, Security::kBogus, Ede::kDnssecBogus, "www.old.example. CNAME",
       std::nullopt, false,
       "CNAME of www.old.example. is not the synthesis of the DNAME of "
       "old.example.: its target www.evil.other. is not www.new.other."},
      {"a synthesized CNAME under an unsigned DNAME",
       Answer("www.old.example.", dns::kTypeA, 0,
              Concat({{dname("new.other.")[0]}, synthesized}), {}),
       www_old, Security::kBogus, Ede::kRrsigsMissing, "old.example. DNAME"},
      {"a synthesized CNAME under a DNAME whose signature is broken",
       Answer("www.old.example.", dns::kTypeA, 0,
              Concat({synthesized, Broken(dname("new.other."))}), {}),
       www_old, Security::kBogus, Ede::kDnssecBogus, "old.example. DNAME"},
      {"an unsigned CNAME with no DNAME above it",
       Answer("www.old.example.", dns::kTypeA, 0, synthesized, {}), www_old,
       Security::kBogus, Ede::kRrsigsMissing, "www.old.example. CNAME"},
      {"referral with a signed DS", Referral(ds), www_sub, Security::kSecure,
       std::nullopt, "DS of sub.example. signed by key " + kParentTag,
       Security::kSecure, true},
      {"referral whose DS signature is broken", Referral(Broken(ds)), www_sub,
       Security::kBogus, Ede::kDnssecBogus, "DS of sub.example.",
       Security::kIndeterminate},
      {"referral with an unsigned DS", Referral({kChild.Ds()}), www_sub,
       Security::kBogus, Ede::kRrsigsMissing, "DS of sub.example.",
       Security::kIndeterminate},
      {"referral without DS, proven by NSEC", Referral(nsec_sub), www_sub,
       Security::kInsecure, std::nullopt,
       "no DS for sub.example.: NSEC at sub.example. has NS and no DS",
       Security::kInsecure},
      {"referral without DS and without proof", Referral({}), www_sub,
       Security::kBogus, Ede::kNsecMissing,
       "no DS for sub.example.: ", Security::kIndeterminate},
      {"referral without DS, its NSEC forged", Referral(Broken(nsec_sub)),
       www_sub, Security::kBogus, Ede::kDnssecBogus, "no DS for sub.example.",
       Security::kIndeterminate},
      {"signed answer", Answer("www.example.", dns::kTypeA, 0, www_a, {}), www,
       Security::kSecure, std::nullopt,
       "www.example. A signed by key " + kParentTag},
      {"answer with an expired signature",
       Answer("www.example.", dns::kTypeA, 0, expired, {}), www,
       Security::kBogus, Ede::kSignatureExpired, "www.example. A"},
      {"answer without signature",
       Answer("www.example.", dns::kTypeA, 0, {www_a[0]}, {}), www,
       Security::kBogus, Ede::kRrsigsMissing, "www.example. A"},
      {"wildcard answer with its NSEC",
       Answer("x.example.", dns::kTypeA, 0, wild, nsec_x),
       Q("x.example.", dns::kTypeA), Security::kSecure, std::nullopt,
       "x.example. A signed by key " + kParentTag +
           ", expanded from a wildcard: NSEC m.example. -> z.example. "
           "covers x.example."},
      {"wildcard answer without its NSEC",
       Answer("x.example.", dns::kTypeA, 0, wild, {}),
       Q("x.example.", dns::kTypeA), Security::kBogus, Ede::kNsecMissing, ""},
      {"wildcard answer behind a forged unexpanded RRSIG",
       Answer("x.example.", dns::kTypeA, 0, wild_behind_forged, {}),
       Q("x.example.", dns::kTypeA), Security::kBogus, Ede::kNsecMissing, ""},
      // A forgery: b.example. exists with a wildcard of its own, so the NSEC
      // that covers a.b.example. shows b.example. as its closest encloser;
      // an answer expanded from *.example. (RRSIG labels 1) cannot be.
      {"wildcard answer expanded past a closer name",
       Answer("a.b.example.", dns::kTypeA, 0,
              kParent.Signed({ARecord("a.b.example.", "192.0.2.66")},
                             SignAs{1, 0, 0}),
              kParent.Signed(
                  {NsecRecord("*.b.example.", "c.example.", "A RRSIG NSEC")})),
       Q("a.b.example.", dns::kTypeA), Security::kBogus, Ede::kNsecMissing, ""},
      {"NXDOMAIN with SOA and NSEC proof",
       Answer("nope.example.", dns::kTypeA, 3, {},
              Concat({kSoa, kNsecApex, kNsecM})),
       Q("nope.example.", dns::kTypeA), Security::kSecure, std::nullopt,
       "NSEC m.example. -> www.example. covers nope.example.; NSEC example. -> "
       "alias.example. covers *.example."},
      {"NXDOMAIN without the wildcard's NSEC",
       Answer("nope.example.", dns::kTypeA, 3, {}, Concat({kSoa, kNsecM})),
       Q("nope.example.", dns::kTypeA), Security::kBogus, Ede::kNsecMissing,
       ""},
      {"NXDOMAIN without SOA",
       Answer("nope.example.", dns::kTypeA, 3, {}, Concat({kNsecApex, kNsecM})),
       Q("nope.example.", dns::kTypeA), Security::kBogus, Ede::kDnssecBogus,
       "SOA of example.", std::nullopt, false, "no SOA in the denial"},
      {"NODATA without SOA",
       Answer("www.example.", dns::kTypeMX, 0, {}, kNsecWww),
       Q("www.example.", dns::kTypeMX), Security::kBogus, Ede::kDnssecBogus,
       "SOA of example.", std::nullopt, false, "no SOA in the denial"},
      {"NXDOMAIN with an unsigned SOA",
       Answer("nope.example.", dns::kTypeA, 3, {},
              Concat({{kSoa[0]}, kNsecApex, kNsecM})),
       Q("nope.example.", dns::kTypeA), Security::kBogus, Ede::kRrsigsMissing,
       "SOA of example."},
      {"NODATA with the name's NSEC",
       Answer("www.example.", dns::kTypeMX, 0, {}, Concat({kSoa, kNsecWww})),
       Q("www.example.", dns::kTypeMX), Security::kSecure, std::nullopt,
       "NSEC at www.example. lacks MX and CNAME"},
      {"NODATA whose NSEC lists the type",
       Answer("www.example.", dns::kTypeA, 0, {}, Concat({kSoa, kNsecWww})),
       www, Security::kBogus, Ede::kNsecMissing, ""},
      {"CNAME in the zone to a name it denies",
       Answer("alias.example.", dns::kTypeA, 3, alias,
              Concat({kSoa, kNsecApex, kNsecM})),
       Q("alias.example.", dns::kTypeA), Security::kSecure, std::nullopt,
       "alias.example. CNAME signed by key " + kParentTag},
      {"final answer whose address lies outside the zone",
       Answer("alias.example.", dns::kTypeA, 0,
              Concat({kParent.Signed(
                          {CnameRecord("alias.example.", "www.other.")}),
                      {ARecord("www.other.", "192.0.2.7")}}),
              {}),
       Q("alias.example.", dns::kTypeA), Security::kIndeterminate, std::nullopt,
       "alias.example. CNAME signed by key " + kParentTag +
           "; www.other. A outside example., not checked"},
      {"signed answer with an unsigned record of another zone beside it",
       Answer("www.example.", dns::kTypeA, 0,
              Concat({www_a, {ARecord("mail.other.", "192.0.2.8")}}), {}),
       www, Security::kIndeterminate, std::nullopt,
       "www.example. A signed by key " + kParentTag +
           "; mail.other. A outside example., not checked"},
      {"CNAME in the zone, its signature broken",
       Answer("alias.example.", dns::kTypeA, 3, Broken(alias),
              Concat({kSoa, kNsecApex, kNsecM})),
       Q("alias.example.", dns::kTypeA), Security::kBogus, Ede::kDnssecBogus,
       "alias.example. CNAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Verifier verifier(kSignedNow);
    const ReplyJudgement j =
        JudgeReply(c.reply, c.question, kParentKeys, verifier);
    EXPECT_EQ(j.verdict.security, c.security) << Describe(j);
    EXPECT_EQ(j.verdict.reason ? std::optional<Ede>(j.verdict.reason->code)
                               : std::nullopt,
              c.ede)
        << Describe(j);
    EXPECT_EQ(j.proof, c.proof) << Describe(j);
    if (c.reason) {
      ASSERT_TRUE(j.verdict.reason) << Describe(j);
      EXPECT_EQ(j.verdict.reason->text, *c.reason);
    }
    ASSERT_EQ(j.child.has_value(), c.child.has_value()) << Describe(j);
    if (!c.child) continue;
    EXPECT_EQ(j.child->zone, "sub.example.");
    EXPECT_EQ(j.child->security, *c.child);
    EXPECT_EQ(!j.child->ds.empty(), c.child_has_ds);
    if (c.child_has_ds) {
      EXPECT_EQ(j.child->ds[0].rdata, kChild.Ds().rdata);
    }
  }
}

}  // namespace
}  // namespace zorvik::dnssec
