#include "check/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::check {
namespace {

TEST(ExchangesTextTest, AddressesPerServerAndLongListsShortened) {
  const struct {
    std::vector<std::string> servers, addresses;
    std::string text;
  } rows[] = {
      {{}, {}, ""},
      {{"ns1.example.com."}, {"192.0.2.1"}, "ns1.example.com.(192.0.2.1)"},
      {{"ns1.example.com.", "ns2.example.com.", "ns1.example.com."},
       {"192.0.2.1", "192.0.2.2", "2001:db8::1"},
       "ns1.example.com.(192.0.2.1,2001:db8::1), ns2.example.com.(192.0.2.2)"},
      {{"a.", "b.", "c.", "d.", "e.", "b."},
       {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5",
        "192.0.2.6"},
       "a.(192.0.2.1), b.(192.0.2.2,192.0.2.6), c.(192.0.2.3) and 2 more"},
  };
  for (const auto& row : rows) {
    Finding f;
    f.servers = row.servers;
    f.addresses = row.addresses;
    EXPECT_EQ(ExchangesText(f), row.text);
  }
}

TEST(ShortListTest, FirstItemsThenHowManyMore) {
  EXPECT_EQ(ShortList({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(ShortList({"a", "b", "c", "d"}), "a, b, c and 1 more");
  EXPECT_EQ(ShortList({"a", "b", "c", "d"}, 1), "a and 3 more");
  EXPECT_EQ(ShortList({}), "");
}

TEST(KindTest, NamesAndFaults) {
  const struct {
    Kind kind;
    const char* name;
    bool fault;
  } rows[] = {
      {Kind::kDiffers, "differs", true},
      {Kind::kLame, "lame", true},
      {Kind::kNsParentOnly, "ns_parent_only", true},
      {Kind::kNsChildOnly, "ns_child_only", true},
      {Kind::kGlueParentOnly, "glue_parent_only", true},
      {Kind::kAddressChildOnly, "address_child_only", true},
      {Kind::kSerial, "serial", true},
      {Kind::kNsTtl, "ns_ttl", false},
  };
  StepFindings step;
  int faults = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(KindName(row.kind), row.name);
    EXPECT_EQ(IsFault(row.kind), row.fault) << row.name;
    step.findings.push_back(
        Finding{row.kind, "example.com.", {}, {}, "", "", row.name});
    faults += row.fault ? 1 : 0;
    EXPECT_EQ(CountFaults(step), faults) << row.name;
  }
}

TEST(RcodeTextTest, MnemonicOrNumber) {
  EXPECT_EQ(RcodeText(0), "NOERROR");
  EXPECT_EQ(RcodeText(5), "REFUSED");
  EXPECT_EQ(RcodeText(9), "NOTAUTH");
  EXPECT_EQ(RcodeText(16), "BADSIG");
  EXPECT_EQ(RcodeText(12), "RCODE12");
}

}  // namespace
}  // namespace zorvik::check
