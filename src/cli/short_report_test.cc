#include "cli/short_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "cli/format.h"
#include "cli/line_fit.h"
#include "client/step.h"
#include "client/types.h"
#include "dns/message.h"
#include "dns/types.h"
#include "dnssec/step_verdict.h"
#include "testing/dns_builders.h"

namespace zorvik::cli {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

ColorWrap Colors(bool on) {
  return [on](std::string_view value, int code) {
    return colorize(value, code, on);
  };
}

std::shared_ptr<const client::Server> Glued(std::string name) {
  auto s = std::make_shared<client::Server>();
  s->Name = std::move(name);
  s->HasGlue = true;
  return s;
}

std::shared_ptr<const client::Server> Looked(std::string name,
                                             microseconds lookup,
                                             std::vector<std::string> addrs) {
  auto s = std::make_shared<client::Server>();
  s->Name = std::move(name);
  s->LookupRTT = lookup;
  s->Addrs = std::move(addrs);
  return s;
}

std::shared_ptr<const dns::Message> Reply(int rcode, int answers) {
  dns::Message m;
  m.header.qr = true;
  m.header.rcode = rcode;
  for (int i = 0; i < answers; ++i) {
    m.answer.push_back(dns::MakeAddressRecord(
        "www.example.com.", 300, "198.51.100." + std::to_string(i + 1)));
  }
  return std::make_shared<const dns::Message>(std::move(m));
}

client::Response Answered(std::shared_ptr<const client::Server> server,
                          std::string addr, microseconds rtt,
                          std::shared_ptr<const dns::Message> reply = nullptr) {
  client::Response r;
  r.Server = std::move(server);
  r.Addr = std::move(addr);
  r.RTT = rtt;
  r.Msg = std::move(reply);
  return r;
}

client::Response Failed(std::shared_ptr<const client::Server> server,
                        std::string addr, microseconds rtt, std::string cause) {
  client::Response r;
  r.Server = std::move(server);
  r.Addr = std::move(addr);
  r.RTT = rtt;
  r.Err = Error::Network("read", "", addr + ":53", cause);
  return r;
}

// A referral of com. to example.com.: one exchange has no route and two
// are refused, all of them quicker than the best reply.
client::Step Referral() {
  client::Step step;
  step.number = 2;
  step.zone = "com.";
  step.type = client::ResponseTypeDelegation;
  const auto a = Glued("a.nic.");
  const auto b = Glued("b.nic.");
  step.responses = {
      Failed(a, "2001:db8::1", microseconds(0), "connect: no route to host"),
      Answered(b, "198.51.100.2", microseconds(6180), Reply(0, 0)),
      Failed(b, "2001:db8::2", microseconds(900), "connection refused"),
      Failed(a, "198.51.100.1", microseconds(1100), "read: connection refused"),
  };
  step.best = 1;
  step.delegation = client::Delegation{"example.com.", {}};
  step.delegation->servers.resize(2);
  return step;
}

// The parts of a line, each case as the width rule leaves it: the CNAME's
// names relative to its zone, the NXDOMAIN's cut and without the lookup
// time.
TEST(ShortStepLine, SaysOutcomeCountsBestAndSlowest) {
  // Its failures by cause, the most frequent first.
  const client::Step referral = Referral();

  client::Step cname;
  cname.number = 3;
  cname.zone = "example.com.";
  cname.type = client::ResponseTypeCNAME;
  cname.alias = "www.example.com.";
  cname.target = "cdn.example.net.";
  cname.responses = {
      Answered(Glued("ns1.example.com."), "198.51.100.9", microseconds(1250),
               Reply(0, 1)),
      Answered(Glued("ns2.example.com."), "198.51.100.8", microseconds(1949))};
  cname.best = 0;

  // Times under a millisecond in microseconds, rounded half up.
  client::Step fast = cname;
  fast.responses[0].RTT = microseconds(41);
  fast.responses[1].RTT = nanoseconds(999'600);

  client::Step answer;
  answer.number = 4;
  answer.zone = "example.net.";
  const auto looked = Looked("ns.host.org.", microseconds(43300),
                             {"198.51.100.7", "2001:db8::7"});
  answer.responses = {
      Answered(looked, "2001:db8::7", microseconds(23210)),
      Answered(looked, "198.51.100.7", microseconds(3000), Reply(3, 0))};
  answer.best = 1;

  // The best is also the slowest, and its answer has records: the line
  // keeps its lookup time.
  client::Step records = answer;
  records.responses = {
      Answered(looked, "198.51.100.7", microseconds(3000), Reply(0, 2))};
  records.best = 0;

  client::Step nothing;
  nothing.number = 1;
  nothing.zone = ".";
  nothing.responses = {Failed(Glued("a.nic."), "198.51.100.4",
                              microseconds(500000), "i/o timeout")};
  nothing.not_sent.push_back({2, "over 16 addresses per server"});

  struct Case {
    const client::Step* step;
    bool colors;
    std::string want;
  };
  const Case cases[] = {
      {&referral, false,
       "2 com. > example.com. 2 NS: 1 ok, 2 refused, 1 no route; best b.nic. "
       "6.2ms\n"},
      {&referral, true,
       "2 com. > example.com. 2 NS: 1 ok, \x1b[31m2 refused, 1 no "
       "route\x1b[0m; best b.nic. 6.2ms\n"},
      {&cname, false,
       "3 example.com. CNAME cdn.example.net.: 2 ok; best ns1 1.3ms, slowest "
       "ns2 1.9ms\n"},
      {&fast, false,
       "3 example.com. CNAME cdn.example.net.: 2 ok; best ns1 41µs, slowest "
       "ns2 1.0ms\n"},
      {&answer, false,
       "4 example.net. NXDOMAIN: 2 ok; best ns… 46.3ms, slowest ns… 23.2ms\n"},
      {&records, false,
       "4 example.net. NOERROR 2 RR: 1 ok; best ns.host.org. 46.3ms (43.3ms "
       "lookup)\n"},
      {&nothing, false,
       "1 . no reply: 0 ok, 1 timeout, 2 not sent; slowest a.nic. 500.0ms "
       "(timeout)\n"},
      {&nothing, true,
       "1 . no reply: 0 ok, \x1b[31m1 timeout\x1b[0m, \x1b[31m2 not "
       "sent\x1b[0m; slowest a.nic. 500.0ms (\x1b[31mtimeout\x1b[0m)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ShortStepLine(*c.step, Colors(c.colors)));
  }
}

// The step line of an answer from one server, with these verdicts.
std::string JudgedLine(const StepVerdicts& verdicts) {
  client::Step step;
  step.number = 3;
  step.zone = "example.com.";
  step.responses = {Answered(Glued("ns1.example.com."), "198.51.100.9",
                             microseconds(1250), Reply(0, 1))};
  step.best = 0;
  return ShortStepLine(step, Colors(false), verdicts);
}

TEST(ShortStepLine, EndsWithTheJudgesParts) {
  struct Case {
    std::optional<dnssec::Security> security;
    std::optional<std::vector<check::Kind>> kinds;
    std::string want;
  };
  const Case cases[] = {
      {dnssec::Security::kSecure, std::vector<check::Kind>{},
       "; secure; no findings\n"},
      {dnssec::Security::kBogus,
       std::vector<check::Kind>{check::Kind::kSerial, check::Kind::kNsTtl,
                                check::Kind::kLame},
       "; bogus; 2 findings, 1 note\n"},
      {dnssec::Security::kInsecure,
       std::vector<check::Kind>{check::Kind::kNsTtl},
       "; insecure; no findings, 1 note\n"},
      {dnssec::Security::kIndeterminate,
       std::vector<check::Kind>{check::Kind::kDiffers},
       "; indeterminate; 1 finding\n"},
      {std::nullopt, std::vector<check::Kind>{check::Kind::kDiffers},
       " 1.3ms; 1 finding\n"},
      {dnssec::Security::kSecure, std::nullopt, " 1.3ms; secure\n"},
  };
  for (const Case& c : cases) {
    StepVerdicts verdicts;
    if (c.security) verdicts.dnssec.emplace().step.security = *c.security;
    if (c.kinds) {
      check::StepFindings& findings = verdicts.check.emplace();
      for (const check::Kind kind : *c.kinds) {
        check::Finding finding;
        finding.kind = kind;
        findings.findings.push_back(finding);
      }
    }
    const std::string line = JudgedLine(verdicts);
    ASSERT_GE(line.size(), c.want.size());
    EXPECT_EQ(c.want, line.substr(line.size() - c.want.size())) << line;
  }
}

// The verdicts of a -dnssec and -check run: `security`, and `faults`
// findings and `notes` notes.
StepVerdicts Judged(dnssec::Security security, int faults, int notes) {
  StepVerdicts verdicts;
  verdicts.dnssec.emplace().step.security = security;
  check::StepFindings& findings = verdicts.check.emplace();
  for (int i = 0; i < faults + notes; ++i) {
    check::Finding finding;
    finding.kind = i < faults ? check::Kind::kLame : check::Kind::kNsTtl;
    findings.findings.push_back(finding);
  }
  return verdicts;
}

// A referral as the world's: `servers` answer on both addresses, but for
// the IPv6 address of the first `unrouted`, which has no route; the
// fastest is `best`, the slowest `slowest`.
client::Step WorldReferral(int number, std::string zone, std::string child,
                           std::vector<std::string> servers, int unrouted,
                           std::size_t best, std::size_t slowest) {
  client::Step step;
  step.number = number;
  step.zone = std::move(zone);
  step.type = client::ResponseTypeDelegation;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const auto server = Glued(servers[i]);
    const auto rtt = microseconds(i == best      ? 6580
                                  : i == slowest ? 36770
                                                 : 10000 + 100 * i);
    step.responses.push_back(Answered(server, "198.51.100.1", rtt,
                                      i == best ? Reply(0, 0) : nullptr));
    if (static_cast<int>(i) < unrouted) {
      step.responses.push_back(Failed(server, "2001:db8::1", microseconds(0),
                                      "connect: no route to host"));
    } else {
      step.responses.push_back(Answered(server, "2001:db8::1", rtt));
    }
  }
  step.best = 2 * best;
  step.delegation = client::Delegation{std::move(child), {}};
  step.delegation->servers.resize(servers.size());
  return step;
}

// The names of `count` servers "<letter><suffix>", from "a".
std::vector<std::string> Lettered(int count, const std::string& suffix,
                                  char first = 'a') {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(std::string(1, static_cast<char>(first + i)) + suffix);
  }
  return names;
}

// An answer of two records from two servers of `zone` on two addresses
// each: ns2 the best, ns1 the slowest, and one of ns1's without a route.
client::Step WorldAnswer(std::string zone,
                         std::shared_ptr<const client::Server> ns1,
                         std::shared_ptr<const client::Server> ns2) {
  client::Step step;
  step.number = 3;
  step.zone = std::move(zone);
  step.responses = {
      Answered(ns2, "198.51.100.2", microseconds(48420), Reply(0, 2)),
      Answered(ns1, "198.51.100.1", microseconds(63110)),
      Answered(ns2, "2001:db8::2", microseconds(50000)),
      Failed(ns1, "2001:db8::1", microseconds(0), "connect: no route to host"),
  };
  step.best = 0;
  return step;
}

// Steps as the world's: the root, a TLD, an answer whose servers have
// glue, one with a failure of every kind, and two whose servers were
// looked up.
std::vector<client::Step> WorldSteps() {
  std::vector<client::Step> steps = {
      WorldReferral(1, ".", "net.", Lettered(13, ".root-servers.net.", 'A'), 1,
                    11, 7),
      WorldReferral(2, "com.", "thirteen-example.com.",
                    Lettered(13, ".gtld-servers.net."), 4, 10, 2),
      WorldAnswer("example.net.", Glued("ns1.example.net."),
                  Glued("ns2.example.net.")),
      WorldAnswer("silent-servers.net.", Glued("ns1.silent-servers.net."),
                  Glued("ns2.silent-servers.net.")),
  };
  for (const char* zone : {"fernleaf.com.", "wattleridge.com.au."}) {
    steps.push_back(
        WorldAnswer(zone,
                    Looked("ns1.examplehost.net.", microseconds(34930),
                           {"198.51.100.1", "2001:db8::1"}),
                    Looked("ns2.examplehost.net.", microseconds(35690),
                           {"198.51.100.2", "2001:db8::2"})));
  }
  client::Step& silent = steps[3];
  silent.responses.push_back(Failed(Glued("ns3.silent-servers.net."),
                                    "198.51.100.3", microseconds(200),
                                    "read: connection refused"));
  silent.responses.push_back(Failed(Glued("ns2.silent-servers.net."),
                                    "198.51.100.4", microseconds(500600),
                                    "i/o timeout"));
  return steps;
}

// The width rule, stage by stage, on the world's steps: server names
// relative to the zone and cut label by label, then the other cuts.
TEST(ShortStepLine, ShortensAWideLineStageByStage) {
  struct Case {
    std::size_t step;
    StepVerdicts verdicts;
    std::string want;
  };
  const StepVerdicts plain;
  const Case cases[] = {
      // The names cut to their first label.
      {0, plain,
       "1 . > net. 13 NS: 25 ok, 1 no route; best L… 6.6ms, slowest H… "
       "36.8ms\n"},
      // Relative, then without the answer's record count.
      {2, plain,
       "3 example.net. NOERROR: 3 ok, 1 no route; best ns2 48.4ms, slowest "
       "ns1 63.1ms\n"},
      // Cut to a label, then without the best's lookup time and the count.
      {4, plain,
       "3 fernleaf.com. NOERROR: 3 ok, 1 no route; best ns2… 84.1ms, slowest "
       "ns1… 63.1ms\n"},
      // The failures as a count, the slowest without its cause.
      {3, plain,
       "3 silent-servers.net. NOERROR: 3/6 ok; best ns2 48.4ms, slowest ns2 "
       "500.6ms\n"},
      // With the judges: the notes, the failures, the slowest's time.
      {0, Judged(dnssec::Security::kSecure, 1, 1),
       "1 . > net. 13 NS: 25/26 ok; best L… 6.6ms, slowest H… 36.8ms; "
       "secure; 1 finding\n"},
      {2, Judged(dnssec::Security::kSecure, 1, 1),
       "3 example.net. NOERROR: 3/4 ok; best ns2 48.4ms, slowest ns1; secure; "
       "1 finding\n"},
      // The slowest, then the zone of the referral relative.
      {1, Judged(dnssec::Security::kInsecure, 4, 0),
       "2 com. > thirteen-example 13 NS: 22/26 ok; best k… 6.6ms; insecure; 4 "
       "findings\n"},
      // A CNAME's target stays whole while the other cuts are enough, and
      // is cut to its first label last.
      {6, plain,
       "3 example.com. CNAME example-com.edge.cdnexample.net.: 3/4 ok; best "
       "ns2 48.4ms\n"},
      {6, Judged(dnssec::Security::kSecure, 0, 0),
       "3 example.com. CNAME example-com…: 3/4 ok; best ns2 48.4ms; secure; no "
       "findings\n"},
  };
  std::vector<client::Step> steps = WorldSteps();
  client::Step& cname = steps.emplace_back(WorldAnswer(
      "example.com.", Glued("ns1.example.com."), Glued("ns2.example.com.")));
  cname.type = client::ResponseTypeCNAME;
  cname.alias = "static.example.com.";
  cname.target = "example-com.edge.cdnexample.net.";
  for (const Case& c : cases) {
    const std::string line =
        ShortStepLine(steps[c.step], Colors(false), c.verdicts);
    EXPECT_EQ(c.want, line);
    EXPECT_LE(Columns(line) - 1, kLineColumns) << line;
  }
}

// Whatever the judges, every line of the world's steps fits 80 columns,
// coloured or not, and keeps its zone and outcome whole.
TEST(ShortStepLine, FitsEightyColumnsForTheWorldsNames) {
  std::vector<StepVerdicts> modes(4);
  modes[1] = modes[2] = modes[3] = Judged(dnssec::Security::kInsecure, 6, 1);
  modes[1].check.reset();
  modes[2].dnssec.reset();
  const std::vector<client::Step> steps = WorldSteps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string head = std::to_string(steps[i].number) + " " +
                             steps[i].zone +
                             (steps[i].delegation ? " > " : " NOERROR");
    for (const StepVerdicts& verdicts : modes) {
      for (const bool colors : {false, true}) {
        const std::string line =
            ShortStepLine(steps[i], Colors(colors), verdicts);
        EXPECT_LE(Columns(line) - 1, kLineColumns) << line;
        EXPECT_EQ(0u, line.find(head)) << line;
      }
    }
  }
}

// A zone too long for any form: every cut made, the zone whole.
TEST(ShortStepLine, KeepsAHostileZoneWhole) {
  client::Step step = WorldSteps()[2];
  std::string zone;
  for (int i = 0; i < 4; ++i) zone += std::string(60, 'z') + ".";
  step.zone = zone;
  EXPECT_EQ(
      "3 " + zone + " NOERROR: 3/4 ok; best ns2… 48.4ms; secure; 1 finding\n",
      ShortStepLine(step, Colors(false),
                    Judged(dnssec::Security::kSecure, 1, 1)));
}

TEST(ShortLookupLines, OneLinePerLookedUpServer) {
  client::Step step;
  const auto one = Looked("ns1.host.net.", microseconds(46230),
                          {"198.51.100.10", "2001:db8::10"});
  const auto two =
      Looked("ns2.host.net.", microseconds(12000), {"198.51.100.11"});
  const auto three =
      Looked("ns.example.org.", microseconds(50000), {"198.51.100.12"});
  step.responses = {
      Answered(one, "2001:db8::10", microseconds(1000)),
      Answered(two, "198.51.100.11", microseconds(1000)),
      Answered(Glued("ns3.host.net."), "198.51.100.12", microseconds(1000)),
      Answered(one, "198.51.100.10", microseconds(1000))};
  EXPECT_EQ(
      "  lookup ns1.host.net. 46.2ms\n"
      "  lookup ns2.host.net. 12.0ms\n",
      ShortLookupLines(step));

  // With its sub-traces: those this step started for the server, whatever
  // the letter case, each with its time and the zones its steps asked; a
  // path two of them took, once. Too wide, the name is cut, then the paths.
  step.number = 3;
  step.responses.push_back(Answered(three, "198.51.100.12", microseconds(1)));
  const std::vector<SubTracePath> subs = {
      {0,
       3,
       "NS1.host.net.",
       dns::kTypeA,
       {{2, "net."}, {1, "."}, {3, "host.net."}},
       microseconds(46230)},
      {0, 3, "ns1.host.net.", dns::kTypeAAAA, {{1, "."}}, std::nullopt},
      {0,
       3,
       "ns2.host.net.",
       dns::kTypeA,
       {{1, "."}, {2, "net."}},
       microseconds(12000)},
      {0,
       3,
       "ns2.host.net.",
       dns::kTypeAAAA,
       {{1, "."}, {2, "net."}},
       microseconds(11040)},
      {0,
       3,
       "ns.example.org.",
       dns::kTypeA,
       {{1, "."}, {2, "org."}, {3, "example.org."}},
       microseconds(40000)},
      {0,
       3,
       "ns.example.org.",
       dns::kTypeAAAA,
       {{1, "."}, {2, "org."}, {3, "example.org."}, {4, "v6.example.org."}},
       microseconds(50000)},
      // Another step's, and one a lookup started.
      {0, 2, "ns1.host.net.", dns::kTypeA, {{1, "."}}, microseconds(1)},
      {1, 3, "ns2.host.net.", dns::kTypeA, {{1, "."}}, microseconds(1)},
  };
  EXPECT_EQ(
      "  lookup ns1… 46.2ms: A 46.2ms via . > net. > host.net., AAAA "
      "unfinished via .\n"
      "  lookup ns2.host.net. 12.0ms: A 12.0ms, AAAA 11.0ms via . > net.\n"
      "  lookup ns… 50.0ms: A 40.0ms, AAAA 50.0ms\n",
      ShortLookupLines(step, subs));
}

}  // namespace
}  // namespace zorvik::cli
