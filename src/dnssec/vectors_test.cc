// The example keys, signatures and DS records that the algorithm RFCs
// publish, checked end to end: key tags, DS digests, and each signature
// through the Verifier at a time inside its validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dnssec/canonical.h"
#include "dnssec/crypto.h"
#include "dnssec/records.h"
#include "dnssec/verifier.h"
#include "testing/dnssec_records.h"

namespace zorvik::dnssec {
namespace {

using testing::DnskeyRecord;
using testing::DsRecord;
using testing::MxRecord;
using testing::RrsigFields;
using testing::RrsigRecord;

struct Vector {
  std::string name;
  dns::Record key;
  uint16_t key_tag;
  std::optional<dns::Record> ds;     // the published DS, when there is one
  std::vector<dns::Record> rrset;    // empty: no published signature
  std::optional<dns::Record> rrsig;  // over rrset
};

// RFC 5702 section 6 signs this record with RSA/SHA-256 and RSA/SHA-512,
// RFC 6605 section 6 the same owner's 192.0.2.1 with ECDSA.
dns::Record WwwA(uint8_t last) {
  return dns::MakeAddressRecord("www.example.net.", 3600,
                                "192.0.2." + std::to_string(last));
}

std::vector<Vector> Vectors() {
  std::vector<Vector> v;
  // RFC 4034 section 5.4.
  v.push_back({"RFC 4034 5.4 RSASHA1",
               DnskeyRecord("dskey.example.com.", 256, 5,
                            "AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/"
                            "2pHm822aJ5iI9BMzNXxeYCmZDRD99WYwYqUSdjMmmAphXdvx"
                            "egXd/M5+X7OrzKBaMbCVdFLUUh6DhweJBjEVv5f2wwjM9Xzc"
                            "nOf+EPbtG9DMBmADjFDc2w/rljwvFw=="),
               60485,
               DsRecord("dskey.example.com.", 60485, 5, 1,
                        "2BB183AF5F22588179A53B0A98631FAD1A292118"),
               {},
               std::nullopt});
  // RFC 5702 sections 6.1 and 6.2: valid 20000101000000 to 20300101000000.
  v.push_back({"RFC 5702 6.1 RSASHA256",
               DnskeyRecord("example.net.", 256, 8,
                            "AwEAAcFcGsaxxdgiuuGmCkVImy4h99CqT7jwY3pexPGcnUFt"
                            "R2Fh36BponcwtkZ4cAgtvd4Qs8PkxUdp6p/DlUmObdk="),
               9033,
               std::nullopt,
               {WwwA(91)},
               RrsigRecord({"www.example.net.", dns::kTypeA, 8, 3, 3600,
                            1893456000, 946684800, 9033, "example.net.",
                            "kRCOH6u7l0QGy9qpC9l1sLncJcOKFLJ7GhiUOibu4teYp5VE"
                            "9RncriShZNz85mwlMgNEacFYK/lPtPiVYP4bwg=="})});
  v.push_back(
      {"RFC 5702 6.2 RSASHA512",
       DnskeyRecord("example.net.", 256, 10,
                    "AwEAAdHoNTOW+et86KuJOWRDp1pndvwb6Y83nSVXXyLA3DLroROUkN6X"
                    "0O6pnWnjJQujX/AyhqFDxj13tOnD9u/1kTg7cV6rklMrZDtJCQ5PCl/D"
                    "7QNPsgVsMu1J2Q8gpMpztNFLpPBz1bWXjDtaR7ZQBlZ3PFY12ZTSncor"
                    "ffcGmhOL"),
       3740,
       std::nullopt,
       {WwwA(91)},
       RrsigRecord({"www.example.net.", dns::kTypeA, 10, 3, 3600, 1893456000,
                    946684800, 3740, "example.net.",
                    "tsb4wnjRUDnB1BUi+t6TMTXThjVnG+eCkWqjvvjhzQL1d0YRoOe0Cbxr"
                    "VDYd0xDtsuJRaeUw1ep94PzEWzr0iGYgZBWm/zpq+9fOuagYJRfDqfRe"
                    "KBzMweOLDiNa8iP5g9vMhpuv6OPlvpXwm9Sa9ZXIbNl1MBGk0fthPgxd"
                    "DLw="})});
  // RFC 6605 sections 6.1 and 6.2.
  v.push_back({"RFC 6605 6.1 ECDSAP256SHA256",
               DnskeyRecord("example.net.", 257, 13,
                            "GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edb"
                            "krSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA=="),
               55648,
               DsRecord("example.net.", 55648, 13, 2,
                        "b4c8c1fe2e7477127b27115656ad6256"
                        "f424625bf5c1e2770ce6d6e37df61d17"),
               {WwwA(1)},
               RrsigRecord({"www.example.net.", dns::kTypeA, 13, 3, 3600,
                            1284026679, 1281607479, 55648, "example.net.",
                            "qx6wLYqmh+l9oCKTN6qIc+bw6ya+KJ8oMz0YP107epXA"
                            "yGmt+3SNruPFKG7tZoLBLlUzGGus7ZwmwWep666VCw=="})});
  v.push_back(
      {"RFC 6605 6.2 ECDSAP384SHA384",
       DnskeyRecord("example.net.", 257, 14,
                    "xKYaNhWdGOfJ+nPrL8/arkwf2EY3MDJ+SErKivBVSum1"
                    "w/egsXvSADtNJhyem5RCOpgQ6K8X1DRSEkrbYQ+OB+v8"
                    "/uX45NBwY8rp65F6Glur8I/mlVNgF6W/qTI37m40"),
       10771,
       DsRecord("example.net.", 10771, 14, 4,
                "72d7b62976ce06438e9c0bf319013cf801f09ecc84b8d7e9"
                "495f27e305c6a9b0563a9b5f4d288405c3008a946df983d6"),
       {WwwA(1)},
       RrsigRecord({"www.example.net.", dns::kTypeA, 14, 3, 3600, 1284027625,
                    1281608425, 10771, "example.net.",
                    "/L5hDKIvGDyI1fcARX3z65qrmPsVz73QD1Mr5CEqOiLP95hxQouu"
                    "roGCeZOvzFaxsT8Glr74hbavRKayJNuydCuzWTSSPdz7wnqXL5bd"
                    "cJzusdnI0RSMROxxwGipWcJm"})});
  // RFC 8080 section 6. The published RRSIG text leaves out the algorithm
  // ("MX 3 3600"); the signatures verify over the fields MX 15|16 3 3600:
  // a labels field of 3 for the 2 labels of example.com, which validation
  // must refuse (RFC 4035 section 5.3.1).
  struct Eddsa {
    const char* name;
    uint8_t algorithm;
    const char* key;
    uint16_t tag;
    const char* ds;
    const char* signature;
  };
  const Eddsa eddsa[] = {
      {"RFC 8080 6.1 ED25519 first", 15,
       "l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=", 3613,
       "3aa5ab37efce57f737fc1627013fee07bdf241bd10f3b1964ab55c78e79a304b",
       "Edk+IB9KNNWg0HAjm7FazXyrd5m3Rk8zNZbvNpAcM+eysqcUOMIjWoevFkj"
       "H5GaMWeG96GUVZu6ECKOQmemHDg=="},
      {"RFC 8080 6.1 ED25519 second", 15,
       "zPnZ/QwEe7S8C5SPz2OfS5RR40ATk2/rYnE9xHIEijs=", 35217,
       "401781b934e392de492ec77ae2e15d70f6575a1c0bc59c5275c04ebe80c6614c",
       "5LL2obmzdqjWI+Xto5eP5adXt/T5tMhasWvwcyW4L3SzfcRawOle9bodhC+"
       "oip9ayUGjY9T/rL4rN3bOuESGDA=="},
      {"RFC 8080 6.2 ED448 first", 16,
       "3kgROaDjrh0H2iuixWBrc8g2EpBBLCdGzHmn+G2MpTPhpj/OiBVHHSfPodx"
       "1FYYUcJKm1MDpJtIA",
       9713, "6ccf18d5bc5d7fc2fceb1d59d17321402f2aa8d368048db93dd811f5cb2b19c7",
       "Nmc0rgGKpr3GKYXcB1JmqqS4NYwhmechvJTqVzt3jR+Qy/lSLFoIk1L+9e3"
       "9GPL+5tVzDPN3f9kAwiu8KCuPPjtl227ayaCZtRKZuJax7n9NuYlZJIusX0"
       "SOIOKBGzG+yWYtz1/jjbzl5GGkWvREUCUA"},
      {"RFC 8080 6.2 ED448 second", 16,
       "kkreGWoccSDmUBGAe7+zsbG6ZAFQp+syPmYUurBRQc3tDjeMCJcVMRDmgcN"
       "Lp5HlHAMy12VoISsA",
       38353,
       "645ff078b3568f5852b70cb60e8e696cc77b75bfaaffc118cf79cbda1ba28af4",
       "+JjANio/LIzp7osmMYE5XD3H/YES8kXs5Vb9H8MjPS8OAGZMD37+LsCIcjg"
       "5ivt0d4Om/UaqETEAsJjaYe56CEQP5lhRWuD2ivBqE0zfwJTyp4WqvpULbp"
       "vaukswvv/WNEFxzEYQEIm9+xDlXj4pMAMA"},
  };
  for (const Eddsa& e : eddsa) {
    v.push_back({e.name,
                 DnskeyRecord("example.com.", 257, e.algorithm, e.key),
                 e.tag,
                 DsRecord("example.com.", e.tag, e.algorithm, 2, e.ds),
                 {MxRecord("example.com.", 10, "mail.example.com.")},
                 RrsigRecord({"example.com.", dns::kTypeMX, e.algorithm, 3,
                              3600, 1440021600, 1438207200, e.tag,
                              "example.com.", e.signature})});
  }
  return v;
}

// The data the RRSIG's signature was made over: SignedData, with the
// labels field as the RRSIG has it even when it exceeds the owner's.
std::vector<uint8_t> DataAsSigned(Rrsig sig,
                                  std::span<const dns::Record> rrset) {
  const uint8_t labels = sig.labels;
  sig.labels =
      std::min<uint8_t>(labels, RrsigLabelCount(rrset[0].name).value());
  std::vector<uint8_t> data = SignedData(sig, rrset).value();
  data[3] = labels;
  return data;
}

TEST(VectorsTest, KeyTags) {
  for (const Vector& v : Vectors())
    EXPECT_EQ(KeyTag(v.key.rdata), v.key_tag) << v.name;
}

TEST(VectorsTest, PublishedDsMatchesItsKey) {
  for (const Vector& v : Vectors()) {
    if (!v.ds) continue;
    std::optional<Ds> ds = ParseDs(*v.ds);
    ASSERT_TRUE(ds) << v.name;
    EXPECT_TRUE(DsMatches(*ds, v.key.name, v.key)) << v.name;
    // Owner names compare in canonical form.
    std::string upper = v.key.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_TRUE(DsMatches(*ds, upper, v.key)) << v.name;
    Ds wrong = *ds;
    wrong.digest.back() ^= 1;
    EXPECT_FALSE(DsMatches(wrong, v.key.name, v.key)) << v.name;
    EXPECT_FALSE(DsMatches(*ds, "other." + v.key.name, v.key)) << v.name;
  }
}

TEST(VectorsTest, PublishedSignaturesVerify) {
  for (const Vector& v : Vectors()) {
    if (!v.rrsig) continue;
    std::optional<Rrsig> sig = ParseRrsig(*v.rrsig);
    ASSERT_TRUE(sig) << v.name;
    // In the middle of the validity window.
    const uint32_t now = sig->inception / 2 + sig->expiration / 2;
    Verifier verifier(now);
    Outcome got =
        verifier.VerifyRrset(v.rrset, {&*v.rrsig, 1}, sig->signer, {&v.key, 1});
    EXPECT_EQ(got.key_tag, v.key_tag) << v.name;
    if (sig->labels > RrsigLabelCount(v.rrset[0].name)) {
      EXPECT_EQ(got.security, Security::kBogus) << v.name;
      EXPECT_EQ(got.reason, (Reason{Ede::kDnssecBogus,
                                    "RRSIG labels 3 exceed the owner's"}))
          << v.name;
      continue;
    }
    EXPECT_EQ(got.security, Security::kSecure)
        << v.name << ": " << (got.reason ? got.reason->text : "");
    EXPECT_EQ(got.algorithm, sig->algorithm) << v.name;
  }
}

TEST(VectorsTest, AnyFlippedBitFails) {
  for (const Vector& v : Vectors()) {
    if (!v.rrsig) continue;
    std::optional<Rrsig> sig = ParseRrsig(*v.rrsig);
    std::optional<Dnskey> key = ParseDnskey(v.key);
    ASSERT_TRUE(sig && key) << v.name;
    std::vector<uint8_t> data = DataAsSigned(*sig, v.rrset);
    ASSERT_TRUE(
        VerifySignature(sig->algorithm, key->public_key, data, sig->signature))
        << v.name;
    // The first, a middle and the last octet of data, signature and key.
    for (std::vector<uint8_t>* field :
         {&data, &sig->signature, &key->public_key}) {
      for (std::size_t at :
           {std::size_t{0}, field->size() / 2, field->size() - 1}) {
        (*field)[at] ^= 0x10;
        EXPECT_FALSE(VerifySignature(sig->algorithm, key->public_key, data,
                                     sig->signature))
            << v.name << " octet " << at;
        (*field)[at] ^= 0x10;
      }
    }
    // The right signature under another algorithm number.
    EXPECT_FALSE(VerifySignature(sig->algorithm == 8 ? 10 : 8, key->public_key,
                                 data, sig->signature))
        << v.name;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
