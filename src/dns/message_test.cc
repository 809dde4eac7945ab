#include "dns/message.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "testing/dns_builders.h"

namespace zorvik::dns {
namespace {

using testing::Hex;

TEST(MessageTest, RandomIdVaries) {
  std::set<uint16_t> seen;
  for (int i = 0; i < 300; ++i) seen.insert(RandomId());
  EXPECT_GT(seen.size(), 1u);
}

TEST(MessageTest, SetQuestionAndEdns0) {
  Message m;
  m.question.push_back(Question{"old.", kTypeNS, 3});
  m.SetQuestion("example.com.", kTypeMX);
  m.SetEdns0(4096, true);
  Message want;
  want.header.id = m.header.id;
  want.header.rd = true;
  want.question = {Question{"example.com.", kTypeMX, kClassIN}};
  want.additional = {Record{".", kTypeOPT, 4096, 0x8000, {}}};
  EXPECT_EQ(m, want);

  Message plain;
  plain.SetEdns0(1232, false);
  EXPECT_EQ(plain.additional,
            (std::vector<Record>{Record{".", kTypeOPT, 1232, 0, {}}}));
}

TEST(MessageTest, RequestNsidAddsAnEmptyOptionToTheOptRecord) {
  Message m;
  m.SetQuestion("example.com.", kTypeA);
  m.SetEdns0(4096, true);
  m.RequestNsid();
  ASSERT_EQ(m.additional.size(), 1u);
  EXPECT_EQ(m.additional[0].rdata, (std::vector<uint8_t>{0, 3, 0, 0}));
  // It reads back as an empty NSID.
  EXPECT_EQ(Nsid(m), std::optional<std::string>(""));

  Message without_opt;
  without_opt.RequestNsid();
  EXPECT_TRUE(without_opt.additional.empty());
}

TEST(MessageTest, NsidReadsTheOptionFromTheOptRecord) {
  struct Case {
    const char* label;
    std::vector<uint8_t> rdata;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"text", {0, 3, 0, 3, 'a', 'b', 'c'}, "abc"},
      {"after a cookie",
       {0, 10, 0, 2, 0xaa, 0xbb, 0, 3, 0, 2, 0x00, 0xff},
       std::string("\x00\xff", 2)},
      {"empty", {0, 3, 0, 0}, ""},
      {"empty, before another option", {0, 3, 0, 0, 0, 10, 0, 1, 7}, ""},
      {"empty, after an empty option", {0, 10, 0, 0, 0, 3, 0, 0}, ""},
      {"the first of two", {0, 3, 0, 1, 'a', 0, 3, 0, 1, 'b'}, "a"},
      {"before a truncated option", {0, 3, 0, 1, 'a', 0, 10}, "a"},
      {"other option only", {0, 10, 0, 1, 7}, std::nullopt},
      {"length past the end", {0, 3, 0, 9, 'a'}, std::nullopt},
      {"earlier option past the end", {0, 10, 0, 9, 0, 3, 0, 0}, std::nullopt},
      {"truncated option header", {0, 3, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    Message m;
    m.additional = {Record{"ns.", kTypeA, kClassIN, 0, {0, 3, 0, 1}},
                    Record{".", kTypeOPT, 4096, 0, c.rdata}};
    EXPECT_EQ(Nsid(m), c.want) << c.label;
  }
  EXPECT_EQ(Nsid(Message()), std::nullopt);

  // Only the first OPT record is read.
  Message two;
  two.additional = {Record{".", kTypeOPT, 4096, 0, {0, 10, 0, 0}},
                    Record{".", kTypeOPT, 4096, 0, {0, 3, 0, 1, 'x'}}};
  EXPECT_EQ(Nsid(two), std::nullopt);
}

TEST(MessageTest, SetQuestionDrawsFreshIds) {
  Message m;
  std::set<uint16_t> seen;
  for (int i = 0; i < 300; ++i) {
    m.SetQuestion("a.", kTypeA);
    seen.insert(m.header.id);
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST(MessageTest, TargetName) {
  struct Case {
    uint16_t type;
    const char* rdata_hex;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {kTypeNS, "03 6e7331 01 61 00", "ns1.a."},
      {kTypeCNAME, "01 42 00", "B."},
      {kTypeCNAME, "00", "."},
      {kTypeMX, "0001 01 61 00", std::nullopt},
      {kTypeNS, "01 61 00 00", std::nullopt},  // trailing octet
      {kTypeNS, "01 61", std::nullopt},
      {kTypeNS, "", std::nullopt},
  };
  for (const Case& c : cases) {
    Record rr{"x.", c.type, kClassIN, 1, Hex(c.rdata_hex)};
    EXPECT_EQ(TargetName(rr), c.want) << c.rdata_hex;
  }
}

TEST(MessageTest, AddressText) {
  struct Case {
    uint16_t type;
    const char* rdata_hex;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {kTypeA, "cb007101", "203.0.113.1"},
      {kTypeAAAA, "20010db8000000000000000000000035", "2001:db8::35"},
      {kTypeAAAA, "00000000000000000000ffffcb007101", "203.0.113.1"},
      {kTypeA, "cb0071", std::nullopt},
      {kTypeAAAA, "cb007101", std::nullopt},
      {kTypeNS, "cb007101", std::nullopt},
  };
  for (const Case& c : cases) {
    Record rr{"x.", c.type, kClassIN, 1, Hex(c.rdata_hex)};
    EXPECT_EQ(AddressText(rr), c.want) << c.rdata_hex;
  }
}

TEST(MessageTest, Builders) {
  EXPECT_EQ(MakeAddressRecord("a.", 5, "198.51.100.9"),
            (Record{"a.", kTypeA, kClassIN, 5, Hex("c6336409")}));
  EXPECT_EQ(MakeAddressRecord("a.", 6, "2001:db8::9"),
            (Record{"a.", kTypeAAAA, kClassIN, 6,
                    Hex("20010db8000000000000000000000009")}));
  EXPECT_EQ(MakeNameRecord("a.", kTypeNS, 7, "ns.b."),
            (Record{"a.", kTypeNS, kClassIN, 7, Hex("026e73 0162 00")}));
}

TEST(MessageTest, OpcodeAndRcodeMnemonics) {
  const struct {
    unsigned code;
    std::string_view opcode, rcode;
  } rows[] = {
      {0, "QUERY", "NOERROR"},
      {1, "IQUERY", "FORMERR"},
      {2, "STATUS", "SERVFAIL"},
      {3, "", "NXDOMAIN"},
      {4, "NOTIFY", "NOTIMP"},
      {5, "UPDATE", "REFUSED"},
      {6, "", "YXDOMAIN"},
      {9, "", "NOTAUTH"},
      {15, "", ""},
      {16, "", "BADSIG"},
      {23, "", "BADCOOKIE"},
      {24, "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(OpcodeMnemonic(row.code), row.opcode) << row.code;
    EXPECT_EQ(RcodeMnemonic(row.code), row.rcode) << row.code;
  }
  EXPECT_EQ(RcodeMnemonic(kRcodeServFail), "SERVFAIL");
  EXPECT_EQ(RcodeMnemonic(kRcodeRefused), "REFUSED");
  EXPECT_EQ(RcodeMnemonic(kRcodeNotAuth), "NOTAUTH");
  EXPECT_EQ(RcodeMnemonic(kRcodeNXDomain), "NXDOMAIN");
  EXPECT_EQ(RcodeMnemonic(kRcodeYXDomain), "YXDOMAIN");
}

}  // namespace
}  // namespace zorvik::dns
