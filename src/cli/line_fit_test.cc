#include "cli/line_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::cli {
namespace {

using Names = std::vector<std::string>;

TEST(Columns, CountsCodePointsAndSkipsColourSequences) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"ns1.example.", 12},
      {"L…", 2},
      {"\x1b[31m2 timeout\x1b[0m ok", 12},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", 8},
      // Each invalid byte counts as one; an unended escape counts nothing.
      {"a\xff\xfe", 3},
      {"ab\x1b[31", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Columns(c.text)) << c.text;
}

TEST(RelativeName, WritesNamesBelowTheZoneAsAZoneFileDoes) {
  struct Case {
    std::string name, zone, want;
  };
  const Case cases[] = {
      {"ns2.example.net.", "example.net.", "ns2"},
      {"f.ns.thirteen-example.com.", "thirteen-example.com.", "f.ns"},
      {"NS1.Example.NET.", "example.net.", "NS1"},
      {"example.net.", "example.net.", "@"},
      {"ns1.example.com.", "example.net.", "ns1.example.com."},
      // Not below: a label that only ends like the zone, or holds its dot.
      {"ns1.badexample.net.", "example.net.", "ns1.badexample.net."},
      {"ns1.a\\.example.net.", "a.example.net.", "ns1.a\\.example.net."},
      {"ns\\.1.a\\.b.example.", "example.", "ns\\.1.a\\.b"},
      {"\\065.example.", "a.example.", "@"},
      // The root's names stay as they are.
      {"L.root-servers.net.", ".", "L.root-servers.net."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, RelativeName(c.name, c.zone)) << c.name << " " << c.zone;
  }
}

TEST(CutName, KeepsLeadingLabelsAndNeverSplitsAnEscape) {
  struct Case {
    std::string name;
    std::size_t labels;
    std::string want;
  };
  const Case cases[] = {
      {"L.root-servers.net.", 2, "L.root-servers…"},
      {"L.root-servers.net.", 1, "L…"},
      {"L.root-servers.net.", 3, "L.root-servers.net."},
      {"f.ns", 1, "f…"},
      {"ns2", 1, "ns2"},
      // An escaped dot is no label's end; \DDD and UTF-8 stay whole.
      {"a\\.b.c.example.", 1, "a\\.b…"},
      {"x\\\\.c.", 1, "x\\\\…"},
      {"\\255\\046z.host.", 1, "\\255\\046z…"},
      {"caf\xc3\xa9.\xe2\x9c\x93.example.", 2, "caf\xc3\xa9.\xe2\x9c\x93…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, CutName(c.name, c.labels)) << c.name;
  }
}

TEST(NameForms, GoRelativeThenLoseLabelsAlike) {
  EXPECT_EQ((std::vector<Names>{
                {"L.root-servers.net.", "b0.org.afilias-nst.org."},
                {"L.root-servers.net.", "b0.org.afilias-nst…"},
                {"L.root-servers…", "b0.org…"},
                {"L…", "b0…"},
            }),
            NameForms({"L.root-servers.net.", "b0.org.afilias-nst.org."}, "."));
  EXPECT_EQ((std::vector<Names>{
                {"f.ns.example.com.", "ns.host.net."},
                {"f.ns", "ns.host.net."},
                {"f.ns", "ns.host…"},
                {"f…", "ns…"},
            }),
            NameForms({"f.ns.example.com.", "ns.host.net."}, "example.com."));
  EXPECT_EQ((std::vector<Names>{{"ns2.example.net."}, {"ns2"}}),
            NameForms({"ns2.example.net."}, "example.net."));
  EXPECT_EQ((std::vector<Names>{{}}), NameForms({}, "example.net."));
}

// A zone name of `n` columns.
std::string Zone(std::size_t n) { return std::string(n - 1, 'z') + "."; }

// A line of a zone, a server name and three parts; cut k drops the last k.
std::string Draw(const std::string& zone, const Names& names, int cuts) {
  std::string line = zone + " best " + names[0];
  const char* parts[] = {" 12345", " abcde", " ABCDE"};
  for (int i = 0; i < 3 - cuts; ++i) line += parts[i];
  return line;
}

// Each case's zone is the widest that still leaves room for its stage.
TEST(FitLine, MakesTheFewestShorteningsThatFit) {
  const std::string server = "ns1.some-long-host-name.example-provider.net.";
  struct Case {
    std::size_t zone;
    std::string want;  // after the zone
  };
  const Case cases[] = {
      {11,
       " best ns1.some-long-host-name.example-provider.net. 12345 abcde "
       "ABCDE"},
      {15, " best ns1.some-long-host-name.example-provider… 12345 abcde ABCDE"},
      {32, " best ns1.some-long-host-name… 12345 abcde ABCDE"},
      {52, " best ns1… 12345 abcde ABCDE"},
      {58, " best ns1… 12345 abcde"},
      {64, " best ns1… 12345"},
      {70, " best ns1…"},
      // A zone that leaves no room is never cut: the last form, wider.
      {71, " best ns1…"},
      {250, " best ns1…"},
  };
  for (const Case& c : cases) {
    const std::string zone = Zone(c.zone);
    const std::string line = FitLine(
        {server}, zone, 3,
        [&](const Names& names, int cuts) { return Draw(zone, names, cuts); });
    EXPECT_EQ(zone + c.want, line);
    // A stage that fits, fills the width: one column more of zone and the
    // next stage is needed.
    if (c.zone <= 70) {
      EXPECT_EQ(kLineColumns, Columns(line)) << line;
    } else {
      EXPECT_LT(kLineColumns, Columns(line)) << line;
    }
  }
}

TEST(FitLine, WritesNamesBelowTheZoneRelativeFirst) {
  const std::string zone = "a-rather-long-zone-name-of-forty-columns.example.";
  const std::string line = FitLine(
      {"ns1." + zone}, zone, 0,
      [&](const Names& names, int) { return zone + " best " + names[0]; });
  EXPECT_EQ(zone + " best ns1", line);
}

}  // namespace
}  // namespace zorvik::cli
