#include "cli/check_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::cli {
namespace {

using nlohmann::json;

TEST(FindingsJsonTest, EveryFieldOfEveryFinding) {
  check::StepFindings step;
  step.findings.push_back(check::Finding{
      check::Kind::kSerial,
      "example.com.",
      {"ns3.example.com.", "ns3.example.com."},
      {"198.51.100.3", "2001:db8::3"},
      "2026121501",
      "2026121401",
      "ns3.example.com.(198.51.100.3,2001:db8::3): SOA serial 2026121401, "
      "3 servers have 2026121501"});
  step.findings.push_back(check::Finding{check::Kind::kNsTtl,
                                         "example.com.",
                                         {},
                                         {},
                                         "",
                                         "ns4.example.com.",
                                         "child lists \"ns4\\.\"\n"});
  JsonWriter writer;
  writer.BeginObject();
  FindingsJson(writer, step);
  writer.EndObject();
  const json parsed = json::parse(writer.Text());
  const json want = {
      {"check",
       {{{"kind", "serial"},
         {"severity", "fault"},
         {"zone", "example.com."},
         {"servers", {"ns3.example.com.", "ns3.example.com."}},
         {"addresses", {"198.51.100.3", "2001:db8::3"}},
         {"expected", "2026121501"},
         {"found", "2026121401"},
         {"text",
          "ns3.example.com.(198.51.100.3,2001:db8::3): SOA serial "
          "2026121401, 3 servers have 2026121501"}},
        {{"kind", "ns_ttl"},
         {"severity", "note"},
         {"zone", "example.com."},
         {"servers", json::array()},
         {"addresses", json::array()},
         {"expected", ""},
         {"found", "ns4.example.com."},
         {"text", "child lists \"ns4\\.\"\n"}}}}};
  EXPECT_EQ(parsed, want);
}

TEST(FindingsJsonTest, NoFindingsAnEmptyArray) {
  JsonWriter writer;
  writer.BeginObject();
  FindingsJson(writer, check::StepFindings{});
  writer.EndObject();
  EXPECT_EQ(json::parse(writer.Text()), json({{"check", json::array()}}));
}

TEST(CheckSummaryJsonTest, Totals) {
  check::CheckJudge judge;
  for (const char* zone : {"example.com.", "example.org."}) {
    const client::Step step = testing::StepOf(
        1, zone, "example.com.", dns::kTypeA,
        {testing::ReplyFrom("ns1.example.com.", "192.0.2.1",
                            testing::AuthReply("example.com.", dns::kTypeA, 5)),
         testing::ReplyFrom(
             "ns2.example.com.", "192.0.2.2",
             testing::AuthReply("example.com.", dns::kTypeA, 2))});
    judge.Judge(step);
  }
  JsonWriter writer;
  writer.BeginObject();
  CheckSummaryJson(writer, judge.Summary());
  writer.EndObject();
  EXPECT_EQ(json::parse(writer.Text()),
            json({{"check", {{"findings", 4}, {"notes", 0}, {"zones", 2}}}}));
}

}  // namespace
}  // namespace zorvik::cli
