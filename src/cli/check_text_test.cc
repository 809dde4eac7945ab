#include "cli/check_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "check/judge.h"
#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::cli {
namespace {

check::StepFindings TwoFindings() {
  check::StepFindings step;
  step.findings.push_back(
      check::Finding{check::Kind::kLame,
                     "example.com.",
                     {"ns2.example.com."},
                     {"192.0.2.2"},
                     "",
                     "REFUSED",
                     "ns2.example.com.(192.0.2.2): lame: REFUSED"});
  step.findings.push_back(check::Finding{check::Kind::kNsTtl,
                                         "example.com.",
                                         {},
                                         {},
                                         "172800",
                                         "3600",
                                         "NS TTL: parent 172800, child 3600"});
  return step;
}

// A fault and a note each have their own prefix and colour.
TEST(FindingsTextTest, OneLinePerFindingYellowWithColour) {
  const auto colors = [](bool on) -> ColorWrap {
    return [on](std::string_view value, int code) {
      return colorize(value, code, on);
    };
  };
  EXPECT_EQ(FindingsText(TwoFindings(), colors(false)),
            "  ! ns2.example.com.(192.0.2.2): lame: REFUSED\n"
            "  i NS TTL: parent 172800, child 3600\n");
  EXPECT_EQ(FindingsText(TwoFindings(), colors(true)),
            "\x1b[33m  ! ns2.example.com.(192.0.2.2): lame: REFUSED\n\x1b[0m"
            "\x1b[34m  i NS TTL: parent 172800, child 3600\n\x1b[0m");
  EXPECT_EQ(FindingsText(check::StepFindings{}, colors(true)), "");
}

// Judges one step of `zone` whose one server answers with `rcode`.
void JudgeStep(check::CheckJudge& judge, const std::string& zone,
               uint8_t rcode) {
  const client::Step step = testing::StepOf(
      1, zone, "www." + zone, dns::kTypeA,
      {testing::ReplyFrom(
          "ns1." + zone, "192.0.2.1",
          testing::AuthReply("www." + zone, dns::kTypeA, rcode))});
  judge.Judge(step);
}

// Judges a step of example.org. whose NS TTL is 3600 at the child and
// 86400 at the parent: a note, not a fault.
void JudgeTtlStep(check::CheckJudge& judge) {
  client::Step step = testing::StepOf(
      2, "example.org.", "www.example.org.", dns::kTypeA,
      {testing::ReplyFrom(
          "ns.example.net.", "192.0.2.1",
          testing::AuthReply("www.example.org.", dns::kTypeA))});
  step.parent = client::Delegation{
      "example.org.", {testing::DelegatedServer("ns.example.net.", 86400, {})}};
  dns::Message ns = testing::AuthReply("example.org.", dns::kTypeNS);
  ns.answer = {dns::MakeNameRecord("example.org.", dns::kTypeNS, 3600,
                                   "ns.example.net.")};
  client::SideQuery side;
  side.question = {"example.org.", dns::kTypeNS, dns::kClassIN};
  side.responses.push_back(
      testing::ReplyFrom("ns.example.net.", "192.0.2.1", std::move(ns)));
  step.side.push_back(std::move(side));
  judge.Judge(step);
}

TEST(SummaryLineTest, FindingsAndZones) {
  check::CheckJudge judge;
  EXPECT_EQ(SummaryLine(judge.Summary()), ";; Check: no findings");
  JudgeStep(judge, "example.com.", 0);
  EXPECT_EQ(SummaryLine(judge.Summary()), ";; Check: no findings");
  JudgeStep(judge, "example.com.", 5);
  EXPECT_EQ(SummaryLine(judge.Summary()), ";; Check: 1 finding in 1 zone");
  JudgeStep(judge, "example.org.", 2);
  JudgeStep(judge, "example.net.", 9);
  EXPECT_EQ(SummaryLine(judge.Summary()), ";; Check: 3 findings in 3 zones");
  JudgeTtlStep(judge);
  EXPECT_EQ(SummaryLine(judge.Summary()),
            ";; Check: 3 findings in 3 zones, 1 note");
}

TEST(SummaryLineTest, NotesAlone) {
  check::CheckJudge judge;
  JudgeTtlStep(judge);
  JudgeTtlStep(judge);
  EXPECT_EQ(SummaryLine(judge.Summary()), ";; Check: no findings, 2 notes");
}

}  // namespace
}  // namespace zorvik::cli
