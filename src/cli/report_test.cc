#include "cli/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/format.h"
#include "client/cache.h"
#include "client/types.h"
#include "dns/message.h"
#include "dns/wire.h"
#include "testing/captured_output.h"
#include "testing/dns_builders.h"

namespace zorvik::cli {
namespace {

using client::Response;
using Responses = std::vector<client::Response>;
using client::Server;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

ColorWrap Colors(bool on) {
  return [on](std::string_view value, int code) {
    return colorize(value, code, on);
  };
}

dns::Record Opt(uint8_t extended_rcode) {
  return dns::Record{
      ".", dns::kTypeOPT, 4096, (uint32_t{extended_rcode} << 24) | 0x8000, {}};
}

// A reply to "example.com." A carrying `answer` (12 + 17 octets before it).
std::shared_ptr<const dns::Message> Reply(std::vector<dns::Record> answer,
                                          uint16_t id = 512) {
  dns::Message m;
  m.header.id = id;
  m.header.qr = true;
  m.header.rd = true;
  m.question.push_back({"example.com.", dns::kTypeA, dns::kClassIN});
  m.answer = std::move(answer);
  return std::make_shared<const dns::Message>(std::move(m));
}

// 12 + 17 + 27 = 56 octets.
std::shared_ptr<const dns::Message> AnswerReply(uint16_t id = 512) {
  return Reply({dns::MakeAddressRecord("example.com.", 300, "198.51.100.7")},
               id);
}

Server Glued(std::string name) {
  Server s;
  s.Name = std::move(name);
  s.HasGlue = true;
  return s;
}

Server Looked(std::string name, nanoseconds lookup) {
  Server s;
  s.Name = std::move(name);
  s.LookupRTT = lookup;
  return s;
}

Response Resp(Server server, std::string addr,
              std::shared_ptr<const dns::Message> msg, nanoseconds rtt,
              Error err = Error()) {
  const std::size_t size = msg ? dns::WireSize(*msg) : 0;
  Response r;
  r.Server = std::make_shared<const Server>(std::move(server));
  r.Addr = std::move(addr);
  r.Msg = std::move(msg);
  r.Size = size;
  r.RTT = rtt;
  r.Err = std::move(err);
  return r;
}

TEST(HeaderSummary, OpcodeStatusIdAndFlags) {
  struct Case {
    std::string label;
    dns::Header header;
    std::vector<dns::Record> additional;
    std::string want;
  };
  dns::Header every_flag{65535, true, 0,    true, true, true,
                         true,  true, true, true, 0};
  dns::Header qr_rd;
  qr_rd.id = 512;
  qr_rd.qr = qr_rd.rd = true;
  const auto with = [](uint8_t opcode, uint8_t rcode) {
    dns::Header h;
    h.id = 7;
    h.opcode = opcode;
    h.rcode = rcode;
    return h;
  };
  // A record of another type after the OPT record does not count.
  dns::Record late_a = dns::MakeAddressRecord("a.", 0x01000000, "198.51.100.1");
  const Case cases[] = {
      {"no flags",
       dns::Header{},
       {},
       "opcode: QUERY, status: NOERROR, id: 0, flags:;"},
      {"qr rd",
       qr_rd,
       {},
       "opcode: QUERY, status: NOERROR, id: 512, flags: qr rd;"},
      {"every flag",
       every_flag,
       {},
       "opcode: QUERY, status: NOERROR, id: 65535, flags: qr aa tc rd ra z ad "
       "cd;"},
      {"iquery",
       with(1, 0),
       {},
       "opcode: IQUERY, status: NOERROR, id: 7, flags:;"},
      {"status op",
       with(2, 0),
       {},
       "opcode: STATUS, status: NOERROR, id: 7, flags:;"},
      {"opcode 3", with(3, 0), {}, "opcode: , status: NOERROR, id: 7, flags:;"},
      {"notify",
       with(4, 0),
       {},
       "opcode: NOTIFY, status: NOERROR, id: 7, flags:;"},
      {"update",
       with(5, 0),
       {},
       "opcode: UPDATE, status: NOERROR, id: 7, flags:;"},
      {"opcode 6", with(6, 0), {}, "opcode: , status: NOERROR, id: 7, flags:;"},
      {"opcode 15",
       with(15, 0),
       {},
       "opcode: , status: NOERROR, id: 7, flags:;"},
      {"formerr",
       with(0, 1),
       {},
       "opcode: QUERY, status: FORMERR, id: 7, flags:;"},
      {"servfail",
       with(0, 2),
       {},
       "opcode: QUERY, status: SERVFAIL, id: 7, flags:;"},
      {"nxdomain",
       with(0, 3),
       {},
       "opcode: QUERY, status: NXDOMAIN, id: 7, flags:;"},
      {"refused",
       with(0, 5),
       {},
       "opcode: QUERY, status: REFUSED, id: 7, flags:;"},
      {"notzone",
       with(0, 10),
       {},
       "opcode: QUERY, status: NOTZONE, id: 7, flags:;"},
      {"status 11",
       with(0, 11),
       {},
       "opcode: QUERY, status: DSOTYPENI, id: 7, flags:;"},
      {"status 12", with(0, 12), {}, "opcode: QUERY, status: , id: 7, flags:;"},
      {"status 15", with(0, 15), {}, "opcode: QUERY, status: , id: 7, flags:;"},
      {"badsig from OPT",
       with(0, 0),
       {Opt(1)},
       "opcode: QUERY, status: BADSIG, id: 7, flags:;"},
      {"OPT without extended rcode",
       with(0, 3),
       {Opt(0)},
       "opcode: QUERY, status: NXDOMAIN, id: 7, flags:;"},
      {"status 17",
       with(0, 1),
       {Opt(1)},
       "opcode: QUERY, status: BADKEY, id: 7, flags:;"},
      {"status 23",
       with(0, 7),
       {Opt(1)},
       "opcode: QUERY, status: BADCOOKIE, id: 7, flags:;"},
      {"status 24",
       with(0, 8),
       {Opt(1)},
       "opcode: QUERY, status: , id: 7, flags:;"},
      {"status 4095",
       with(0, 15),
       {Opt(255)},
       "opcode: QUERY, status: , id: 7, flags:;"},
      {"last OPT wins (0)",
       with(0, 0),
       {Opt(1), Opt(0)},
       "opcode: QUERY, status: NOERROR, id: 7, flags:;"},
      {"last OPT wins (1)",
       with(0, 0),
       {Opt(0), Opt(1), late_a},
       "opcode: QUERY, status: BADSIG, id: 7, flags:;"},
  };
  for (const Case& c : cases) {
    dns::Message m;
    m.header = c.header;
    m.additional = c.additional;
    EXPECT_EQ(c.want, HeaderSummary(m)) << c.label;
  }
}

TEST(ServerLine, SizesTimesLookupsAndErrors) {
  // The decoded part of a reply that failed in its answer section.
  auto partial = std::make_shared<dns::Message>(*AnswerReply());
  partial->answer.clear();
  // What decoded of a reply that failed in its question section.
  auto header_only = std::make_shared<dns::Message>();
  header_only->header.qr = true;

  struct Case {
    std::string label;
    Response response;
    std::string want;
  };
  const Case cases[] = {
      {"reply from glue",
       Resp(Glued("A.ROOT-SERVERS.NET."), "198.41.0.4", AnswerReply(),
            nanoseconds(21070000)),
       "  - 56 bytes in 21.07ms + 0ms (from glue) lookup on "
       "A.ROOT-SERVERS.NET.(198.41.0.4)\n"},
      {"glue wins over a lookup time",
       Resp(
           [] {
             Server s = Glued("ns1.zone.");
             s.LookupRTT = nanoseconds(5000000);
             return s;
           }(),
           "198.51.100.1", AnswerReply(), nanoseconds(1)),
       "  - 56 bytes in 0.00ms + 0ms (from glue) lookup on "
       "ns1.zone.(198.51.100.1)\n"},
      {"looked up",
       Resp(Looked("NS2.other.", nanoseconds(14220000)), "203.0.113.2",
            AnswerReply(), nanoseconds(9840000)),
       "  - 56 bytes in 9.84ms + 14.22ms lookup on NS2.other.(203.0.113.2)\n"},
      {"lookup of one nanosecond",
       Resp(Looked("ns.", nanoseconds(1)), "203.0.113.2", AnswerReply(),
            microseconds(500)),
       "  - 56 bytes in 0.50ms + 0.00ms lookup on ns.(203.0.113.2)\n"},
      {"from cache",
       Resp(Looked("ns.", nanoseconds(0)), "2001:db8::53", AnswerReply(),
            nanoseconds(123456)),
       "  - 56 bytes in 0.12ms + 0ms (from cache) lookup on "
       "ns.(2001:db8::53)\n"},
      {"unreachable IPv6",
       Resp(Glued("A.ROOT-SERVERS.NET."), "2001:503:ba3e::2:30", nullptr,
            nanoseconds(0),
            Error::Network("dial", "", "[2001:503:ba3e::2:30]:53",
                           "connect: network is unreachable")),
       "  - 0 bytes in 0.00ms + 0ms (from glue) lookup on "
       "A.ROOT-SERVERS.NET.(2001:503:ba3e::2:30): connect: network is "
       "unreachable\n"},
      {"time-out",
       Resp(Glued("B.ROOT-SERVERS.NET."), "199.9.14.201", nullptr,
            nanoseconds(500384211),
            Error::Network("read", "10.0.0.1:40001", "199.9.14.201:53",
                           "i/o timeout")),
       "  - 0 bytes in 500.38ms + 0ms (from glue) lookup on "
       "B.ROOT-SERVERS.NET.(199.9.14.201): i/o timeout\n"},
      {"refused",
       Resp(Glued("ns."), "198.51.100.3", nullptr, nanoseconds(310000),
            Error::Network("read", "127.0.0.1:5000", "198.51.100.3:53",
                           "read: connection refused")),
       "  - 0 bytes in 0.31ms + 0ms (from glue) lookup on ns.(198.51.100.3): "
       "read: connection refused\n"},
      {"no such family",
       Resp(Glued("ns."), "2001:db8::1", nullptr, nanoseconds(0),
            Error::Network("dial", "", "[2001:db8::1]:53",
                           "socket: address family not supported by protocol")),
       "  - 0 bytes in 0.00ms + 0ms (from glue) lookup on ns.(2001:db8::1): "
       "socket: address family not supported by protocol\n"},
      {"short read",
       Resp(Glued("ns."), "198.51.100.3", nullptr, nanoseconds(2000000),
            Error("dns: short read")),
       "  - 0 bytes in 2.00ms + 0ms (from glue) lookup on ns.(198.51.100.3): "
       "dns: short read\n"},
      {"decoder error counts what decoded",
       Resp(Glued("ns."), "198.51.100.3", partial, nanoseconds(2000000),
            Error("dns: overflow unpacking uint16")),
       "  - 29 bytes in 2.00ms + 0ms (from glue) lookup on ns.(198.51.100.3): "
       "dns: overflow unpacking uint16\n"},
      {"decoder error in the question",
       Resp(
           Glued("ns."), "198.51.100.3", header_only, nanoseconds(2000000),
           Error("dns: buffer size too small").Prefixed("bad question name: ")),
       "  - 12 bytes in 2.00ms + 0ms (from glue) lookup on ns.(198.51.100.3): "
       "bad question name: dns: buffer size too small\n"},
      {"decoder error inside record data",
       Resp(Glued("ns."), "198.51.100.3", partial, nanoseconds(2000000),
            Error("MX exchange: dns: bad rdata")),
       "  - 29 bytes in 2.00ms + 0ms (from glue) lookup on ns.(198.51.100.3): "
       "MX exchange: dns: bad rdata\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ServerLine(c.response, Colors(false))) << c.label;
  }
}

TEST(NsidText, PrintableAsEscapedTextOtherwiseHex) {
  struct Case {
    std::string nsid;
    std::string want;
  };
  const Case cases[] = {
      {"b1.ams", "b1.ams"},
      {"lab-sld-1", "lab-sld-1"},
      {"a b\"c\\d;e(f)g@h$", "a\\ b\\\"c\\\\d\\;e\\(f\\)g\\@h$"},
      {"..", ".."},
      {"~", "~"},
      {std::string("ns\x1b[31m", 7), "\\# 7 6e731b5b33316d"},
      {std::string("\x00\xff", 2), "\\# 2 00ff"},
      {"caf\xc3\xa9", "\\# 5 636166c3a9"},
      {"line\n", "\\# 5 6c696e650a"},
      {"", "\\# 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, NsidText(c.nsid)) << c.want;
  }
}

// An exchange over TCP says so with its connection's set-up time; one that a
// truncated UDP reply led to shows that UDP exchange on the server line and
// the TCP exchange on a line of its own, which takes the error.
TEST(ServerLine, TcpExchanges) {
  Response tcp =
      Resp(Glued("ns."), "198.51.100.3", AnswerReply(), nanoseconds(4200000));
  tcp.Transport = net::Protocol::kTcp;
  tcp.Connect = nanoseconds(2100000);
  EXPECT_EQ(
      "  - 56 bytes in 4.20ms + 0ms (from glue) lookup on ns.(198.51.100.3) "
      "over tcp (connect 2.10ms)\n",
      ServerLine(tcp, Colors(false)));

  Response retried = tcp;
  retried.Truncated = client::TruncatedLeg{
      42, std::nullopt, nanoseconds(1500000), nanoseconds(0)};
  EXPECT_EQ(
      "  - 42 bytes in 1.50ms + 0ms (from glue) lookup on ns.(198.51.100.3)\n"
      "    tcp: 56 bytes in 4.20ms (connect 2.10ms)\n",
      ServerLine(retried, Colors(false)));

  Response refused =
      Resp(Glued("ns."), "198.51.100.3", nullptr, nanoseconds(300000),
           Error::Network("dial", "", "198.51.100.3:53",
                          "connect: connection refused", "tcp"));
  refused.Transport = net::Protocol::kTcp;
  refused.Truncated = retried.Truncated;
  EXPECT_EQ(
      "\x1b[90m  - 42 bytes in 1.50ms + 0ms (from glue) lookup on "
      "ns.(198.51.100.3)\x1b[0m\n"
      "\x1b[90m    tcp: 0 bytes in 0.30ms (connect 0.00ms)\x1b[0m: "
      "\x1b[31mconnect: connection refused\x1b[0m\n",
      ServerLine(refused, Colors(true)));
}

TEST(ServerLine, NsidAfterTheAddress) {
  Response named =
      Resp(Glued("a.root."), "198.41.0.4", AnswerReply(), nanoseconds(1000000));
  named.Nsid = "b1 ams";
  EXPECT_EQ(
      "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on a.root.(198.41.0.4) "
      "nsid: b1\\ ams\n",
      ServerLine(named, Colors(false)));
  named.Nsid = std::string("\x01\x02", 2);
  named.Err = Error("MX exchange: dns: bad rdata");
  EXPECT_EQ(
      "\x1b[90m  - 56 bytes in 1.00ms + 0ms (from glue) lookup on "
      "a.root.(198.41.0.4) nsid: \\# 2 0102\x1b[0m: \x1b[31mMX exchange: dns: "
      "bad rdata\x1b[0m\n",
      ServerLine(named, Colors(true)));
  // An empty NSID is shown, unlike none.
  named.Err = Error();
  named.Nsid = "";
  EXPECT_EQ(
      "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on a.root.(198.41.0.4) "
      "nsid: \\# 0\n",
      ServerLine(named, Colors(false)));
  named.Nsid.reset();
  EXPECT_EQ(
      "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on "
      "a.root.(198.41.0.4)\n",
      ServerLine(named, Colors(false)));
}

TEST(ServerLine, ColoursGreyLinePlainSeparatorRedError) {
  const Response failed = Resp(
      Glued("ns."), "198.51.100.1", nullptr, nanoseconds(500000000),
      Error::Network("read", "127.0.0.1:1", "198.51.100.1:53", "i/o timeout"));
  EXPECT_EQ(
      "\x1b[90m  - 0 bytes in 500.00ms + 0ms (from glue) lookup on "
      "ns.(198.51.100.1)\x1b[0m: \x1b[31mi/o timeout\x1b[0m\n",
      ServerLine(failed, Colors(true)));
  const Response ok = Resp(Looked("ns.", nanoseconds(0)), "198.51.100.1",
                           AnswerReply(), nanoseconds(1000000));
  EXPECT_EQ(
      "\x1b[90m  - 56 bytes in 1.00ms + 0ms (from cache) lookup on "
      "ns.(198.51.100.1)\x1b[0m\n",
      ServerLine(ok, Colors(true)));
}

TEST(ServerLine, SizeIsTheUncompressedWireForm) {
  // "example.com." A with the answer's owner compressed to a pointer: the
  // datagram has 12 + 17 + 2 + 10 + 4 = 45 octets.
  testing::Packet p;
  p.Header(512, 0x8180, 1, 1, 0, 0)
      .Name("example.com")
      .U16(1)
      .U16(1)
      .Pointer(12)
      .U16(1)
      .U16(1)
      .U32(300)
      .Raw("0004 c6336407");
  ASSERT_EQ(45u, p.size());
  auto msg = std::make_shared<dns::Message>();
  ASSERT_TRUE(dns::Decode(p.bytes(), msg.get()).ok());
  EXPECT_EQ(
      "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on ns.(198.51.100.1)\n",
      ServerLine(Resp(Glued("ns."), "198.51.100.1", msg, nanoseconds(1000000)),
                 Colors(false)));
}

dns::Message Query(std::string name, uint16_t type) {
  dns::Message q;
  q.header.id = 512;
  q.header.rd = true;
  q.question.push_back({std::move(name), type, dns::kClassIN});
  return q;
}

// A step as the engine hands it to the report.
client::Step MakeStep(int number, dns::Message query, Responses responses,
                      client::ResponseType type,
                      std::optional<std::size_t> best) {
  client::Step step;
  step.number = number;
  step.query = std::move(query);
  step.responses = std::move(responses);
  step.type = type;
  step.best = best;
  return step;
}

TEST(OnStep, FinalStepOneBeginsOnTheFirstLineAndIsFlushed) {
  const Responses responses = {
      Resp(Glued("A.ROOT-SERVERS.NET."), "2001:503:ba3e::2:30", nullptr,
           nanoseconds(0),
           Error::Network("dial", "", "[2001:503:ba3e::2:30]:53",
                          "connect: network is unreachable")),
      Resp(Glued("A.ROOT-SERVERS.NET."), "198.41.0.4", AnswerReply(),
           nanoseconds(21070000)),
  };
  testing::CapturedOutput out;
  onStep(out.file(), Colors(false),
         MakeStep(1, Query("example.com.", dns::kTypeA), responses,
                  client::ResponseTypeFinal, 1));
  EXPECT_EQ(
      "1 - query A example.com.: opcode: QUERY, status: NOERROR, id: 512, "
      "flags: qr rd;\n"
      "  - 0 bytes in 0.00ms + 0ms (from glue) lookup on "
      "A.ROOT-SERVERS.NET.(2001:503:ba3e::2:30): connect: network is "
      "unreachable\n"
      "  - 56 bytes in 21.07ms + 0ms (from glue) lookup on "
      "A.ROOT-SERVERS.NET.(198.41.0.4)\n",
      out.Flushed());
}

// Exchanges not sent stand on one line per reason, after the server lines.
TEST(OnStep, ExchangesNotSentFollowTheServerLines) {
  Responses responses = {
      Resp(Glued("ns1.zone."), "198.51.100.1", AnswerReply(),
           nanoseconds(1000000)),
  };
  client::Step step = MakeStep(1, Query("example.com.", dns::kTypeA), responses,
                               client::ResponseTypeFinal, 0);
  step.not_sent = {{288, "over 16 addresses per server or 512 per step"},
                   {7, "this run's budget of 50000 exchanges is spent"}};
  for (bool colors : {false, true}) {
    testing::CapturedOutput out;
    onStep(out.file(), Colors(colors), step);
    const std::string grey = colors ? "\x1b[90m" : "";
    const std::string red = colors ? "\x1b[31m" : "";
    const std::string reset = colors ? "\x1b[0m" : "";
    EXPECT_EQ(
        "1 - query A example.com.: opcode: QUERY, status: NOERROR, id: 512, "
        "flags: qr rd;\n" +
            grey +
            "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on "
            "ns1.zone.(198.51.100.1)" +
            reset + "\n" + grey + "  - 288 exchanges not sent" + reset + ": " +
            red + "over 16 addresses per server or 512 per step" + reset +
            "\n" + grey + "  - 7 exchanges not sent" + reset + ": " + red +
            "this run's budget of 50000 exchanges is spent" + reset + "\n",
        out.Flushed());
  }
}

// A judge's side queries follow the step's own server lines, each line
// labelled with its question, its exchanges not sent after its lines.
TEST(OnStep, SideQueriesFollowTheServerLinesWithTheirQuestion) {
  const Responses responses = {
      Resp(Glued("ns1.zone."), "198.51.100.1", AnswerReply(),
           nanoseconds(1000000)),
  };
  client::Step step = MakeStep(1, Query("example.com.", dns::kTypeA), responses,
                               client::ResponseTypeFinal, 0);
  client::SideQuery soa;
  soa.question = {"zone.", dns::kTypeSOA};
  soa.responses = {Resp(Glued("ns1.zone."), "198.51.100.1", nullptr,
                        nanoseconds(2000000), Error("i/o timeout"))};
  soa.not_sent = {{1, "this run's budget of 9 exchanges is spent"}};
  client::SideQuery ns;
  ns.question = {"zone.", dns::kTypeNS};
  ns.responses = responses;
  step.side.push_back(std::move(soa));
  step.side.push_back(std::move(ns));
  testing::CapturedOutput out;
  onStep(out.file(), Colors(false), step);
  EXPECT_EQ(
      "1 - query A example.com.: opcode: QUERY, status: NOERROR, id: 512, "
      "flags: qr rd;\n"
      "  - 56 bytes in 1.00ms + 0ms (from glue) lookup on "
      "ns1.zone.(198.51.100.1)\n"
      "  - SOA zone.: 0 bytes in 2.00ms + 0ms (from glue) lookup on "
      "ns1.zone.(198.51.100.1): i/o timeout\n"
      "  - SOA zone.: 1 exchanges not sent: this run's budget of 9 exchanges "
      "is spent\n"
      "  - NS zone.: 56 bytes in 1.00ms + 0ms (from glue) lookup on "
      "ns1.zone.(198.51.100.1)\n",
      out.Flushed());
}

TEST(OnStep, StepLineTakesTheHeaderOfTheBestResponse) {
  // The engine chose the second arrival; the others are listed as they came.
  const Responses responses = {
      Resp(Looked("NS2.OTHER.", nanoseconds(14220000)), "203.0.113.2",
           AnswerReply(1), nanoseconds(9840000)),
      Resp(Glued("NS1.ZONE."), "198.51.100.1", AnswerReply(2),
           nanoseconds(11020000)),
      Resp(Glued("NS3.ZONE."), "198.51.100.3", AnswerReply(3),
           nanoseconds(11020000)),
      Resp(Glued("NS4.ZONE."), "198.51.100.4", AnswerReply(4), nanoseconds(1),
           Error("dns: bad rdlength")),
  };
  testing::CapturedOutput out;
  onStep(out.file(), Colors(false),
         MakeStep(2, Query("Example.COM.", dns::kTypeMX), responses,
                  client::ResponseTypeFinal, 1));
  EXPECT_EQ(
      "\n"
      "2 - query MX Example.COM.: opcode: QUERY, status: NOERROR, id: 2, "
      "flags: qr rd;\n"
      "  - 56 bytes in 9.84ms + 14.22ms lookup on NS2.OTHER.(203.0.113.2)\n"
      "  - 56 bytes in 11.02ms + 0ms (from glue) lookup on "
      "NS1.ZONE.(198.51.100.1)\n"
      "  - 56 bytes in 11.02ms + 0ms (from glue) lookup on "
      "NS3.ZONE.(198.51.100.3)\n"
      "  - 56 bytes in 0.00ms + 0ms (from glue) lookup on "
      "NS4.ZONE.(198.51.100.4): dns: bad rdlength\n",
      out.Flushed());
}

TEST(OnStep, StepLineForTypesWithoutMnemonicAndWithoutBestReply) {
  struct Case {
    std::string label;
    uint16_t type;
    Responses responses;
    std::optional<std::size_t> best;
    std::string want;
  };
  const Case cases[] = {
      {"type without mnemonic",
       65280,
       {Resp(Glued("ns."), "198.51.100.1", AnswerReply(), nanoseconds(0))},
       0,
       "1 - query  example.com.: opcode: QUERY, status: NOERROR, id: 512, "
       "flags: qr rd;\n"
       "  - 56 bytes in 0.00ms + 0ms (from glue) lookup on "
       "ns.(198.51.100.1)\n"},
      {"type None", 0, {}, std::nullopt, "1 - query None example.com.\n"},
      {"nothing error-free",
       dns::kTypeAAAA,
       {Resp(Glued("ns."), "198.51.100.1", nullptr, nanoseconds(0),
             Error("no response"))},
       std::nullopt,
       "1 - query AAAA example.com.\n"
       "  - 0 bytes in 0.00ms + 0ms (from glue) lookup on ns.(198.51.100.1): "
       "no response\n"},
  };
  for (const Case& c : cases) {
    testing::CapturedOutput out;
    onStep(out.file(), Colors(false),
           MakeStep(1, Query("example.com.", c.type), c.responses,
                    client::ResponseTypeFinal, c.best));
    EXPECT_EQ(c.want, out.Flushed()) << c.label;
  }
}

// A referral to "COM.".
std::shared_ptr<const dns::Message> Referral() {
  dns::Message m;
  m.header.id = 512;
  m.header.qr = true;
  m.header.rd = true;
  m.question.push_back({"example.com.", dns::kTypeA, dns::kClassIN});
  m.authority = {
      dns::Record{"COM.", 43, dns::kClassIN, 86400, {0x4f, 0x66, 8, 2}},
      dns::MakeNameRecord("COM.", dns::kTypeNS, 172800, "a.gtld-servers.net."),
      dns::MakeNameRecord("net.", dns::kTypeNS, 172800, "x.net."),
  };
  return std::make_shared<const dns::Message>(std::move(m));
}

// "COM." as the engine recorded it: one server with glue, one without.
client::Delegation Com() {
  Server a = Glued("a.gtld-servers.net.");
  a.TTL = 172800;
  a.Addrs = {"192.5.6.30", "2001:503:a83e::2:30"};
  Server b;
  b.Name = "NS.Other.";
  b.TTL = 3600;
  return client::Delegation{"COM.", {a, b}};
}

TEST(OnStep, DelegationListsTheZoneAsRecorded) {
  const Responses responses = {Resp(Glued("A.ROOT-SERVERS.NET."), "198.41.0.4",
                                    Referral(), nanoseconds(5000000))};
  const std::string step_line =
      "1 - query A example.com.: opcode: QUERY, status: NOERROR, id: 512, "
      "flags: qr rd;\n";
  // 12 + 17 + (5 + 10 + 4) + (5 + 10 + 20) + (5 + 10 + 7).
  const std::string server_line =
      "  - 105 bytes in 5.00ms + 0ms (from glue) lookup on "
      "A.ROOT-SERVERS.NET.(198.41.0.4)";
  struct Case {
    bool colors;
    std::string want;
  };
  const Case cases[] = {
      {false, step_line + server_line + "\n" +
                  "COM. 172800 NS a.gtld-servers.net. (glue: "
                  "192.5.6.30,2001:503:a83e::2:30)\n"
                  "COM. 3600 NS NS.Other. (no glue)\n"},
      {true, step_line + "\x1b[90m" + server_line + "\x1b[0m\n" +
                 "COM. 172800 NS a.gtld-servers.net. (\x1b[90mglue: "
                 "192.5.6.30,2001:503:a83e::2:30\x1b[0m)\n"
                 "COM. 3600 NS NS.Other. (\x1b[33mno glue\x1b[0m)\n"},
  };
  for (const Case& c : cases) {
    client::Step step = MakeStep(1, Query("example.com.", dns::kTypeA),
                                 responses, client::ResponseTypeDelegation, 0);
    step.delegation = Com();
    testing::CapturedOutput out;
    onStep(out.file(), Colors(c.colors), step);
    EXPECT_EQ(c.want, out.Flushed()) << c.colors;
  }
}

// Servers not queried and a referral not followed stand after the
// exchanges not sent.
TEST(OnStep, OmissionsFollowTheServerLines) {
  Responses responses = {Resp(Glued("ns1.test."), "198.51.100.1", Referral(),
                              nanoseconds(1000000))};
  client::Step step = MakeStep(2, Query("www.shop.test.", dns::kTypeA),
                               responses, client::ResponseTypeFinal, 0);
  step.not_sent = {{3, "over 16 addresses per server or 512 per step"}};
  step.not_queried = {
      {1, "address lookups nested deeper than 4"},
      {2, "address lookup of a name that its own lookup needs"}};
  step.unfollowed =
      client::UnfollowedReferral{"COM.", "it does not enclose www.shop.test."};
  for (bool colors : {false, true}) {
    const std::string grey = colors ? "\x1b[90m" : "";
    const std::string red = colors ? "\x1b[31m" : "";
    const std::string yellow = colors ? "\x1b[33m" : "";
    const std::string reset = colors ? "\x1b[0m" : "";
    testing::CapturedOutput out;
    onStep(out.file(), Colors(colors), step);
    EXPECT_EQ(
        "\n2 - query A www.shop.test.: opcode: QUERY, status: NOERROR, id: "
        "512, flags: qr rd;\n" +
            grey +
            "  - 105 bytes in 1.00ms + 0ms (from glue) lookup on "
            "ns1.test.(198.51.100.1)" +
            reset + "\n" + grey + "  - 3 exchanges not sent" + reset + ": " +
            red + "over 16 addresses per server or 512 per step" + reset +
            "\n" + grey + "  - 1 server not queried" + reset + ": " + red +
            "address lookups nested deeper than 4" + reset + "\n" + grey +
            "  - 2 servers not queried" + reset + ": " + red +
            "address lookup of a name that its own lookup needs" + reset +
            "\n" + grey + "  - referral to COM. not followed" + reset + ": " +
            yellow + "it does not enclose www.shop.test." + reset + "\n",
        out.Flushed());
  }
}

TEST(OnStep, CNAMEStepWritesEveryAnswerRecord) {
  const Responses responses = {
      Resp(Glued("ns."), "198.51.100.1",
           Reply({dns::MakeNameRecord("www.example.com.", dns::kTypeCNAME, 300,
                                      "example.net."),
                  dns::MakeAddressRecord("other.example.", 60, "2001:db8::7"),
                  dns::MakeNameRecord("example.net.", dns::kTypeCNAME, 300,
                                      "target.example.")}),
           nanoseconds(1000000))};
  testing::CapturedOutput out;
  onStep(out.file(), Colors(true),
         MakeStep(3, Query("www.example.com.", dns::kTypeA), responses,
                  client::ResponseTypeCNAME, 0));
  // 12 + 17 + (17 + 10 + 13) + (15 + 10 + 16) + (13 + 10 + 16).
  EXPECT_EQ(
      "\n3 - query A www.example.com.: opcode: QUERY, status: NOERROR, id: "
      "512, flags: qr rd;\n"
      "\x1b[90m  - 149 bytes in 1.00ms + 0ms (from glue) lookup on "
      "ns.(198.51.100.1)\x1b[0m\n"
      "www.example.com.\t300\tIN\tCNAME\texample.net.\n"
      "other.example.\t60\tIN\tAAAA\t2001:db8::7\n"
      "example.net.\t300\tIN\tCNAME\ttarget.example.\n",
      out.Flushed());
}

TEST(OnCNAME, NoticeIsBlueWithBothLineBreaksInside) {
  struct Case {
    bool colors;
    std::string want;
  };
  const Case cases[] = {
      {false, "\n~ following CNAME www.example.com. -> Example.NET.\n"},
      {true,
       "\x1b[34m\n~ following CNAME www.example.com. -> Example.NET.\n\x1b[0m"},
  };
  for (const Case& c : cases) {
    testing::CapturedOutput out;
    onCNAME(out.file(), Colors(c.colors), "www.example.com.", "Example.NET.");
    EXPECT_EQ(c.want, out.Flushed()) << c.colors;
  }
}

}  // namespace
}  // namespace zorvik::cli
