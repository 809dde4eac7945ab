#include "cli/short_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "check/findings.h"
#include "cli/format.h"
#include "client/step.h"
#include "client/types.h"
#include "dns/message.h"
#include "dns/types.h"
#include "dnssec/step_verdict.h"
#include "testing/dns_builders.h"

namespace zorvik::cli {
namespace {

using std::chrono::microseconds;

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

// A referral of com. to example.com. in which two of five exchanges time
// out, one has no route, and one exchange was not sent.
client::Step Referral() {
  client::Step step;
  step.number = 2;
  step.zone = "com.";
  step.type = client::ResponseTypeDelegation;
  const auto a = Glued("a.gtld-servers.net.");
  const auto b = Glued("b.gtld-servers.net.");
  step.responses = {
      Failed(a, "2001:db8::1", microseconds(0), "connect: no route to host"),
      Answered(b, "198.51.100.2", microseconds(6180), Reply(0, 0)),
      Answered(a, "198.51.100.1", microseconds(9000)),
      Failed(b, "2001:db8::2", microseconds(500000), "i/o timeout"),
      Failed(a, "2001:db8::3", microseconds(500000), "i/o timeout"),
  };
  step.not_sent.push_back({1, "over 16 addresses per server"});
  step.best = 1;
  step.delegation = client::Delegation{"example.com.", {}};
  step.delegation->servers.resize(2);
  return step;
}

TEST(ShortStepLine, SaysOutcomeCountsBestAndSlowest) {
  const client::Step referral = Referral();

  client::Step cname;
  cname.number = 3;
  cname.zone = "example.com.";
  cname.type = client::ResponseTypeCNAME;
  cname.alias = "www.example.com.";
  cname.target = "cdn.example.net.";
  cname.responses = {Answered(Glued("ns1.example.com."), "198.51.100.9",
                              microseconds(1250), Reply(0, 1))};
  cname.best = 0;

  client::Step answer;
  answer.number = 4;
  answer.zone = "example.net.";
  const auto looked = Looked("ns.host.org.", microseconds(43300),
                             {"198.51.100.7", "2001:db8::7"});
  answer.responses = {
      Answered(looked, "2001:db8::7", microseconds(23210)),
      Answered(looked, "198.51.100.7", microseconds(3000), Reply(3, 0))};
  answer.best = 1;

  client::Step nothing;
  nothing.number = 1;
  nothing.zone = ".";
  nothing.responses = {Failed(Glued("a.root-servers.net."), "198.51.100.4",
                              microseconds(500000), "i/o timeout")};

  struct Case {
    const client::Step* step;
    bool colors;
    std::string want;
  };
  const Case cases[] = {
      {&referral, false,
       "2 com. referral to example.com. (2 servers): 2 answered, 3 failed (2 "
       "i/o timeout, 1 no route to host), 1 not sent; best "
       "b.gtld-servers.net. 6.18ms; slowest b.gtld-servers.net. 500.00ms: "
       "i/o timeout\n"},
      {&referral, true,
       "2 com. referral to example.com. (2 servers): 2 answered, \x1b[31m3 "
       "failed (2 i/o timeout, 1 no route to host)\x1b[0m, "
       "\x1b[31m1 not sent\x1b[0m; best b.gtld-servers.net. 6.18ms; slowest "
       "b.gtld-servers.net. 500.00ms: \x1b[31mi/o timeout\x1b[0m\n"},
      {&cname, false,
       "3 example.com. CNAME www.example.com. -> cdn.example.net.: 1 "
       "answered; best ns1.example.com. 1.25ms; slowest ns1.example.com. "
       "1.25ms\n"},
      {&answer, false,
       "4 example.net. answer NXDOMAIN, 0 records: 2 answered; best "
       "ns.host.org. 3.00ms + 43.30ms lookup; slowest ns.host.org. 23.21ms\n"},
      {&nothing, false,
       "1 . no reply: 0 answered, 1 failed (1 i/o timeout); slowest "
       "a.root-servers.net. 500.00ms: i/o timeout\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ShortStepLine(*c.step, Colors(c.colors)));
  }
}

TEST(ShortStepLine, EndsWithTheJudgesParts) {
  struct Case {
    dnssec::Security security;
    std::vector<check::Kind> kinds;
    std::string want;
  };
  const Case cases[] = {
      {dnssec::Security::kSecure, {}, "; dnssec secure; no findings\n"},
      {dnssec::Security::kBogus,
       {check::Kind::kSerial, check::Kind::kNsTtl, check::Kind::kLame},
       "; dnssec bogus; 2 findings, 1 note\n"},
      {dnssec::Security::kInsecure,
       {check::Kind::kNsTtl},
       "; dnssec insecure; no findings, 1 note\n"},
      {dnssec::Security::kIndeterminate,
       {check::Kind::kDiffers},
       "; dnssec indeterminate; 1 finding\n"},
  };
  for (const Case& c : cases) {
    const client::Step step = Referral();
    StepVerdicts verdicts;
    verdicts.dnssec.emplace().step.security = c.security;
    check::StepFindings& findings = verdicts.check.emplace();
    for (const check::Kind kind : c.kinds) {
      check::Finding finding;
      finding.kind = kind;
      findings.findings.push_back(finding);
    }
    const std::string line = ShortStepLine(step, Colors(false), verdicts);
    ASSERT_GE(line.size(), c.want.size());
    EXPECT_EQ(c.want, line.substr(line.size() - c.want.size()));
  }
}

TEST(ShortLookupLines, OneLinePerLookedUpServer) {
  client::Step step;
  const auto one = Looked("ns1.host.net.", microseconds(46230),
                          {"198.51.100.10", "2001:db8::10"});
  const auto two =
      Looked("ns2.host.net.", microseconds(12000), {"198.51.100.11"});
  step.responses = {
      Answered(one, "2001:db8::10", microseconds(1000)),
      Answered(two, "198.51.100.11", microseconds(1000)),
      Answered(Glued("ns3.host.net."), "198.51.100.12", microseconds(1000)),
      Answered(one, "198.51.100.10", microseconds(1000))};
  EXPECT_EQ(
      "    lookup ns1.host.net. 46.23ms: 2 addresses\n"
      "    lookup ns2.host.net. 12.00ms: 1 address\n",
      ShortLookupLines(step));

  // With its sub-traces: those this step started for the server, whatever
  // the letter case, each with its time and the zones its steps asked.
  step.number = 3;
  const std::vector<SubTracePath> subs = {
      {0,
       3,
       "NS1.host.net.",
       dns::kTypeA,
       {{2, "net."}, {1, "."}, {3, "host.net."}},
       microseconds(46230)},
      {0, 3, "ns1.host.net.", dns::kTypeAAAA, {{1, "."}}, std::nullopt},
      // Another step's, and one a lookup started.
      {0, 2, "ns1.host.net.", dns::kTypeA, {{1, "."}}, microseconds(1)},
      {1, 3, "ns2.host.net.", dns::kTypeA, {{1, "."}}, microseconds(1)},
  };
  EXPECT_EQ(
      "    lookup ns1.host.net. 46.23ms: 2 addresses; A 46.23ms via . > net. > "
      "host.net.; AAAA unfinished via .\n"
      "    lookup ns2.host.net. 12.00ms: 1 address\n",
      ShortLookupLines(step, subs));
}

}  // namespace
}  // namespace zorvik::cli
