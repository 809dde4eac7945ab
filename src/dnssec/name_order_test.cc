#include "dnssec/name_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::dnssec {
namespace {

// RFC 4034 section 6.1: the example names in canonical order.
TEST(NameOrderTest, CanonicalOrderOfRfc4034) {
  const std::vector<std::string> ordered = {
      "example.",         "a.example.",      "yljkjljk.a.example.",
      "Z.a.example.",     "zABC.a.EXAMPLE.", "z.example.",
      "\\001.z.example.", "*.z.example.",    "\\200.z.example.",
  };
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(CanonicalCompare(ordered[i], ordered[j]), want)
          << ordered[i] << " vs " << ordered[j];
    }
  }
}

TEST(NameOrderTest, CompareCases) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"EXAMPLE.", "example", 0},              // letter case, final dot
      {".", "", 0},                            // both the root
      {".", "a.", -1},                         // the root first
      {"a\\.b.example.", "b.example.", -1},    // the label "a.b" before "b"
      {"a\\.b.example.", "a.b.example.", -1},  // the same, one label up
      {"\\065.example.", "a.example.", 0},     // \065 is A
      {"\\255.example.", "z.example.", 1},     // octets compare unsigned
      {"ab.example.", "a.example.", 1},        // a prefix sorts first
      {"a..example.", "a.example.", -1},       // malformed before any name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CanonicalCompare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(NameOrderTest, LabelCountSubdomainAncestors) {
  EXPECT_EQ(LabelCount("."), 0);
  EXPECT_EQ(LabelCount("a\\.b.example."), 2);
  EXPECT_EQ(LabelCount("*.w.example."), 3);
  EXPECT_EQ(LabelCount("a..b."), 0);

  EXPECT_EQ(
      Ancestors("a.C.x.w.example", "Example."),
      (std::vector<std::string>{"a.c.x.w.example.", "c.x.w.example.",
                                "x.w.example.", "w.example.", "example."}));
  EXPECT_EQ(Ancestors("a\\.b.example.", "."),
            (std::vector<std::string>{"a\\.b.example.", "example.", "."}));
  EXPECT_TRUE(Ancestors("a.other.", "example.").empty());

  EXPECT_EQ(WildcardOf("X.W.example"), "*.x.w.example.");
  EXPECT_EQ(WildcardOf("."), "*.");
}

}  // namespace
}  // namespace zorvik::dnssec
