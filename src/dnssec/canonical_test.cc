#include "dnssec/canonical.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns/coding.h"
#include "dns/message.h"
#include "dns/name.h"
#include "testing/dns_builders.h"
#include "testing/dnssec_records.h"

namespace zorvik::dnssec {
namespace {

using testing::Hex;
using testing::ToHex;

std::vector<uint8_t> Wire(std::string_view name) {
  std::vector<uint8_t> out;
  EXPECT_FALSE(dns::AppendWireName(name, &out)) << name;
  return out;
}

dns::Record Rr(std::string owner, uint16_t type, std::vector<uint8_t> rdata) {
  dns::Record rr;
  rr.name = std::move(owner);
  rr.type = type;
  rr.ttl = 60;
  rr.rdata = std::move(rdata);
  return rr;
}

TEST(CanonicalTest, Owner) {
  EXPECT_EQ(CanonicalOwner("WWW.Example.NET."), Wire("www.example.net."));
  EXPECT_EQ(CanonicalOwner("www.example.net"), Wire("www.example.net."));
  // An escaped capital is a capital; octets outside ASCII stay.
  EXPECT_EQ(CanonicalOwner("\\065\\200.x."), Wire("a\\200.x."));
  EXPECT_EQ(CanonicalOwner("."), std::vector<uint8_t>{0});
  EXPECT_EQ(CanonicalOwner(std::string(64, 'a') + "."), std::nullopt);
}

TEST(CanonicalTest, NamesInRdataLoweredForTheListedTypesOnly) {
  std::vector<uint8_t> mx = {0, 10};
  std::vector<uint8_t> target = Wire("Mail.EXAMPLE.com.");
  mx.insert(mx.end(), target.begin(), target.end());
  std::vector<uint8_t> mx_lower = {0, 10};
  std::vector<uint8_t> lower = Wire("mail.example.com.");
  mx_lower.insert(mx_lower.end(), lower.begin(), lower.end());
  // NSEC: next owner name and a type bitmap (A, RRSIG).
  std::vector<uint8_t> nsec = Wire("B.Example.");
  for (uint8_t b : Hex("0006 40000000 0002")) nsec.push_back(b);

  struct Case {
    const char* name;
    uint16_t type;
    std::vector<uint8_t> rdata;
    std::vector<uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"NS", dns::kTypeNS, Wire("NS1.Example."), Wire("ns1.example.")},
      {"CNAME", dns::kTypeCNAME, Wire("A.B."), Wire("a.b.")},
      {"MX", dns::kTypeMX, mx, mx_lower},
      {"NSEC keeps its case", dns::kTypeNSEC, nsec, nsec},
      {"TXT is no name", dns::kTypeTXT, {3, 'A', 'B', 'C'}, {3, 'A', 'B', 'C'}},
      {"malformed MX stays", dns::kTypeMX, {0, 10, 3, 'A'}, {0, 10, 3, 'A'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToHex(CanonicalRdata(c.type, c.rdata)), ToHex(c.want)) << c.name;

  // SOA: both names lowered, the numbers untouched even where they hold
  // octets in 'A'..'Z'.
  std::vector<uint8_t> soa = Wire("NS.X.");
  std::vector<uint8_t> rname = Wire("Host.X.");
  soa.insert(soa.end(), rname.begin(), rname.end());
  for (int i = 0; i < 5; ++i) dns::PutU32(0x41424344, &soa);
  std::vector<uint8_t> want = Wire("ns.x.");
  std::vector<uint8_t> rname_lower = Wire("host.x.");
  want.insert(want.end(), rname_lower.begin(), rname_lower.end());
  for (int i = 0; i < 5; ++i) dns::PutU32(0x41424344, &want);
  EXPECT_EQ(ToHex(CanonicalRdata(dns::kTypeSOA, soa)), ToHex(want));
}

TEST(CanonicalTest, RdataSetSortedWithoutDuplicates) {
  std::vector<dns::Record> set = {
      Rr("x.", dns::kTypeTXT, {2, 'b', 'b'}),
      Rr("x.", dns::kTypeTXT, {1, 'a'}),
      Rr("x.", dns::kTypeTXT, {2, 'b', 'b'}),
      Rr("x.", dns::kTypeTXT, {2, 'a', 'z'}),
      Rr("x.", dns::kTypeTXT, {1, 'a', 1}),  // a prefix sorts first
  };
  std::vector<std::vector<uint8_t>> want = {
      {1, 'a'}, {1, 'a', 1}, {2, 'a', 'z'}, {2, 'b', 'b'}};
  EXPECT_EQ(CanonicalRdataSet(dns::kTypeTXT, set), want);
  // Names are lowered before sorting and comparing: these are one record.
  std::vector<dns::Record> ns = {Rr("x.", dns::kTypeNS, Wire("B.x.")),
                                 Rr("x.", dns::kTypeNS, Wire("b.X.")),
                                 Rr("x.", dns::kTypeNS, Wire("a.x."))};
  EXPECT_EQ(CanonicalRdataSet(dns::kTypeNS, ns),
            (std::vector<std::vector<uint8_t>>{Wire("a.x."), Wire("b.x.")}));
}

TEST(CanonicalTest, LabelCount) {
  const std::vector<std::pair<std::string_view, std::optional<int>>> cases = {
      {".", 0},
      {"com.", 1},
      {"www.example.com.", 3},
      {"*.example.com.", 2},
      {"a.*.example.com.", 4},
      {"\\*.example.com.", 2},  // an escaped star is a star
      {"a..b.", std::nullopt},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(RrsigLabelCount(name), want) << name;
}

// The signed data of RFC 4034 section 3.1.8.1, spelled out octet by octet.
TEST(CanonicalTest, SignedDataLayout) {
  Rrsig sig;
  sig.labels = 2;
  sig.original_ttl = 3600;
  sig.rdata_without_signature =
      Hex("000f 0f 02 00000e10 55d4fc60 55b9cc20 0e1d");
  std::vector<uint8_t> signer = Wire("Example.COM.");
  sig.rdata_without_signature.insert(sig.rdata_without_signature.end(),
                                     signer.begin(), signer.end());
  std::vector<dns::Record> rrset = {
      testing::MxRecord("EXAMPLE.com.", 20, "B.example.com."),
      testing::MxRecord("example.com.", 10, "a.example.com."),
      testing::MxRecord("example.com.", 10, "A.example.com.")};
  rrset[0].ttl = 5;  // the original TTL counts, not the record's
  std::optional<std::vector<uint8_t>> got = SignedData(sig, rrset);
  ASSERT_TRUE(got);
  EXPECT_EQ(ToHex(*got),
            "000f0f0200000e1055d4fc6055b9cc200e1d"
            "076578616d706c6503636f6d00"
            // example.com. MX IN 3600 rdlength 17: 10 a.example.com.
            "076578616d706c6503636f6d00000f000100000e100011"
            "000a01610765"
            "78616d706c6503636f6d00"
            // then 20 b.example.com.
            "076578616d706c6503636f6d00000f000100000e100011"
            "001401620765"
            "78616d706c6503636f6d00");
}

TEST(CanonicalTest, SignedDataOfAWildcardExpansion) {
  std::vector<dns::Record> expanded = {
      dns::MakeAddressRecord("a.b.Example.com.", 60, "192.0.2.1")};
  std::vector<dns::Record> wild = {
      dns::MakeAddressRecord("*.example.com.", 60, "192.0.2.1")};
  Rrsig sig;
  sig.labels = 2;
  EXPECT_EQ(SignedData(sig, expanded), SignedData(sig, wild));
  std::optional<std::vector<uint8_t>> data = SignedData(sig, expanded);
  ASSERT_TRUE(data);
  // The RRSIG's own fields are left empty here: the data starts with the
  // owner.
  const std::string star = ToHex(Wire("*.example.com."));
  EXPECT_EQ(ToHex(*data).substr(0, star.size()), star);
  // Labels as many as the owner's: the owner itself.
  sig.labels = 4;
  const std::string owner = ToHex(Wire("a.b.example.com."));
  EXPECT_EQ(ToHex(SignedData(sig, expanded).value()).substr(0, owner.size()),
            owner);
  // More labels than the owner has: no signed data.
  sig.labels = 5;
  EXPECT_EQ(SignedData(sig, expanded), std::nullopt);
  EXPECT_EQ(SignedData(sig, {}), std::nullopt);
  // The root's signatures have 0 labels.
  sig.labels = 0;
  std::vector<dns::Record> root = {Rr(".", dns::kTypeTXT, {1, 'x'})};
  EXPECT_EQ(ToHex(SignedData(sig, root).value()),
            "00"
            "0010"
            "0001"
            "00000000"
            "0002"
            "0178");
}

TEST(CanonicalTest, DsMatchesChecksTagAndAlgorithmToo) {
  // RFC 4034 section 5.4's key and DS.
  dns::Record key = testing::DnskeyRecord(
      "dskey.example.com.", 256, 5,
      "AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/2pHm822aJ5iI9BMzNXxeYC"
      "mZDRD99WYwYqUSdjMmmAphXdvxegXd/M5+X7OrzKBaMbCVdFLUUh6DhweJBjEVv5f2wwj"
      "M9XzcnOf+EPbtG9DMBmADjFDc2w/rljwvFw==");
  Ds ds{60485, 5, 1, Hex("2BB183AF5F22588179A53B0A98631FAD1A292118")};
  EXPECT_TRUE(DsMatches(ds, "dskey.example.com.", key));
  Ds other_tag = ds;
  other_tag.key_tag = 60486;
  Ds other_algorithm = ds;
  other_algorithm.algorithm = 8;
  Ds unsupported_digest = ds;
  unsupported_digest.digest_type = 3;
  for (const Ds& d : {other_tag, other_algorithm, unsupported_digest})
    EXPECT_FALSE(DsMatches(d, "dskey.example.com.", key));
  dns::Record not_a_key = key;
  not_a_key.type = dns::kTypeDS;
  EXPECT_FALSE(DsMatches(ds, "dskey.example.com.", not_a_key));
}

}  // namespace
}  // namespace zorvik::dnssec
