// Runs with -dnssec and -check: their flags, their lines and JSON fields,
// and the exit statuses they set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "dns/message.h"
#include "testing/command_run.h"
#include "testing/signed_zones.h"
#include "testing/sim_world.h"
#include "testing/steps.h"
#include "testing/usage_text.h"

namespace zorvik::cli {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;
using Words = std::vector<std::string>;

using testing::CommandRun;
using testing::RunCommand;

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(Json::parse(line));  // throws, failing the test
  }
  return lines;
}

// A file holding `text`, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/zorvik-anchor-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    FILE* f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(JudgedRun, FlagAndAnchorErrors) {
  const TempFile malformed(". IN DS 20326 8 2 E06D\n. IN MX 10 mail.\n");
  struct Case {
    Words args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"zorvik", "-trust-anchor", "a", "x."},
       1,
       std::string("flags -trust-anchor and -dnssec-time need -dnssec\n") +
           testing::kUsage},
      {{"zorvik", "-dnssec-time", "20261218000000", "x."},
       1,
       std::string("flags -trust-anchor and -dnssec-time need -dnssec\n") +
           testing::kUsage},
      {{"zorvik", "-dnssec", "-dnssec-time", "friday", "x."},
       2,
       std::string("invalid value \"friday\" for flag -dnssec-time: parse "
                   "error\n") +
           testing::kUsage},
      {{"zorvik", "-dnssec", "-trust-anchor=", "x."},
       2,
       std::string("invalid value \"\" for flag -trust-anchor: empty file "
                   "name\n") +
           testing::kUsage},
      {{"zorvik", "-dnssec", "-trust-anchor", "/nonexistent/anchor", "x."},
       1,
       "zorvik: cannot read /nonexistent/anchor: no such file or directory\n"},
      {{"zorvik", "-dnssec", "-trust-anchor", malformed.path(), "x."},
       1,
       "zorvik: " + malformed.path() + ":2: unknown type \"MX\"\n"},
  };
  for (const Case& c : cases) {
    const auto world = std::make_shared<testing::SimWorld>();
    const CommandRun r = RunCommand(c.args, world);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    // Nothing is sent when the command line is refused.
    EXPECT_TRUE(world->Queries().empty()) << c.args[1];
  }
}

// Every root answers www.zz. itself and the root's SOA, B refuses it.
std::shared_ptr<testing::SimWorld> RefusingRootWorld() {
  auto world = std::make_shared<testing::SimWorld>();
  const testing::SimHandler answer = testing::AnswerWith(
      {dns::MakeAddressRecord("www.zz.", 300, "198.51.100.7")},
      milliseconds(2));
  const testing::SimHandler soa =
      testing::AnswerWith({testing::SoaRecord(".", 1)}, milliseconds(2));
  world->ServeRoots([answer, soa](const dns::Message& q) {
    return q.question.at(0).type == dns::kTypeSOA ? soa(q) : answer(q);
  });
  world->Serve("199.9.14.201", [](const dns::Message& q) {
    return testing::SimReply{testing::MakeReply(q, {}, {}, {}, 5),
                             milliseconds(1), Error()};
  });
  return world;
}

TEST(JudgedRun, CheckFindingsEndTheRunWithStatusFour) {
  const CommandRun r =
      RunCommand({"zorvik", "-color=false", "-4", "-check", "www.zz"},
                 RefusingRootWorld());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("  - NS .: "), std::string::npos);
  EXPECT_NE(r.out.find("  - SOA .: "), std::string::npos);
  EXPECT_NE(
      r.out.find("  ! B.root-servers.net.(199.9.14.201): lame: REFUSED\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(";; Check: 1 finding in 1 zone\n\n"), std::string::npos)
      << r.out;

  const std::vector<Json> lines =
      JsonLines(RunCommand({"zorvik", "-json", "-4", "-check", "www.zz"},
                           RefusingRootWorld())
                    .out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["schema"], 4);
  const Json& step = lines[1];
  ASSERT_EQ(step["check"].size(), 1u);
  EXPECT_EQ(step["check"][0]["kind"], "lame");
  EXPECT_EQ(step["check"][0]["addresses"], Json({"199.9.14.201"}));
  ASSERT_EQ(step["side"].size(), 3u);
  EXPECT_EQ(step["side"][0]["qtype"], "NS");
  EXPECT_EQ(step["side"][0]["responses"].size(), 13u);
  EXPECT_FALSE(step["side"][0].contains("transport"));
  // The SOA again over TCP, which every root serves as it does over UDP.
  EXPECT_EQ(step["side"][2]["qtype"], "SOA");
  EXPECT_EQ(step["side"][2]["transport"], "tcp");
  EXPECT_EQ(step["side"][2]["responses"].size(), 13u);
  EXPECT_EQ(lines[2]["check"],
            (Json{{"findings", 1}, {"notes", 0}, {"zones", 1}}));
}

TEST(JudgedRun, AnUnsignedRootIsBogusUnderTheRootsAnchor) {
  const auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4",
               testing::AnswerWith(
                   {dns::MakeAddressRecord("www.zz.", 300, "198.51.100.7")},
                   milliseconds(2)));
  const CommandRun r =
      RunCommand({"zorvik", "-color=false", "-4", "-dnssec", "www.zz"}, world);
  EXPECT_EQ(r.status, 3);
  // The DNSKEY query finds no keys, so nothing the root says is trusted.
  EXPECT_NE(r.out.find("  - 46 bytes in 2.00ms + 0ms (from glue) lookup on "
                       "A.root-servers.net.(198.41.0.4) [bogus: no DNSKEY "
                       "records (EDE 9)]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(";; DNSSEC: bogus at .: 1 of 1 servers (no DNSKEY "
                       "records (EDE 9)); fastest: bogus at .\n"),
            std::string::npos)
      << r.out;

  const std::vector<Json> lines = JsonLines(
      RunCommand({"zorvik", "-json", "-4", "-dnssec", "www.zz"}, world).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["schema"], 4);
  for (const Json& response : lines[1]["responses"]) {
    if (response["address"] != "198.41.0.4") {
      EXPECT_FALSE(response.contains("dnssec"));
      continue;
    }
    EXPECT_EQ(response["dnssec"], (Json{{"security", "bogus"},
                                        {"ede", 9},
                                        {"reason", "no DNSKEY records"}}));
  }
  EXPECT_EQ(lines[1]["dnssec"]["security"], "bogus");
  EXPECT_EQ(lines[2]["dnssec"]["zone"], ".");
  EXPECT_EQ(lines[2]["dnssec"]["bogus_servers"], 1);
  EXPECT_EQ(lines[2]["dnssec"]["zones"],
            (Json::array({{{"zone", "."},
                           {"bogus_servers", 1},
                           {"servers", 1},
                           {"ede", 9},
                           {"reason", "no DNSKEY records"}}})));
  EXPECT_EQ(lines[2]["dnssec"]["fastest"],
            (Json{{"security", "bogus"}, {"zone", "."}}));
}

}  // namespace
}  // namespace zorvik::cli

namespace zorvik::cli {
namespace {

// The DS record of `zone` as a trust anchor file's line.
std::string AnchorLine(const testing::SignedZone& zone) {
  const dns::Record ds = zone.Ds();
  static const char kHex[] = "0123456789abcdef";
  std::string digest;
  for (std::size_t i = 4; i < ds.rdata.size(); ++i) {
    digest += kHex[ds.rdata[i] >> 4];
    digest += kHex[ds.rdata[i] & 15];
  }
  return zone.zone() + " IN DS " + std::to_string(zone.key_tag()) + " " +
         std::to_string(ds.rdata[2]) + " " + std::to_string(ds.rdata[3]) + " " +
         digest + "\n";
}

// p. (the anchor) and c.p. on one server, which refers straight to
// x.c.p., whose DS c.p. signs: the chain runs through c.p.'s DS and keys,
// asked of that server after the step.
TEST(JudgedRun, AParentThatServesItsChildToo) {
  const testing::SignedZone p("p.", testing::kRfc8080First);
  const testing::SignedZone cp("c.p.", testing::kRfc8080Second);
  const testing::SignedZone xcp("x.c.p.", testing::kRfc8080First);
  const std::string name = "www.x.c.p.";
  const auto world = std::make_shared<testing::SimWorld>();
  world->ServeRoots(testing::ReferWith("p.", {{"ns.p.", {"198.51.100.10"}}},
                                       milliseconds(2)));
  world->Serve("198.51.100.10", [&](const dns::Message& query) {
    const dns::Question& q = query.question.front();
    std::vector<dns::Record> answer;
    std::vector<dns::Record> authority;
    if (q.type == dns::kTypeDNSKEY && q.name == "p.") {
      answer = p.Keys();
    } else if (q.type == dns::kTypeDNSKEY && q.name == "c.p.") {
      answer = cp.Keys();
    } else if (q.type == dns::kTypeDS && q.name == "c.p.") {
      answer = p.Signed({cp.Ds()});
    } else {
      authority = cp.Signed({xcp.Ds()});
      authority.insert(authority.begin(),
                       testing::NsRecord("x.c.p.", "ns.x.c.p."));
    }
    auto reply = std::make_shared<dns::Message>(*testing::MakeReply(
        query, answer, authority,
        {dns::MakeAddressRecord("ns.x.c.p.", 300, "198.51.100.11")}));
    reply->header.aa = !answer.empty();
    return testing::SimReply{reply, milliseconds(3), Error()};
  });
  world->Serve("198.51.100.11", [&](const dns::Message& query) {
    const bool keys = query.question.front().type == dns::kTypeDNSKEY;
    return testing::SimReply{
        testing::MakeReply(
            query, keys ? xcp.Keys()
                        : xcp.Signed({testing::ARecord(name, "198.51.100.7")})),
        milliseconds(3), Error()};
  });
  const TempFile anchor(AnchorLine(p));
  const CommandRun r =
      RunCommand({"zorvik", "-color=false", "-4", "-dnssec", "-trust-anchor",
                  anchor.path(), "-dnssec-time", "20260609000000", name},
                 world);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string p_tag = std::to_string(p.key_tag());
  const std::string cp_tag = std::to_string(cp.key_tag());
  EXPECT_NE(r.out.find("  - DS c.p.: "), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("  + dnssec secure: DS " + p_tag + "/15/2 matches DNSKEY " +
                 p_tag +
                 " (ED25519); c.p. on the same servers: DS of c.p. "
                 "signed by key " +
                 p_tag + "; DS " + cp_tag + "/15/2 matches DNSKEY " + cp_tag +
                 " (ED25519); DS of x.c.p. signed by key " + cp_tag + "\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(";; DNSSEC: secure\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zorvik::cli
