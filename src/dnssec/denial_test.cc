#include "dnssec/denial.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dns/types.h"
#include "dnssec/nsec3_hash.h"
#include "testing/denial_records.h"
#include "testing/dns_builders.h"

namespace zorvik::dnssec {
namespace {

using dns::Record;
using testing::Nsec3Record;
using testing::NsecRecord;
using Records = std::vector<Record>;

// What a test compares: the state, and the proof or else the reason's text.
// Every reason of a denial carries the code NSEC missing.
struct Outcome {
  Security security;
  std::string text;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  static const char* const kNames[] = {"secure", "insecure", "bogus",
                                       "indeterminate"};
  *os << kNames[static_cast<int>(o.security)] << ": " << o.text;
}

Outcome Of(const Denial& d) {
  if (d.reason) {
    // Too many NSEC3 iterations have a code of their own (RFC 9276).
    const bool iterations =
        d.reason->text.find("iterations") != std::string::npos;
    EXPECT_EQ(d.reason->code,
              iterations ? Ede::kUnsupportedNsec3Iterations : Ede::kNsecMissing)
        << d.reason->text;
    EXPECT_EQ(d.proof, "");
    return {d.security, d.reason->text};
  }
  return {d.security, d.proof};
}

constexpr Security kSecure = Security::kSecure;
constexpr Security kInsecure = Security::kInsecure;
constexpr Security kBogus = Security::kBogus;

struct Case {
  const char* what;
  std::function<Denial()> prove;
  Outcome want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Of(c.prove()), c.want) << c.what;
  }
}

// A small NSEC-signed zone: d.example. is a delegation without DS, e.example.
// an empty non-terminal above x.e.example., *.z.example. a wildcard, and the
// last NSEC wraps to the apex.
std::vector<Record> NsecZone() {
  return {
      NsecRecord("example.", "a.example.", "NS SOA MX RRSIG NSEC DNSKEY"),
      NsecRecord("a.example.", "d.example.", "A MX RRSIG NSEC"),
      NsecRecord("d.example.", "x.e.example.", "NS RRSIG NSEC"),
      NsecRecord("x.e.example.", "www.example.", "CNAME RRSIG NSEC"),
      NsecRecord("www.example.", "z.example.", "A AAAA RRSIG NSEC"),
      NsecRecord("z.example.", "*.z.example.", "TXT RRSIG NSEC"),
      NsecRecord("*.z.example.", "example.", "A RRSIG NSEC"),
  };
}

// `records` without the records owned by `owner`.
std::vector<Record> Without(std::vector<Record> records,
                            const std::string& owner) {
  std::erase_if(records, [&](const Record& rr) { return rr.name == owner; });
  return records;
}

std::vector<Record> With(std::vector<Record> records, Record extra) {
  records.push_back(std::move(extra));
  return records;
}

TEST(DenialTest, NsecProofs) {
  const std::vector<Record> zone = NsecZone();
  const std::string kZone = "example.";
  RunCases({
      {"nxdomain",
       [&] { return ProveNxDomain("b.example.", kZone, zone); },
       {kSecure,
        "NSEC a.example. -> d.example. covers b.example.; "
        "NSEC example. -> a.example. covers *.example."}},
      {"nxdomain, covered by the last NSEC, which wraps",
       [&] { return ProveNxDomain("ZZ.example.", kZone, zone); },
       {kSecure,
        "NSEC *.z.example. -> example. covers zz.example.; "
        "NSEC example. -> a.example. covers *.example."}},
      {"nxdomain without the wildcard proof",
       [&] {
         return ProveNxDomain("b.example.", kZone, Without(zone, "example."));
       },
       {kBogus, "no NSEC covers the wildcard *.example."}},
      {"nxdomain of a name that exists",
       [&] { return ProveNxDomain("a.example.", kZone, zone); },
       {kBogus, "no NSEC covers a.example."}},
      {"nxdomain where a wildcard exists",
       [&] { return ProveNxDomain("q.z.example.", kZone, zone); },
       {kBogus, "no NSEC covers the wildcard *.z.example."}},
      {"nxdomain below a delegation",
       [&] { return ProveNxDomain("foo.d.example.", kZone, zone); },
       {kBogus, "no NSEC covers foo.d.example."}},
      {"nodata",
       [&] { return ProveNoData("www.example.", dns::kTypeMX, kZone, zone); },
       {kSecure, "NSEC at www.example. lacks MX and CNAME"}},
      {"nodata for DS at a delegation",
       [&] { return ProveNoData("d.example.", dns::kTypeDS, kZone, zone); },
       {kSecure, "NSEC at d.example. lacks DS and CNAME"}},
      {"nodata for DS from the child's apex NSEC",
       [&] {
         return ProveNoData("s.example.", dns::kTypeDS, kZone,
                            Records{NsecRecord("s.example.", "a.s.example.",
                                               "NS SOA RRSIG NSEC DNSKEY")});
       },
       {kBogus, "NSEC at s.example. has SOA"}},
      {"nodata for another type at a delegation",
       [&] { return ProveNoData("d.example.", dns::kTypeA, kZone, zone); },
       {kBogus, "NSEC at d.example. is a delegation"}},
      {"nodata, the type exists",
       [&] { return ProveNoData("www.example.", dns::kTypeA, kZone, zone); },
       {kBogus, "NSEC at www.example. has A"}},
      {"nodata, the bitmap has CNAME",
       [&] { return ProveNoData("x.e.example.", dns::kTypeA, kZone, zone); },
       {kBogus, "NSEC at x.e.example. has CNAME"}},
      {"nodata at an empty non-terminal",
       [&] { return ProveNoData("e.example.", dns::kTypeA, kZone, zone); },
       {kSecure,
        "NSEC d.example. -> x.e.example. covers e.example., an empty "
        "non-terminal"}},
      {"wildcard nodata",
       [&] { return ProveNoData("q.z.example.", dns::kTypeMX, kZone, zone); },
       {kSecure,
        "NSEC *.z.example. -> example. covers q.z.example.; "
        "NSEC at *.z.example. lacks MX and CNAME"}},
      {"wildcard nodata, the wildcard has the type",
       [&] { return ProveNoData("q.z.example.", dns::kTypeA, kZone, zone); },
       {kBogus, "NSEC at *.z.example. has A"}},
      {"nodata of a name that does not exist",
       [&] { return ProveNoData("b.example.", dns::kTypeA, kZone, zone); },
       {kBogus, "no NSEC matches the wildcard *.example."}},
      {"wildcard answer",
       [&] { return ProveWildcardAnswer("q.z.example.", 2, kZone, zone); },
       {kSecure, "NSEC *.z.example. -> example. covers q.z.example."}},
      {"wildcard answer without proof",
       [&] {
         return ProveWildcardAnswer("q.z.example.", 2, kZone,
                                    Without(zone, "*.z.example."));
       },
       {kBogus, "no NSEC covers q.z.example."}},
      {"answer not from a wildcard",
       [&] { return ProveWildcardAnswer("www.example.", 2, kZone, Records{}); },
       {kSecure, "no wildcard expansion"}},
      {"labels field above the name's",
       [&] { return ProveWildcardAnswer("www.example.", 3, kZone, zone); },
       {kBogus, "RRSIG labels 3 do not fit www.example. in zone example."}},
      {"no DS at an unsigned delegation",
       [&] { return ProveNoDs("d.example.", kZone, zone); },
       {kInsecure, "NSEC at d.example. has NS and no DS"}},
      {"no DS: the name is no delegation",
       [&] { return ProveNoDs("a.example.", kZone, zone); },
       {kBogus, "NSEC at a.example. lacks NS"}},
      {"no DS: no NSEC at the child",
       [&] { return ProveNoDs("c.example.", kZone, zone); },
       {kBogus, "no NSEC at c.example."}},
      {"no DS: the NSEC has DS",
       [&] {
         return ProveNoDs("s.example.", kZone,
                          Records{NsecRecord("s.example.", "t.example.",
                                             "NS DS RRSIG NSEC")});
       },
       {kBogus, "NSEC at s.example. has DS"}},
      {"no DS: the child's apex NSEC",
       [&] {
         return ProveNoDs("s.example.", kZone,
                          Records{NsecRecord("s.example.", "a.s.example.",
                                             "NS SOA RRSIG NSEC DNSKEY")});
       },
       {kBogus, "NSEC at s.example. has SOA"}},
      {"an NSEC of another zone is ignored",
       [&] {
         return ProveNxDomain("b.example.", kZone,
                              With(Without(zone, "a.example."),
                                   NsecRecord(".", "zz.", "NS SOA NSEC")));
       },
       {kBogus, "no NSEC covers b.example."}},
      {"a name outside the zone",
       [&] { return ProveNxDomain("b.example.net.", kZone, zone); },
       {kBogus, "b.example.net. is not a name in zone example."}},
      {"no records",
       [&] { return ProveNxDomain("b.example.", kZone, Records{}); },
       {kBogus, "no NSEC or NSEC3 records of zone example."}},
  });
}

// A zone with wildcards at three depths: *.evil., *.b.evil. below the
// name b.evil., and *.e.evil. below the empty non-terminal e.evil.
std::vector<Record> WildcardZone() {
  return {
      NsecRecord("evil.", "*.evil.", "NS SOA RRSIG NSEC DNSKEY"),
      NsecRecord("*.evil.", "b.evil.", "A RRSIG NSEC"),
      NsecRecord("b.evil.", "*.b.evil.", "A RRSIG NSEC"),
      NsecRecord("*.b.evil.", "c.evil.", "A RRSIG NSEC"),
      NsecRecord("c.evil.", "*.e.evil.", "TXT RRSIG NSEC"),
      NsecRecord("*.e.evil.", "z.evil.", "A RRSIG NSEC"),
      NsecRecord("z.evil.", "evil.", "A RRSIG NSEC"),
  };
}

// A wildcard answer's NSEC must prove that the wildcard the signature's
// labels field names is the one that applies: the name the NSEC shows to
// be the closest encloser is the wildcard's parent. A reply that expands a
// wildcard farther up, past a closer name that exists, is a forgery.
TEST(DenialTest, NsecWildcardExpansionMatchesItsEncloser) {
  const std::vector<Record> zone = WildcardZone();
  const std::string kZone = "evil.";
  auto wild = [&](const char* qname, uint8_t labels) {
    return [&zone, &kZone, qname, labels] {
      return ProveWildcardAnswer(qname, labels, kZone, zone);
    };
  };
  RunCases({
      {"*.evil. for a name right after it",
       wild("a.evil.", 1),
       {kSecure, "NSEC *.evil. -> b.evil. covers a.evil."}},
      {"*.evil. for a name in a later span",
       wild("q.evil.", 1),
       {kSecure, "NSEC *.e.evil. -> z.evil. covers q.evil."}},
      {"*.evil. two labels down",
       wild("x.y.evil.", 1),
       {kSecure, "NSEC *.e.evil. -> z.evil. covers x.y.evil."}},
      {"*.b.evil. for a.b.evil.",
       wild("a.b.evil.", 2),
       {kSecure, "NSEC *.b.evil. -> c.evil. covers a.b.evil."}},
      {"*.b.evil. two labels down",
       wild("x.a.b.evil.", 2),
       {kSecure, "NSEC *.b.evil. -> c.evil. covers x.a.b.evil."}},
      {"*.e.evil. below an empty non-terminal",
       wild("a.e.evil.", 2),
       {kSecure, "NSEC *.e.evil. -> z.evil. covers a.e.evil."}},
      {"forged: *.evil. expanded past b.evil., where *.b.evil. exists",
       wild("a.b.evil.", 1),
       {kBogus,
        "NSEC *.b.evil. -> c.evil. covers a.b.evil.: the closest encloser is "
        "b.evil., not the wildcard's parent evil."}},
      {"forged: *.evil. two labels past b.evil.",
       wild("x.a.b.evil.", 1),
       {kBogus,
        "NSEC *.b.evil. -> c.evil. covers x.a.b.evil.: the closest encloser "
        "is b.evil., not the wildcard's parent evil."}},
      {"forged: *.evil. past the empty non-terminal e.evil.",
       wild("a.e.evil.", 1),
       {kBogus,
        "NSEC *.e.evil. -> z.evil. covers a.e.evil.: the closest encloser is "
        "e.evil., not the wildcard's parent evil."}},
      {"forged: a wildcard below a name that does not exist",
       wild("a.y.evil.", 2),
       {kBogus,
        "NSEC *.e.evil. -> z.evil. covers a.y.evil.: the closest encloser is "
        "evil., not the wildcard's parent y.evil."}},
      {"forged: an expansion for a name that exists",
       wild("b.evil.", 1),
       {kBogus, "no NSEC covers b.evil."}},
      {"forged: an expansion for the wildcard's own name",
       wild("*.b.evil.", 2),
       {kBogus, "no NSEC covers *.b.evil."}},
  });
}

// The NSEC3 records of the responses of RFC 5155 Appendix B, from its
// example zone (Appendix A): SHA-1, opt-out set, 12 iterations, salt
// aabbccdd.
Record Nsec3(const std::string& hash, const std::string& rest) {
  return Nsec3Record(hash + ".example.", "1 1 12 aabbccdd " + rest);
}
const Record kApex = Nsec3("0p9mhaveqvm6t7vbl5lop2u3t2rp3tom",
                           "2t7b4g4vsa5smi47k61mv5bv1a22bojr MX DNSKEY NS "
                           "SOA NSEC3PARAM RRSIG");
const Record kNs1 = Nsec3("2t7b4g4vsa5smi47k61mv5bv1a22bojr",
                          "2vptu5timamqttgl4luu9kg21e0aor3s A RRSIG");
const Record kA = Nsec3("35mthgpgcu1qg68fab165klnsnk3dpvl",
                        "b4um86eghhds6nea196smvmlo4ors995 NS DS RRSIG");
const Record kXw = Nsec3("b4um86eghhds6nea196smvmlo4ors995",
                         "gjeqe526plbf1g8mklp59enfd789njgi MX RRSIG");
const Record kYw = Nsec3("ji6neoaepv8b5o6k4ev33abha8ht9fgc",
                         "k8udemvp1j2f7eg6jebps17vp3n8i58h");
const Record kW = Nsec3("k8udemvp1j2f7eg6jebps17vp3n8i58h",
                        "kohar7mbb8dc2ce8a9qvl8hon4k53uhi");
const Record kNs2 = Nsec3("q04jkcevqvmu85r014c7dkba38o0ji5r",
                          "r53bq7cc2uvmubfu5ocmm6pers9tk9en A RRSIG");
const Record kStarW = Nsec3("r53bq7cc2uvmubfu5ocmm6pers9tk9en",
                            "t644ebqk9bibcna874givr6joj62mlhv MX RRSIG");

TEST(DenialTest, Rfc5155AppendixB) {
  const std::string kZone = "example.";
  RunCases({
      // Every NSEC3 of the appendix's zone has the opt-out flag, so the
      // proofs whose next closer name it covers show only that no signed
      // name is there: insecure. OptOutDecides has them without the flag.
      {"B.1 name error",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone,
                              Records{kApex, kXw, kA});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser x.w.example.; NSEC3 opt-out "
        "covers the next closer name c.x.w.example.; NSEC3 covers the "
        "wildcard *.x.w.example."}},
      {"B.2 no data error",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone, Records{kNs1});
       },
       {kSecure, "NSEC3 at ns1.example. lacks MX and CNAME"}},
      {"B.2.1 no data error, empty non-terminal",
       [&] {
         return ProveNoData("y.w.example.", dns::kTypeA, kZone, Records{kYw});
       },
       {kSecure, "NSEC3 at y.w.example. lacks A and CNAME"}},
      {"B.3 referral to an opt-out unsigned zone",
       [&] {
         return ProveNoDs("c.example.", kZone, Records{kA, kApex});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser example.; NSEC3 opt-out covers "
        "the next closer name c.example."}},
      {"B.3, the DS query",
       [&] {
         return ProveNoData("c.example.", dns::kTypeDS, kZone,
                            Records{kA, kApex});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser example.; NSEC3 opt-out covers "
        "the next closer name c.example."}},
      {"B.4 wildcard expansion",
       [&] {
         return ProveWildcardAnswer("a.z.w.example.", 2, kZone, Records{kNs2});
       },
       {kInsecure, "NSEC3 opt-out covers the next closer name z.w.example."}},
      {"B.5 wildcard no data error",
       [&] {
         return ProveNoData("a.z.w.example.", dns::kTypeAAAA, kZone,
                            Records{kW, kNs2, kStarW});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser w.example.; NSEC3 opt-out covers "
        "the next closer name z.w.example.; NSEC3 at *.w.example. lacks AAAA "
        "and CNAME"}},
  });
}

// `nsec3` without the opt-out flag.
Record WithoutOptOut(Record nsec3) {
  nsec3.rdata.at(1) &= 0xFE;
  return nsec3;
}

// The appendix's proofs whose next closer name an NSEC3 covers: secure
// without the opt-out flag on that cover, insecure with it, and the flag
// elsewhere in the proof changes nothing.
TEST(DenialTest, OptOutDecides) {
  const std::string kZone = "example.";
  const Record apex = WithoutOptOut(kApex);
  const Record ns2 = WithoutOptOut(kNs2);
  RunCases({
      {"B.1 name error, the next closer cover without opt-out",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone,
                              Records{apex, kXw, kA});
       },
       {kSecure,
        "NSEC3 matches the closest encloser x.w.example.; NSEC3 covers the "
        "next closer name c.x.w.example.; NSEC3 covers the wildcard "
        "*.x.w.example."}},
      {"B.1 name error, only the wildcard cover without opt-out",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone,
                              Records{kApex, kXw, WithoutOptOut(kA)});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser x.w.example.; NSEC3 opt-out "
        "covers the next closer name c.x.w.example.; NSEC3 covers the "
        "wildcard *.x.w.example."}},
      {"B.4 wildcard expansion without opt-out",
       [&] {
         return ProveWildcardAnswer("a.z.w.example.", 2, kZone, Records{ns2});
       },
       {kSecure, "NSEC3 covers the next closer name z.w.example."}},
      {"B.5 wildcard no data without opt-out",
       [&] {
         return ProveNoData("a.z.w.example.", dns::kTypeAAAA, kZone,
                            Records{kW, ns2, kStarW});
       },
       {kSecure,
        "NSEC3 matches the closest encloser w.example.; NSEC3 covers the "
        "next closer name z.w.example.; NSEC3 at *.w.example. lacks AAAA and "
        "CNAME"}},
      {"B.5 with opt-out, the wildcard has the type: still bogus",
       [&] {
         return ProveNoData("a.z.w.example.", dns::kTypeMX, kZone,
                            Records{kW, kNs2, kStarW});
       },
       {kBogus, "NSEC3 at *.w.example. has MX"}},
      {"B.2 no data at the name: opt-out plays no part",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone, Records{kNs1});
       },
       {kSecure, "NSEC3 at ns1.example. lacks MX and CNAME"}},
  });
}

// The same responses with a record taken away or changed.
TEST(DenialTest, Rfc5155AppendixBBroken) {
  const std::string kZone = "example.";
  Record ns1_no_opt_out = Nsec3Record(
      kA.name, "1 0 12 aabbccdd b4um86eghhds6nea196smvmlo4ors995 NS DS RRSIG");
  Record a_other_salt = Nsec3Record(
      kA.name, "1 1 12 aabbccde b4um86eghhds6nea196smvmlo4ors995 NS DS RRSIG");
  RunCases({
      {"B.1 without the wildcard cover",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone, Records{kApex, kXw});
       },
       {kBogus, "no NSEC3 covers the wildcard *.x.w.example."}},
      {"B.1 without the next closer cover",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone, Records{kXw, kA});
       },
       {kBogus, "no NSEC3 covers the next closer name c.x.w.example."}},
      {"B.1 without the closest encloser",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone, Records{kApex, kA});
       },
       {kBogus, "no NSEC3 covers the next closer name w.example."}},
      {"B.1 with the wildcard cover under another salt, ignored",
       [&] {
         return ProveNxDomain("a.c.x.w.example.", kZone,
                              Records{kApex, kXw, a_other_salt});
       },
       {kBogus, "no NSEC3 covers the wildcard *.x.w.example."}},
      {"B.1 asked of a name that exists",
       [&] {
         return ProveNxDomain("x.w.example.", kZone, Records{kApex, kXw, kA});
       },
       {kBogus, "NSEC3 matches x.w.example.: the name exists"}},
      {"B.1 below the delegation a.example.",
       [&] {
         return ProveNxDomain("b.a.example.", kZone, Records{kA, kApex});
       },
       {kBogus,
        "NSEC3 at the closest encloser a.example. is a delegation or DNAME"}},
      {"B.2 asked for a type that exists",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeA, kZone, Records{kNs1});
       },
       {kBogus, "NSEC3 at ns1.example. has A"}},
      {"B.3 without opt-out",
       [&] {
         return ProveNoDs("c.example.", kZone, Records{ns1_no_opt_out, kApex});
       },
       {kBogus,
        "no NSEC3 at c.example. and no opt-out NSEC3 covers the next closer "
        "name c.example."}},
      {"B.3: the NSEC3 at a.example. has DS",
       [&] { return ProveNoDs("a.example.", kZone, Records{kA}); },
       {kBogus, "NSEC3 at a.example. has DS"}},
      {"B.4 without the next closer cover",
       [&] {
         return ProveWildcardAnswer("a.z.w.example.", 2, kZone,
                                    Records{kStarW});
       },
       {kBogus, "no NSEC3 covers the next closer name z.w.example."}},
      {"B.5 without the wildcard: the opt-out span makes it insecure",
       [&] {
         return ProveNoData("a.z.w.example.", dns::kTypeAAAA, kZone,
                            Records{kW, kNs2});
       },
       {kInsecure,
        "NSEC3 matches the closest encloser w.example.; NSEC3 opt-out covers "
        "the next closer name z.w.example."}},
      {"B.2 records owned outside the zone are ignored",
       [&] {
         return ProveNoData(
             "ns1.example.", dns::kTypeMX, kZone,
             Records{Nsec3Record("2t7b4g4vsa5smi47k61mv5bv1a22bojr.sub."
                                 "example.",
                                 "1 1 12 aabbccdd "
                                 "2vptu5timamqttgl4luu9kg21e0aor3s A")});
       },
       {kBogus, "no NSEC or NSEC3 records of zone example."}},
  });
}

TEST(DenialTest, Nsec3Hostile) {
  const std::string kZone = "example.";
  Record iterations_500 = Nsec3Record(
      kNs1.name, "1 1 500 aabbccdd 2vptu5timamqttgl4luu9kg21e0aor3s A RRSIG");
  Record algorithm_2 = Nsec3Record(
      kNs1.name, "2 1 12 aabbccdd 2vptu5timamqttgl4luu9kg21e0aor3s A RRSIG");
  Record malformed{kNs1.name, dns::kTypeNSEC3, dns::kClassIN, 3600,
                   testing::Hex("01 01 000c 04 aabb")};
  // A chain of one record, under a salt of 255 octets: it covers every
  // name but its own.
  const std::vector<uint8_t> long_salt(255, 0x5a);
  std::string ns1_hash = Nsec3Hash("ns1.example.", long_salt, 3);
  Record long_salted =
      Nsec3Record(ns1_hash + ".example.", "1 0 3 " + testing::ToHex(long_salt) +
                                              " " + ns1_hash + " A RRSIG");
  RunCases({
      {"iterations over the limit",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone,
                            Records{iterations_500});
       },
       {kInsecure, "NSEC3 iterations 500 over 150"}},
      {"an unknown hash algorithm",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone,
                            Records{algorithm_2});
       },
       {kInsecure, "NSEC3 hash algorithm 2 unknown"}},
      {"malformed RDATA is ignored",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone,
                            Records{malformed, kNs1});
       },
       {kSecure, "NSEC3 at ns1.example. lacks MX and CNAME"}},
      {"a salt of 255 octets",
       [&] {
         return ProveNoData("ns1.example.", dns::kTypeMX, kZone,
                            Records{long_salted});
       },
       {kSecure, "NSEC3 at ns1.example. lacks MX and CNAME"}},
      {"a chain of one record wraps onto itself",
       [&] {
         return ProveWildcardAnswer("a.b.example.", 1, kZone,
                                    Records{long_salted});
       },
       {kSecure, "NSEC3 covers the next closer name b.example."}},
  });
}

// Many records, none of them of use, and NSEC records that point at each
// other in a loop: the proofs look at each record, never follow the chain.
TEST(DenialTest, ManyRecordsAndLoops) {
  const std::string kZone = "example.";
  std::vector<Record> nsec = NsecZone();
  for (int i = 0; i < 2000; ++i) {
    std::string owner = "n" + std::to_string(i) + ".b.example.";
    nsec.push_back(NsecRecord(owner, owner, "A NSEC"));
    nsec.push_back(NsecRecord("a.example.", "a.example.", "A NSEC"));
  }
  EXPECT_EQ(Of(ProveNxDomain("c.example.", kZone, nsec)),
            (Outcome{kSecure,
                     "NSEC a.example. -> d.example. covers c.example.; "
                     "NSEC example. -> a.example. covers *.example."}));

  std::vector<Record> nsec3;
  for (int i = 0; i < 2000; ++i) {
    nsec3.push_back(Nsec3("00000000000000000000000000000000",
                          "00000000000000000000000000000001 A"));
  }
  nsec3.push_back(WithoutOptOut(kNs2));
  std::string labels;
  for (int i = 0; i < 100; ++i) labels += "a.";
  EXPECT_EQ(
      Of(ProveWildcardAnswer(labels + "z.w.example.", 2, kZone, nsec3)),
      (Outcome{kSecure, "NSEC3 covers the next closer name z.w.example."}));
  EXPECT_EQ(Of(ProveNxDomain(labels + "z.w.example.", kZone, nsec3)),
            (Outcome{kBogus, "no NSEC3 matches an encloser of " + labels +
                                 "z.w.example."}));
}

}  // namespace
}  // namespace zorvik::dnssec
