#include "cli/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "client/types.h"
#include "dns/message.h"
#include "dns/name.h"
#include "dns/wire.h"
#include "net/transport.h"
#include "testing/captured_output.h"
#include "testing/command_run.h"
#include "testing/dns_builders.h"
#include "testing/sim_world.h"
#include "testing/usage_text.h"

namespace zorvik::cli {
namespace {

using std::chrono::microseconds;
using Words = std::vector<std::string>;

using testing::kUsage;

using testing::CommandRun;
using testing::RunCommand;

std::string Grey(bool colors, const std::string& text) {
  return colors ? "\x1b[90m" + text + "\x1b[0m" : text;
}

// The server lines of a first step in which only A.ROOT-SERVERS.NET. on
// 198.41.0.4 answered, with `size` octets after 1.50 ms: the other 25 root
// addresses fail at once and so arrive first, in address order.
std::string RootLines(bool colors, int size) {
  std::string lines;
  for (const client::Server& root : client::rootServers) {
    for (const std::string& addr : root.Addrs) {
      if (addr == "198.41.0.4") continue;
      lines +=
          Grey(colors, "  - 0 bytes in 0.00ms + 0ms (from glue) lookup on " +
                           root.Name + "(" + addr + ")");
      lines += ": ";
      lines += colors ? "\x1b[31mconnect: network is unreachable\x1b[0m"
                      : "connect: network is unreachable";
      lines += "\n";
    }
  }
  lines += Grey(colors, "  - " + std::to_string(size) +
                            " bytes in 1.50ms + 0ms (from glue) lookup on " +
                            client::rootServers[0].Name + "(198.41.0.4)") +
           "\n";
  return lines;
}

std::string Id(const testing::SimWorld& world) {
  const auto queries = world.Queries();
  return queries.empty() ? "none" : std::to_string(queries[0].query.header.id);
}

TEST(Run, FinalOutputWithAndWithoutColours) {
  for (const bool colors : {false, true}) {
    auto world = std::make_shared<testing::SimWorld>();
    world->Serve(
        "198.41.0.4",
        testing::AnswerWith(
            {dns::MakeAddressRecord("example.com.", 300, "198.51.100.7"),
             dns::MakeAddressRecord("example.com.", 300, "2001:db8::7")},
            microseconds(1500)));
    const Words args = colors ? Words{"zorvik", "example.com"}
                              : Words{"zorvik", "-color=false", "example.com"};
    const CommandRun r = RunCommand(args, world);
    // 12 + 17 + 27 + 39 octets.
    const std::string want =
        "1 - query A example.com.: opcode: QUERY, status: NOERROR, id: " +
        Id(*world) + ", flags: qr aa rd;\n" + RootLines(colors, 95) + "\n" +
        (colors ? "\x1b[37m;; Cold best path time: 1.5ms\n\n\x1b[0m"
                : ";; Cold best path time: 1.5ms\n\n") +
        "example.com.\t300\tIN\tA\t198.51.100.7\n"
        "example.com.\t300\tIN\tAAAA\t2001:db8::7\n";
    EXPECT_EQ(0, r.status) << colors;
    EXPECT_EQ(want, r.out) << colors;
    EXPECT_EQ("", r.err) << colors;
  }
}

TEST(Run, EmptyAnswerEndsWithTheColdPathLine) {
  struct Case {
    Words args;
    std::string tail;
  };
  const Case cases[] = {
      {{"zorvik", "--color=0", "nx.example"},
       "\n;; Cold best path time: 1.5ms\n\n"},
      {{"zorvik", "nx.example"},
       "\n\x1b[37m;; Cold best path time: 1.5ms\n\n\x1b[0m"},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    world->Serve("198.41.0.4", [](const dns::Message& query) {
      return testing::SimReply{testing::MakeReply(query, {}, {}, {}, 3),
                               microseconds(1500), Error()};
    });
    const CommandRun r = RunCommand(c.args, world);
    const bool colors = c.args.size() == 2;
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("1 - query A nx.example.: opcode: QUERY, status: NXDOMAIN, id: " +
                  Id(*world) + ", flags: qr aa rd;\n" +
                  RootLines(colors, 12 + 16) + c.tail,
              r.out);
  }
}

TEST(Run, FailedTracePrintsTheWholeErrorText) {
  struct Case {
    Words args;
    std::string out;
  };
  const Case cases[] = {
      {{"zorvik", "-color=false", "example.com"},
       "*** error: dial udp 198.41.0.4:53: connect: network is unreachable\n"},
      {{"zorvik", "example.com"},
       "\x1b[31m*** error: dial udp 198.41.0.4:53: connect: network is "
       "unreachable\n\x1b[0m"},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();  // no server answers
    const CommandRun r = RunCommand(c.args, world);
    EXPECT_EQ(1, r.status);
    // The failed step, then the error line.
    EXPECT_EQ(0u, r.out.find("1 - query A example.com.\n")) << r.out;
    ASSERT_GE(r.out.size(), c.out.size());
    EXPECT_EQ(c.out, r.out.substr(r.out.size() - c.out.size()));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(26u, world->Queries().size());
  }
}

TEST(Run, StepLimitEndsWithAnErrorLine) {
  // a. and b. are aliases of each other: the trace never gets an answer.
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4", testing::SimZone(".")
                                 .Alias("a.", "b.")
                                 .Alias("b.", "a.")
                                 .Handler(microseconds(1500)));
  const CommandRun r = RunCommand({"zorvik", "-color=false", "a."}, world);
  EXPECT_EQ(1, r.status);
  const std::string first = "1 - query A a.: opcode: QUERY, status: NOERROR";
  EXPECT_EQ(first, r.out.substr(0, first.size()));
  EXPECT_NE(std::string::npos, r.out.find("\n\n99 - query A a.: "));
  EXPECT_EQ(std::string::npos, r.out.find("\n100 - query"));
  const std::string tail =
      "a.\t3600\tIN\tCNAME\tb.\n"
      "\n~ following CNAME a. -> b.\n"
      "*** error: step limit reached: no answer after 99 steps\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
}

// The run's deadline is 240 timeouts: 2m0s by default, and it follows
// -timeout.
TEST(Run, RunDeadlineEndsWithAnErrorLineAfterWhatWasPrinted) {
  const struct {
    Words flags;
    std::string deadline;
    std::chrono::nanoseconds now;
  } cases[] = {
      {{}, "2m0s", std::chrono::minutes(2)},
      {{"-timeout", "450ms"}, "1m48s", std::chrono::seconds(108)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deadline);
    auto world = std::make_shared<testing::SimWorld>();
    testing::ServeSlowChain(*world, 4, 90, std::chrono::milliseconds(400));
    Words args = {"zorvik", "-color=false"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("www.l4.l3.l2.l1.slow.");
    const CommandRun r = RunCommand(args, world);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.out.find("\n3 - query A www.l4.l3.l2.l1.slow.: "));
    const std::string tail =
        "\n*** error: run deadline of " + c.deadline + " reached\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    EXPECT_EQ(world->Now(), c.now);
  }
}

TEST(Run, UsageErrorsSendNothing) {
  const Words cases[] = {
      {"zorvik"},
      {"zorvik", "MX"},
      {"zorvik", "-color"},
      {"zorvik", "A", "MX"},
      {"zorvik", "-color=false", "None"},
      {"zorvik", "--", "AAAA"},
      {"zorvik", "a.example", "b.example"},
      {"zorvik", "mx", "example.com"},
      {"zorvik", "example.com", "-color"},
      {"zorvik", "", ""},
      // Flags do not count, but positional words past two do.
      {"zorvik", "-color=false", "MX", "example.com", "x"},
      {"zorvik", "--", "MX", "example.com", "AAAA"},
      {"zorvik", "-color=false", "--"},
  };
  for (const Words& args : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    const CommandRun r = RunCommand(args, world);
    EXPECT_EQ(1, r.status) << args.size() << " " << args.back();
    EXPECT_EQ("", r.out) << args.back();
    EXPECT_EQ(kUsage, r.err) << args.back();
    EXPECT_TRUE(world->Queries().empty()) << args.back();
  }
}

TEST(Run, BothFamiliesAreAUsageError) {
  for (const Words& args : {Words{"zorvik", "-4", "-6", "example.com"},
                            Words{"zorvik", "-6", "--4=true", "example.com"}}) {
    auto world = std::make_shared<testing::SimWorld>();
    const CommandRun r = RunCommand(args, world);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string("flags -4 and -6 exclude each other\n") + kUsage,
              r.err);
    EXPECT_TRUE(world->Queries().empty());
  }
}

TEST(Run, ShortAndJsonAreAUsageError) {
  for (const Words& args :
       {Words{"zorvik", "-short", "-json", "example.com"},
        Words{"zorvik", "--json=true", "-short=1", "-nsid", "example.com"}}) {
    auto world = std::make_shared<testing::SimWorld>();
    const CommandRun r = RunCommand(args, world);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(
        std::string("flags -short and -json exclude each other\n") + kUsage,
        r.err);
    EXPECT_TRUE(world->Queries().empty());
  }
}

// -short writes one line per step and then the text report's result lines.
TEST(Run, ShortWritesOneLinePerStep) {
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4",
               testing::AnswerWith({dns::MakeAddressRecord("example.com.", 300,
                                                           "198.51.100.7")},
                                   microseconds(1500)));
  const CommandRun r =
      RunCommand({"zorvik", "-short", "-color=false", "example.com"}, world);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "1 . NOERROR 1 RR: 1 ok, 25 unreachable; best A.root-servers.net. "
      "1.5ms\n"
      "\n;; Cold best path time: 1.5ms\n\n"
      "example.com.\t300\tIN\tA\t198.51.100.7\n",
      r.out);
  EXPECT_EQ("", r.err);
}

// -short gives a glueless best server's cost with its lookup time, and the
// lookup's line names the sub-trace the engine ran: its time and the zones
// it asked.
TEST(Run, ShortNamesTheLookupsPath) {
  auto world = std::make_shared<testing::SimWorld>();
  world->ServeRoots(
      testing::SimZone(".")
          .Delegate("test.", {{"ns.other.", {}}})
          .Delegate("other.", {{"ns.nic.other.", {"198.51.100.9"}}})
          .Handler(std::chrono::milliseconds(10)));
  world->Serve("198.51.100.9", testing::SimZone("other.")
                                   .Address("ns.other.", "198.51.100.1")
                                   .Handler(std::chrono::milliseconds(10)));
  world->Serve("198.51.100.1",
               testing::AnswerWith(
                   {dns::MakeAddressRecord("www.test.", 300, "198.51.100.2")},
                   std::chrono::milliseconds(5)));
  const CommandRun r =
      RunCommand({"zorvik", "-short", "-4", "-color=false", "www.test"}, world);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("\n2 test. NOERROR 1 RR: 1 ok; best ns.other. 25.0ms "
                       "(20.0ms lookup)\n  lookup ns.other. 20.0ms: A 20.0ms "
                       "via . > other.\n"))
      << r.out;
}

// -html writes the page beside the report; a file that cannot be written
// stops the run before it sends anything.
TEST(Run, HtmlWritesThePageBesideTheReport) {
  char dir[] = "/tmp/zorvik-page-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string page = std::string(dir) + "/page.html";
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4",
               testing::AnswerWith({dns::MakeAddressRecord("example.com.", 300,
                                                           "198.51.100.7")},
                                   microseconds(1500)));
  const CommandRun plain =
      RunCommand({"zorvik", "-short", "-color=false", "example.com"}, world);
  const CommandRun r = RunCommand(
      {"zorvik", "-short", "-color=false", "-html", page, "example.com"},
      world);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(plain.out, r.out);
  EXPECT_EQ("", r.err);
  std::FILE* file = std::fopen(page.c_str(), "r");
  ASSERT_NE(nullptr, file);
  std::string text(1 << 20, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  EXPECT_EQ(0u, text.find("<!DOCTYPE html>"));
  // One bar per exchange: the 26 root addresses.
  std::size_t bars = 0;
  for (std::size_t at = 0;
       (at = text.find("<rect class=\"bar\"", at)) != std::string::npos; ++at) {
    ++bars;
  }
  EXPECT_EQ(26u, bars);
  std::remove(page.c_str());

  auto quiet = std::make_shared<testing::SimWorld>();
  const std::string missing = std::string(dir) + "/no/such/dir/page.html";
  const CommandRun bad =
      RunCommand({"zorvik", "-html", missing, "example.com"}, quiet);
  EXPECT_EQ(1, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_EQ("zorvik: cannot write " + missing + ": no such file or directory\n",
            bad.err);
  EXPECT_TRUE(quiet->Queries().empty());
  rmdir(dir);

  const CommandRun empty =
      RunCommand({"zorvik", "-html=", "example.com"}, quiet);
  EXPECT_EQ(2, empty.status);
  EXPECT_EQ(
      std::string("invalid value \"\" for flag -html: empty file name\n") +
          kUsage,
      empty.err);
}

TEST(Run, FamilyFlagsQueryOnlyTheirAddresses) {
  struct Case {
    Words args;
    std::size_t queries;
    bool ipv6;
  };
  const Case cases[] = {
      {{"zorvik", "-4", "example.com"}, 13, false},
      {{"zorvik", "-6", "example.com"}, 13, true},
      {{"zorvik", "-4=false", "-6=0", "example.com"}, 26, false},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();  // no server answers
    const CommandRun r = RunCommand(c.args, world);
    EXPECT_EQ(1, r.status);
    ASSERT_EQ(c.queries, world->Queries().size()) << c.args[1];
    if (c.queries == 13) {
      for (const testing::SimQuery& q : world->Queries()) {
        EXPECT_EQ(c.ipv6, q.addr.find(':') != std::string::npos) << q.addr;
      }
    }
  }
}

// A step with nothing to query is shown, with why each server had no
// address, before the error line.
TEST(Run, AStepWithNothingToQuerySaysWhy) {
  struct Case {
    Words args;
    std::string step;
  };
  const Case cases[] = {
      {{"zorvik", "-color=false", "www.a.test."},
       "\n3 - query A www.a.test.\n"
       "  - ns.gone.test.: no address (NXDOMAIN)\n"
       "  - ns.empty.test.: no address (no address records)\n"},
      {{"zorvik", "-color=false", "-4", "www.b.test."},
       "\n3 - query A www.b.test.\n"
       "  - ns.v6.test.: no address (only IPv6 addresses, and only IPv4 is "
       "asked)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto world = std::make_shared<testing::SimWorld>();
    world->ServeRoots(testing::SimZone(".")
                          .Delegate("test.", {{"ns.test.", {"198.51.100.1"}}})
                          .Handler(std::chrono::milliseconds(1)));
    // ns.gone.test. does not exist, ns.empty.test. has a TXT record only,
    // and ns.v6.test.'s glue is an IPv6 address only.
    world->Serve(
        "198.51.100.1",
        testing::SimZone("test.")
            .Delegate("a.test.",
                      {{"ns.gone.test.", {}}, {"ns.empty.test.", {}}})
            .Delegate("b.test.", {{"ns.v6.test.", {"2001:db8::53"}}})
            .Add(dns::Record{"ns.empty.test.", 16, 1, 3600, {3, 'a', 'b', 'c'}})
            .Address("ns.v6.test.", "2001:db8::53")
            .Handler(std::chrono::milliseconds(1)));
    const CommandRun r = RunCommand(c.args, world);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.out.find(c.step + "*** error: no response\n"))
        << r.out;
  }
}

TEST(Run, TimeoutFlagSetsEachExchangesDeadline) {
  struct Case {
    Words args;
    int status;
  };
  // Every root server answers after 300 ms.
  const Case cases[] = {
      {{"zorvik", "-color=false", "-timeout", "250ms", "example.com"}, 1},
      {{"zorvik", "-color=false", "-timeout=0.35s", "example.com"}, 0},
      {{"zorvik", "-color=false", "example.com"}, 0},
      // The largest accepted value gives a run deadline far away.
      {{"zorvik", "-color=false", "-timeout=10000h", "example.com"}, 0},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    world->ServeRoots(testing::AnswerWith(
        {dns::MakeAddressRecord("example.com.", 300, "198.51.100.7")},
        std::chrono::milliseconds(300)));
    const CommandRun r = RunCommand(c.args, world);
    EXPECT_EQ(c.status, r.status) << c.args[2];
    if (c.status == 1) {
      // The step whose 26 exchanges timed out, then the error line.
      EXPECT_EQ(0u, r.out.find("1 - query A example.com.\n")) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("\n*** error: read udp "))
          << r.out;
      EXPECT_NE(std::string::npos, r.out.find(":53: i/o timeout\n")) << r.out;
    } else {
      EXPECT_NE(std::string::npos, r.out.find("\t198.51.100.7\n")) << r.out;
    }
  }
}

// -tcp, -bufsize and -rd=false shape every query of the run, those of the
// address lookups too; without them, UDP, 4096 octets and RD.
TEST(Run, TransportAndQueryFlags) {
  struct Case {
    Words flags;
    net::Protocol protocol;
    uint16_t payload;
    bool rd;
  };
  const Case cases[] = {
      {{}, net::Protocol::kUdp, 4096, true},
      {{"-tcp"}, net::Protocol::kTcp, 4096, true},
      {{"-bufsize", "1232"}, net::Protocol::kUdp, 1232, true},
      {{"-rd=false", "-bufsize=512"}, net::Protocol::kUdp, 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.empty() ? "none" : c.flags.front());
    // The roots refer test. to a server without glue, whose address the
    // roots also give: the last step waits for an address lookup.
    auto world = std::make_shared<testing::SimWorld>();
    world->ServeRoots(testing::SimZone(".")
                          .Delegate("test.", {{"ns.host.", {}}})
                          .Address("ns.host.", "198.51.100.5")
                          .Handler(std::chrono::milliseconds(1)));
    world->Serve("198.51.100.5", testing::SimZone("test.")
                                     .Address("www.test.", "198.51.100.7")
                                     .Handler(std::chrono::milliseconds(1)));
    Words args = {"zorvik", "-color=false"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("www.test.");
    const CommandRun r = RunCommand(args, world);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    bool looked_up = false;
    for (const testing::SimQuery& q : world->Queries()) {
      EXPECT_EQ(c.protocol, q.protocol);
      EXPECT_EQ(c.rd, q.query.header.rd);
      ASSERT_FALSE(q.query.additional.empty());
      EXPECT_EQ(c.payload, q.query.additional.back().klass);
      looked_up |= q.query.question.at(0).name == "ns.host.";
    }
    EXPECT_TRUE(looked_up);
  }
}

TEST(Run, PositionalWordsMakeTheQuestion) {
  struct Case {
    Words args;
    std::string name;
    uint16_t type;
  };
  const Case cases[] = {
      {{"zorvik", "example.com"}, "example.com.", dns::kTypeA},
      {{"zorvik", "example.com."}, "example.com.", dns::kTypeA},
      {{"zorvik", "Example.COM"}, "Example.COM.", dns::kTypeA},
      {{"zorvik", "example.com", "MX"}, "example.com.", dns::kTypeMX},
      {{"zorvik", "AAAA", "example.com"}, "example.com.", dns::kTypeAAAA},
      {{"zorvik", "None", "x"}, "x.", 0},
      {{"zorvik", "x", "OPT"}, "x.", dns::kTypeOPT},
      {{"zorvik", "Reserved", "x"}, "x.", 65535},
      {{"zorvik", "TYPE1"}, "TYPE1.", dns::kTypeA},
      {{"zorvik", "a"}, "a.", dns::kTypeA},
      {{"zorvik", "-color", "false"}, "false.", dns::kTypeA},
      {{"zorvik", "--", "-x"}, "-x.", dns::kTypeA},
      {{"zorvik", "-"}, "-.", dns::kTypeA},
      {{"zorvik", ""}, ".", dns::kTypeA},
      {{"zorvik", "."}, ".", dns::kTypeA},
      {{"zorvik", "a\\."}, "a\\..", dns::kTypeA},
      {{"zorvik", "a\\\\."}, "a\\\\.", dns::kTypeA},
      {{"zorvik", "a\\\\\\."}, "a\\\\\\..", dns::kTypeA},
      {{"zorvik", "a..", "NS"}, "a..", dns::kTypeNS},
      // Flags and a consumed "--" are not positional words.
      {{"zorvik", "-color=false", "MX", "example.org"},
       "example.org.",
       dns::kTypeMX},
      {{"zorvik", "--color", "--", "example.org", "AAAA"},
       "example.org.",
       dns::kTypeAAAA},
      {{"zorvik", "--", "--", "NS"}, "--.", dns::kTypeNS},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    RunCommand(c.args, world);
    const auto queries = world->Queries();
    ASSERT_FALSE(queries.empty()) << c.args.back();
    ASSERT_EQ(1u, queries[0].query.question.size());
    EXPECT_EQ(c.name, queries[0].query.question[0].name) << c.args.back();
    EXPECT_EQ(c.type, queries[0].query.question[0].type) << c.args.back();
    EXPECT_EQ(dns::kClassIN, queries[0].query.question[0].klass);
  }
}

TEST(Run, CommandLineNamesAreShownEscapedAndSentAsTyped) {
  struct Case {
    std::string word;
    std::string shown;  // the question name, as sent and shown
  };
  const std::string long_label(64, 'x');
  const Case cases[] = {
      {"a\x1b[31m\a\nb.example", "a\\027[31m\\007\\010b.example."},
      {"\\065b c.example", "Ab\\ c.example."},
      {"caf\xc3\xa9.example.", "caf\\195\\169.example."},
      // No wire form (a label over 63 octets): the text, octets escaped.
      {long_label + "\x1b.x", long_label + "\\027.x."},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    world->Serve("198.41.0.4",
                 testing::AnswerWith({}, std::chrono::milliseconds(1)));
    const CommandRun r = RunCommand({"zorvik", "-color=false", c.word}, world);
    const auto queries = world->Queries();
    ASSERT_FALSE(queries.empty()) << c.shown;
    EXPECT_EQ(c.shown, queries[0].query.question[0].name);
    // Nothing raw reaches the output.
    for (const char raw : {'\x1b', '\a', '\xc3'}) {
      EXPECT_EQ(std::string::npos, r.out.find(raw)) << c.shown;
    }
    if (c.shown.size() < 64) {
      EXPECT_NE(std::string::npos, r.out.find("query A " + c.shown + ":"))
          << r.out;
      // The wire name is the one typed.
      std::vector<uint8_t> typed, sent;
      ASSERT_TRUE(dns::AppendWireName(c.word, &typed).ok());
      ASSERT_TRUE(dns::AppendWireName(c.shown, &sent).ok());
      EXPECT_EQ(typed, sent) << c.shown;
    }
  }
}

// A transport whose every exchange runs out of memory.
class OutOfMemory : public net::Transport {
 public:
  using net::Transport::ExchangeAll;
  net::RoundId ExchangeAll(const dns::Message&, std::span<const std::string>,
                           net::Protocol, net::Duration,
                           net::Deliver) override {
    throw std::bad_alloc();
  }
  void Cancel(net::RoundId) override {}
  bool Run(const std::function<bool()>&, net::Duration) override {
    throw std::bad_alloc();
  }
  net::Duration Now() const override { return net::Duration{0}; }
  std::optional<net::Duration> LastSend(net::RoundId) const override {
    return std::nullopt;
  }
  void WakeAt(net::Duration, std::function<void()>) override {}
};

TEST(Run, RunningOutOfMemoryEndsWithAMessage) {
  for (const char* flag : {"-color=false", "-json"}) {
    const CommandRun r = RunCommand({"zorvik", flag, "example.com"},
                                    std::make_shared<OutOfMemory>());
    EXPECT_EQ(1, r.status) << flag;
    EXPECT_EQ("zorvik: out of memory\n", r.err) << flag;
  }
}

TEST(Run, AnOutputThatCannotBeWrittenEndsWithStatusOne) {
  for (const char* flag : {"-color=false", "-json"}) {
    auto world = std::make_shared<testing::SimWorld>();
    world->Serve("198.41.0.4",
                 testing::AnswerWith({dns::MakeAddressRecord(
                                         "example.com.", 300, "198.51.100.7")},
                                     microseconds(1500)));
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(nullptr, full);
    testing::CapturedOutput err;
    const int status =
        cli::Run(Words{"zorvik", flag, "example.com"}, world, full, err.file());
    std::fclose(full);
    EXPECT_EQ(1, status) << flag;
    EXPECT_EQ("zorvik: cannot write the output: no space left on device\n",
              err.All())
        << flag;
  }
}

TEST(Run, QueryWireForm) {
  struct Case {
    Words args;
    std::string opt;  // the OPT record, after the question
  };
  // Without -nsid (and with -json, -4, -timeout) the query is as it always
  // was; -nsid adds an empty NSID option (code 3).
  const Case cases[] = {
      {{"zorvik", "example.com", "MX"}, "0000291000000080000000"},
      {{"zorvik", "-json", "-4", "-timeout=1s", "example.com", "MX"},
       "0000291000000080000000"},
      {{"zorvik", "-nsid", "example.com", "MX"},
       "000029100000008000000400030000"},
  };
  for (const Case& c : cases) {
    auto world = std::make_shared<testing::SimWorld>();
    RunCommand(c.args, world);
    const auto queries = world->Queries();
    ASSERT_FALSE(queries.empty());
    std::vector<uint8_t> wire;
    ASSERT_TRUE(dns::Encode(queries[0].query, &wire).ok());
    const uint16_t id = queries[0].query.header.id;
    const std::string want =
        testing::ToHex(std::vector<uint8_t>{static_cast<uint8_t>(id >> 8),
                                            static_cast<uint8_t>(id)}) +
        "0100"
        "0001"
        "0000"
        "0000"
        "0001"
        "076578616d706c6503636f6d00"
        "000f"
        "0001" +
        c.opt;
    EXPECT_EQ(want, testing::ToHex(wire)) << c.args[1];
  }
}

}  // namespace
}  // namespace zorvik::cli
