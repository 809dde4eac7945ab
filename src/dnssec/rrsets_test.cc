#include "dnssec/rrsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/message.h"
#include "dns/types.h"
#include "testing/signed_zones.h"

namespace zorvik::dnssec {
namespace {

using testing::ARecord;
using testing::CnameRecord;
using testing::kRfc8080First;
using testing::SignedZone;

const SignedZone kZone("example.", kRfc8080First);

// "owner TYPE count+signatures" per set, for whole-table comparisons.
std::vector<std::string> Shape(const std::vector<SignedRrset>& sets) {
  std::vector<std::string> out;
  for (const SignedRrset& set : sets) {
    out.push_back(set.owner + " " + std::string(dns::TypeMnemonic(set.type)) +
                  " " + std::to_string(set.records.size()) + "+" +
                  std::to_string(set.signatures.size()));
  }
  return out;
}

TEST(RrsetsTest, GroupsByOwnerTypeAndClass) {
  dns::Record a1 = ARecord("www.example.", "192.0.2.1");
  dns::Record a2 = ARecord("WWW.Example.", "192.0.2.2");  // same owner
  dns::Record chaos = ARecord("www.example.", "192.0.2.3");
  chaos.klass = 3;  // CH
  dns::Record other = ARecord("ftp.example.", "192.0.2.4");
  dns::Record opt{".", dns::kTypeOPT, 4096, 0, {}};
  const std::vector<dns::Record> section = {
      a1, other, opt, a2, chaos, CnameRecord("alias.example.", "www.example.")};
  EXPECT_EQ(Shape(SignedRrsets(section)),
            (std::vector<std::string>{
                "www.example. A 2+0", "ftp.example. A 1+0",
                "www.example. A 1+0", "alias.example. CNAME 1+0"}));
}

TEST(RrsetsTest, SignaturesAttachByOwnerAndCoveredType) {
  const std::vector<dns::Record> www = {ARecord("www.example.", "192.0.2.1")};
  const std::vector<dns::Record> alias = {
      CnameRecord("alias.example.", "www.example.")};
  const dns::Record www_sig = kZone.Sign(www);
  const dns::Record alias_sig = kZone.Sign(alias);
  // An RRSIG over A at a name with no A here, and one too short to say
  // what it covers: both dropped.
  const dns::Record stray = kZone.Sign({ARecord("ftp.example.", "192.0.2.4")});
  dns::Record stub = www_sig;
  stub.rdata.resize(1);
  dns::Record upper_sig = www_sig;
  upper_sig.name = "WWW.EXAMPLE.";
  const std::vector<dns::Record> section = {
      www_sig, stray, alias[0], www[0], stub, alias_sig, upper_sig};
  const std::vector<SignedRrset> sets = SignedRrsets(section);
  EXPECT_EQ(Shape(sets), (std::vector<std::string>{"alias.example. CNAME 1+1",
                                                   "www.example. A 1+2"}));
  EXPECT_EQ(sets[0].signatures[0].rdata, alias_sig.rdata);
  EXPECT_EQ(sets[1].signatures[0].rdata, www_sig.rdata);
}

TEST(RrsetsTest, FindRrset) {
  const std::vector<dns::Record> section =
      kZone.Signed({ARecord("www.example.", "192.0.2.1")});
  const SignedRrset found = FindRrset(section, "WWW.example.", dns::kTypeA);
  EXPECT_EQ(found.owner, "www.example.");
  EXPECT_EQ(found.records.size(), 1u);
  EXPECT_EQ(found.signatures.size(), 1u);

  const SignedRrset none = FindRrset(section, "www.example.", dns::kTypeAAAA);
  EXPECT_EQ(none.owner, "www.example.");
  EXPECT_EQ(none.type, dns::kTypeAAAA);
  EXPECT_TRUE(none.records.empty());
  EXPECT_TRUE(none.signatures.empty());
}

}  // namespace
}  // namespace zorvik::dnssec
