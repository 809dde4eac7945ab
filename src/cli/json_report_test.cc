// The -json output, run in-process against a simulated world.
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "dns/message.h"
#include "testing/command_run.h"
#include "testing/sim_world.h"

namespace zorvik::cli {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;
using Words = std::vector<std::string>;

struct JsonRun {
  int status;
  std::string out;
  std::vector<Json> lines;
};

// Runs zorvik with `args`; every line of the output must parse.
JsonRun RunJson(const Words& args,
                const std::shared_ptr<testing::SimWorld>& world) {
  const testing::CommandRun run = testing::RunCommand(args, world);
  JsonRun r{run.status, run.out, {}};
  EXPECT_EQ("", run.err);
  std::istringstream text(r.out);
  for (std::string line; std::getline(text, line);) {
    r.lines.push_back(Json::parse(line));  // throws, failing the test
  }
  return r;
}

std::vector<std::string> Types(const std::vector<Json>& lines) {
  std::vector<std::string> types;
  types.reserve(lines.size());
  for (const Json& line : lines) types.push_back(line.at("type"));
  return types;
}

// The root refers zz. to ns.zz. (198.51.100.1), which answers with an NSID
// that is not printable; www.zz. is an alias of web.zz.
std::shared_ptr<testing::SimWorld> AliasWorld() {
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4",
               testing::SimZone(".")
                   .Delegate("zz.", {{"ns.zz.", {"198.51.100.1"}}})
                   .Handler(milliseconds(1)));
  const testing::SimHandler zz = testing::SimZone("zz.")
                                     .Alias("www.zz.", "web.zz.")
                                     .Address("web.zz.", "198.51.100.9")
                                     .Handler(milliseconds(2));
  world->Serve("198.51.100.1", [zz](const dns::Message& query) {
    testing::SimReply r = zz(query);
    auto reply = std::make_shared<dns::Message>(*r.reply);
    reply->additional.push_back(
        dns::Record{".", dns::kTypeOPT, 1232, 0, {0, 3, 0, 2, 'n', 0x1b}});
    r.reply = std::move(reply);
    return r;
  });
  return world;
}

TEST(JsonReport, EveryEventOfATraceWithACname) {
  auto world = AliasWorld();
  const JsonRun r = RunJson({"zorvik", "-json", "-nsid", "www.zz"}, world);
  EXPECT_EQ(0, r.status);
  // -color is on, but has no effect.
  EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
  ASSERT_EQ((std::vector<std::string>{"start", "step", "delegation", "step",
                                      "cname", "step", "result"}),
            Types(r.lines));
  const uint16_t id = world->Queries().at(0).query.header.id;
  EXPECT_EQ((Json{{"type", "start"},
                  {"schema", 4},
                  {"name", "www.zz."},
                  {"qtype", "A"},
                  {"id", id},
                  {"timeout_ns", 500000000}}),
            r.lines[0]);

  const Json& root = r.lines[1];
  EXPECT_EQ(1, root["step"]);
  EXPECT_EQ(".", root["zone"]);
  EXPECT_EQ("delegation", root["kind"]);
  // The best is the one reply, and the step was decided when it came.
  EXPECT_EQ(25, root["best"]);
  EXPECT_EQ(1000000, root["decided_ns"]);
  EXPECT_EQ((Json{{"id", id},
                  {"opcode", "QUERY"},
                  {"status", "NOERROR"},
                  {"flags", {"qr", "rd"}}}),
            root["header"]);
  ASSERT_EQ(26u, root["responses"].size());
  // The 25 unreachable root addresses fail at once, so they come first.
  EXPECT_EQ((Json{{"server", "A.root-servers.net."},
                  {"address", "2001:503:ba3e::2:30"},
                  {"size", 0},
                  {"sent_ns", 0},
                  {"rtt_ns", 0},
                  {"lookup_ns", 0},
                  {"source", "glue"},
                  {"error", "connect: network is unreachable"},
                  {"nsid", nullptr},
                  {"status", nullptr},
                  {"flags", nullptr},
                  {"sections", nullptr},
                  {"transport", "udp"},
                  {"connect_ns", nullptr},
                  {"truncated", nullptr}}),
            root["responses"][0]);
  const Json& a_root = root["responses"][25];
  EXPECT_EQ("198.41.0.4", a_root["address"]);
  EXPECT_EQ(1000000, a_root["rtt_ns"]);
  EXPECT_EQ(nullptr, a_root["error"]);
  EXPECT_LT(0, a_root["size"]);
  // The referral: its NS record in the authority section, its glue and no
  // OPT record in the additional section.
  EXPECT_EQ("NOERROR", a_root["status"]);
  EXPECT_EQ((Json{"qr", "rd"}), a_root["flags"]);
  EXPECT_EQ(
      (Json{
          {"question", 1}, {"answer", 0}, {"authority", 1}, {"additional", 1}}),
      a_root["sections"]);

  EXPECT_EQ((Json{{"type", "delegation"},
                  {"zone", "zz."},
                  {"servers",
                   {{{"name", "ns.zz."},
                     {"ttl", 172800},
                     {"glue", {"198.51.100.1"}}}}}}),
            r.lines[2]);

  const Json& alias = r.lines[3];
  EXPECT_EQ("cname", alias["kind"]);
  EXPECT_EQ("zz.", alias["zone"]);
  ASSERT_EQ(1u, alias["responses"].size());
  EXPECT_EQ("\\# 2 6e1b", alias["responses"][0]["nsid"]);
  EXPECT_EQ((Json{"qr", "aa", "rd"}), alias["responses"][0]["flags"]);
  // The CNAME, and the OPT record that carries the NSID.
  EXPECT_EQ(
      (Json{
          {"question", 1}, {"answer", 1}, {"authority", 0}, {"additional", 1}}),
      alias["responses"][0]["sections"]);
  EXPECT_EQ(2000000, alias["responses"][0]["rtt_ns"]);
  // Sent once the roots' referral came, a millisecond into the run.
  EXPECT_EQ(1000000, alias["responses"][0]["sent_ns"]);
  EXPECT_EQ((Json{{{"text", "www.zz.\t3600\tIN\tCNAME\tweb.zz."},
                   {"name", "www.zz."},
                   {"ttl", 3600},
                   {"class", "IN"},
                   {"type", "CNAME"},
                   {"rdata", "web.zz."}}}),
            alias["answer"]);
  EXPECT_EQ(
      (Json{{"type", "cname"}, {"alias", "www.zz."}, {"target", "web.zz."}}),
      r.lines[4]);
  EXPECT_EQ("final", r.lines[5]["kind"]);
  EXPECT_EQ("web.zz.", r.lines[5]["name"]);
  EXPECT_FALSE(r.lines[5].contains("answer"));
  EXPECT_EQ((Json{{"type", "result"},
                  {"cold_best_path_ns", 5000000},
                  {"answer",
                   {{{"text", "web.zz.\t3600\tIN\tA\t198.51.100.9"},
                     {"name", "web.zz."},
                     {"ttl", 3600},
                     {"class", "IN"},
                     {"type", "A"},
                     {"rdata", "198.51.100.9"}}}}}),
            r.lines[6]);
}

// A truncated reply asked again over TCP: the response is the TCP exchange,
// with its connect time, and the truncated UDP exchange beside it.
TEST(JsonReport, TheTcpExchangeAfterATruncatedReply) {
  auto world = std::make_shared<testing::SimWorld>();
  const testing::SimHandler root = testing::SimZone(".")
                                       .Address("x.", "198.51.100.9")
                                       .Handler(milliseconds(3));
  world->Serve("198.41.0.4", [root](const dns::Message& query) {
    testing::SimReply r = root(query);
    auto reply = std::make_shared<dns::Message>(*r.reply);
    reply->header.tc = true;
    reply->answer.clear();
    r.reply = std::move(reply);
    return r;
  });
  world->ServeTcp("198.41.0.4", root, milliseconds(2));
  const JsonRun r = RunJson({"zorvik", "-json", "x."}, world);
  EXPECT_EQ(0, r.status);
  ASSERT_EQ((std::vector<std::string>{"start", "step", "result"}),
            Types(r.lines));
  const Json& step = r.lines[1];
  ASSERT_EQ(26u, step["responses"].size());
  const Json& a = step["responses"][25];
  EXPECT_EQ("198.41.0.4", a["address"]);
  EXPECT_EQ("tcp", a["transport"]);
  EXPECT_EQ(2000000, a["connect_ns"]);
  EXPECT_EQ(5000000, a["rtt_ns"]);
  EXPECT_EQ(3000000, a["sent_ns"]);
  EXPECT_EQ(1, a["sections"]["answer"]);
  EXPECT_EQ((Json{{"transport", "udp"},
                  {"size", a["truncated"]["size"]},
                  {"sent_ns", 0},
                  {"rtt_ns", 3000000},
                  {"status", "NOERROR"},
                  {"flags", {"qr", "aa", "tc", "rd"}},
                  {"sections",
                   {{"question", 1},
                    {"answer", 0},
                    {"authority", 0},
                    {"additional", 0}}}}),
            a["truncated"]);
  EXPECT_LT(0, a["truncated"]["size"]);
  EXPECT_EQ(8000000, r.lines[2]["cold_best_path_ns"]);
}

TEST(JsonReport, FailedTracesEndWithAnErrorLine) {
  auto silent = std::make_shared<testing::SimWorld>();  // nothing answers
  JsonRun r = RunJson({"zorvik", "-json", "-color=false", "x."}, silent);
  EXPECT_EQ(1, r.status);
  ASSERT_EQ((std::vector<std::string>{"start", "step", "error"}),
            Types(r.lines));
  // The failed step, with every exchange and no reply.
  EXPECT_EQ("failed", r.lines[1]["kind"]);
  EXPECT_EQ(nullptr, r.lines[1]["header"]);
  EXPECT_EQ(nullptr, r.lines[1]["best"]);
  EXPECT_EQ(26u, r.lines[1]["responses"].size());
  EXPECT_EQ((Json{{"type", "error"},
                  {"error",
                   "dial udp 198.41.0.4:53: connect: network is unreachable"}}),
            r.lines[2]);

  auto loop = std::make_shared<testing::SimWorld>();
  loop->Serve("198.41.0.4", testing::SimZone(".")
                                .Alias("a.", "b.")
                                .Alias("b.", "a.")
                                .Handler(milliseconds(1)));
  r = RunJson({"zorvik", "-json", "a."}, loop);
  EXPECT_EQ(1, r.status);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ((Json{{"type", "error"},
                  {"error", "step limit reached: no answer after 99 steps"}}),
            r.lines.back());
}

TEST(JsonReport, NamesKeepTheirEscapes) {
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4", testing::AnswerWith({}, milliseconds(1)));
  const JsonRun r = RunJson({"zorvik", "-json", "TXT", "a\x1b\n\"b.zz"}, world);
  ASSERT_LE(2u, r.lines.size());
  EXPECT_EQ("a\\027\\010\\\"b.zz.", r.lines[0]["name"]);
  EXPECT_EQ("TXT", r.lines[1]["qtype"]);
  EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
}

// A referral elsewhere is not followed, and the step says so; an empty
// NSID is shown as such.
TEST(JsonReport, AReferralNotFollowedAndAnEmptyNsid) {
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4", [](const dns::Message& query) {
    testing::SimReply r = testing::ReferWith(
        "victim.example.", {{"ns.victim.example.", {"198.51.100.66"}}},
        milliseconds(1))(query);
    auto reply = std::make_shared<dns::Message>(*r.reply);
    reply->additional.push_back(
        dns::Record{".", dns::kTypeOPT, 1232, 0, {0, 3, 0, 0}});
    r.reply = std::move(reply);
    return r;
  });
  // The roots are asked, and their referral to victim.example. is final.
  const JsonRun r =
      RunJson({"zorvik", "-json", "-nsid", "-4", "www.shop.test"}, world);
  EXPECT_EQ(0, r.status);
  ASSERT_EQ((std::vector<std::string>{"start", "step", "result"}),
            Types(r.lines));
  const Json& step = r.lines[1];
  EXPECT_EQ("final", step["kind"]);
  EXPECT_EQ((Json{{"zone", "victim.example."},
                  {"reason", "it does not enclose www.shop.test."}}),
            step["unfollowed_referral"]);
  EXPECT_FALSE(step.contains("not_queried"));
  for (const Json& response : step["responses"]) {
    const bool answered = response["address"] == "198.41.0.4";
    EXPECT_EQ(answered ? Json("\\# 0") : Json(nullptr), response["nsid"]);
  }
}

// Every line of a lookup's step says when that step was decided: the root
// refers the lookup of ns.other. on at 20ms (10 into the lookup), other.'s
// server answers at 30ms; the two root steps before are decided at 10ms.
TEST(JsonReport, ALookupsStepsSayWhenTheyWereDecided) {
  auto world = std::make_shared<testing::SimWorld>();
  world->ServeRoots(
      testing::SimZone(".")
          .Delegate("test.", {{"ns.other.", {}}})
          .Delegate("other.", {{"ns.nic.other.", {"198.51.100.9"}}})
          .Handler(milliseconds(10)));
  world->Serve("198.51.100.9", testing::SimZone("other.")
                                   .Address("ns.other.", "198.51.100.1")
                                   .Handler(milliseconds(10)));
  world->Serve("198.51.100.1",
               testing::AnswerWith(
                   {dns::MakeAddressRecord("www.test.", 300, "198.51.100.2")},
                   milliseconds(5)));
  const JsonRun r = RunJson({"zorvik", "-json", "-4", "www.test"}, world);
  EXPECT_EQ(0, r.status);
  std::map<int64_t, std::set<int64_t>> decided;  // by step
  for (const Json& line : r.lines) {
    if (line["type"] == "exchange") {
      EXPECT_EQ(1, line["lookup"]);
      decided[line["step"]].insert(line["decided_ns"].get<int64_t>());
    }
  }
  EXPECT_EQ(
      (std::map<int64_t, std::set<int64_t>>{{1, {20000000}}, {2, {30000000}}}),
      decided);
}

}  // namespace
}  // namespace zorvik::cli
