// The engine's side of a step judge: its side questions go out in the
// step's fan-out, every reply is kept, and it judges each step, in order,
// before the step is reported.
#include "client/judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "testing/sim_world.h"
#include "testing/trace_query.h"

namespace zorvik::client {
namespace {

using testing::TraceQuery;

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

// Asks NS and SOA of every zone and records the zones it was asked about.
class RecordingJudge : public StepJudge {
 public:
  std::vector<dns::Question> SideQuestions(const Step& step) override {
    const std::string& zone = step.zone;
    zones.push_back(zone);
    return {{zone, dns::kTypeNS}, {zone, dns::kTypeSOA}, {zone, dns::kTypeNS}};
  }

  std::vector<std::string> zones;
};

std::shared_ptr<sim::SimWorld> TwoLevelWorld() {
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(
      sim::SimZone(".")
          .Delegate("a.", {{"ns1.a.", {"198.51.100.1", "2001:db8::1"}},
                           {"ns2.a.", {"198.51.100.2"}}})
          .Handler(ms(10)));
  const sim::SimHandler zone =
      sim::SimZone("a.").Address("www.a.", "203.0.113.1").Handler(ms(5));
  for (const char* addr : {"198.51.100.1", "2001:db8::1", "198.51.100.2"}) {
    world->Serve(addr, zone);
  }
  return world;
}

TEST(StepJudgeTest, SideQuestionsGoToEveryAddressOfCompleteSteps) {
  const auto world = TwoLevelWorld();
  Client client(world, ms(500));
  RecordingJudge judge;
  client.AddJudge(judge);
  std::vector<Step> steps;
  const TraceResult result = client.RecursiveQuery(
      TraceQuery("www.a."), [&](const Step& step) { steps.push_back(step); });
  ASSERT_EQ(result.end, TraceEnd::kAnswer);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].number, 1);
  EXPECT_EQ(steps[1].number, 2);
  EXPECT_EQ(judge.zones, (std::vector<std::string>{".", "a."}));

  const Step& child = steps[1];
  // A question asked twice goes out once.
  ASSERT_EQ(child.side.size(), 2u);
  EXPECT_EQ(child.side[0].question, (dns::Question{"a.", dns::kTypeNS}));
  EXPECT_EQ(child.side[1].question, (dns::Question{"a.", dns::kTypeSOA}));
  for (const SideQuery& side : child.side) {
    std::set<std::string> addrs;
    for (const Response& r : side.responses) {
      EXPECT_TRUE(r.ErrorFree()) << r.Addr;
      addrs.insert(r.Addr);
    }
    EXPECT_EQ(addrs, (std::set<std::string>{"198.51.100.1", "2001:db8::1",
                                            "198.51.100.2"}));
  }
  // Every reply of the step itself is kept for the judge.
  ASSERT_EQ(child.responses.size(), 3u);
  for (const Response& r : child.responses) EXPECT_TRUE(r.ErrorFree());
  // The best indexes the step's own responses: on a tie, the first sent.
  ASSERT_TRUE(child.best);
  EXPECT_EQ(child.Best().Addr, "198.51.100.1");
  // The side queries carry the step's ID and EDNS, with their own question.
  std::size_t soa_queries = 0;
  for (const sim::SimQuery& q : world->Queries()) {
    EXPECT_EQ(q.query.header.id, child.query.header.id);
    EXPECT_EQ(q.query.additional, child.query.additional);
    if (q.query.question.at(0).type == dns::kTypeSOA) ++soa_queries;
  }
  EXPECT_EQ(soa_queries, 26u + 3u);
}

// Asks the follow-up question TXT of the zone only when the NS replies of
// the step carry no answer.
class FollowingJudge : public RecordingJudge {
 public:
  std::vector<dns::Question> FollowUpQuestions(const Step& step) override {
    followed.push_back(step.number);
    for (const SideQuery& side : step.side) {
      for (const Response& r : side.responses) {
        if (r.ErrorFree() && !r.Msg->answer.empty()) return {};
      }
    }
    return {{step.zone, dns::kTypeTXT}};
  }
  std::vector<int> followed;
};

TEST(StepJudgeTest, FollowUpQuestionsJoinTheStepBeforeItIsJudged) {
  const auto world = TwoLevelWorld();
  Client client(world, ms(500));
  FollowingJudge judge;
  client.AddJudge(judge);
  std::vector<Step> steps;
  client.RecursiveQuery(TraceQuery("www.a."),
                        [&](const Step& step) { steps.push_back(step); });
  EXPECT_EQ(judge.followed, (std::vector<int>{1, 2}));
  ASSERT_EQ(steps.size(), 2u);
  for (const Step& step : steps) {
    // Neither zone answers NS with records here: each step asked TXT too,
    // of every address, and kept the step's own responses.
    ASSERT_EQ(step.side.size(), 3u) << step.number;
    EXPECT_EQ(step.side[2].question, (dns::Question{step.zone, dns::kTypeTXT}));
    EXPECT_EQ(step.side[2].responses.size(), step.responses.size());
    EXPECT_EQ(step.side[0].responses.size(), step.responses.size());
    EXPECT_FALSE(step.responses.empty());
  }
}

// A step's parent is the delegation the step before it followed into the
// step's zone: none for the root's step, none after a CNAME.
TEST(StepJudgeTest, EachStepCarriesTheDelegationThatLedToIt) {
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(sim::SimZone(".")
                        .Delegate("a.", {{"ns1.a.", {"198.51.100.1"}},
                                         {"ns2.a.", {"198.51.100.2"}}})
                        .Delegate("b.", {{"ns.b.", {"198.51.100.3"}}})
                        .Handler(ms(10)));
  const sim::SimHandler a =
      sim::SimZone("a.").Alias("www.a.", "www.b.").Handler(ms(5));
  world->Serve("198.51.100.1", a);
  world->Serve("198.51.100.2", a);
  world->Serve(
      "198.51.100.3",
      sim::SimZone("b.").Address("www.b.", "203.0.113.2").Handler(ms(5)));
  Client client(world, ms(500));
  RecordingJudge judge;
  client.AddJudge(judge);
  std::vector<Step> steps;
  const TraceResult result = client.RecursiveQuery(
      TraceQuery("www.a."), [&](const Step& step) { steps.push_back(step); });
  ASSERT_EQ(result.end, TraceEnd::kAnswer);
  std::vector<std::string> parents;
  for (const Step& step : steps) {
    std::string text = step.zone + " <- ";
    if (step.parent) {
      text += step.parent->zone;
      for (const Server& s : step.parent->servers) text += " " + s.Name;
    } else {
      text += "none";
    }
    parents.push_back(text);
  }
  EXPECT_EQ(parents,
            (std::vector<std::string>{". <- none", "a. <- a. ns1.a. ns2.a.",
                                      ". <- none", "b. <- b. ns.b."}));
}

TEST(StepJudgeTest, SideQueriesAreCountedInTheRunsBudget) {
  const auto world = TwoLevelWorld();
  // The root step's 26 exchanges and its 26 NS queries; nothing is left
  // for its SOA queries.
  Client client(world, ms(500), AddressFamily::kAny, 52);
  RecordingJudge judge;
  client.AddJudge(judge);
  std::vector<Step> steps;
  client.RecursiveQuery(TraceQuery("www.a."),
                        [&](const Step& step) { steps.push_back(step); });
  ASSERT_FALSE(steps.empty());
  const Step& root = steps.front();
  ASSERT_EQ(root.side.size(), 2u);
  EXPECT_EQ(root.side[0].responses.size(), 26u);
  EXPECT_TRUE(root.side[0].not_sent.empty());
  EXPECT_TRUE(root.side[1].responses.empty());
  ASSERT_EQ(root.side[1].not_sent.size(), 1u);
  EXPECT_EQ(root.side[1].not_sent[0].count, 26u);
}

TEST(StepJudgeTest, WithoutJudgesOnlyTheBestReplyIsKept) {
  const auto world = TwoLevelWorld();
  Client client(world, ms(500));
  std::vector<Step> steps;
  client.RecursiveQuery(TraceQuery("www.a."),
                        [&](const Step& step) { steps.push_back(step); });
  ASSERT_EQ(steps.size(), 2u);
  for (const Step& step : steps) {
    EXPECT_TRUE(step.side.empty());
    for (std::size_t i = 0; i < step.responses.size(); ++i) {
      EXPECT_EQ(step.responses[i].Msg != nullptr, i == step.best);
    }
  }
}

}  // namespace
}  // namespace zorvik::client
