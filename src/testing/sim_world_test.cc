// Tests of the simulated world that the engine's tests run in.
#include "testing/sim_world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/trace_query.h"

namespace zorvik::testing {
namespace {

using std::chrono::milliseconds;

// "index rtt-in-ms error-or-summary" per delivered exchange.
std::vector<std::string> Exchange(SimWorld& world, const dns::Message& q,
                                  const std::vector<std::string>& addrs) {
  std::vector<std::string> out;
  world.ExchangeAll(
      q, addrs, milliseconds(500), [&](std::size_t i, net::Exchange x) {
        std::string line =
            std::to_string(i) + " " +
            std::to_string(
                std::chrono::duration_cast<milliseconds>(x.rtt).count()) +
            " ";
        line += x.err ? x.err.message() : "ok";
        if (x.reply) line += " " + Summary(*x.reply);
        out.push_back(line);
      });
  world.Run([] { return false; }, milliseconds(10000));
  return out;
}

TEST(SimWorldTest, DeliversInOrderOfDelayAndLogsEveryQuery) {
  SimWorld world;
  const dns::Record a = dns::MakeAddressRecord("x.", 60, "198.51.100.7");
  world.Serve("198.51.100.1", AnswerWith({a}, milliseconds(30)));
  world.Serve("198.51.100.2", AnswerWith({a}, milliseconds(10)));
  world.Serve("2001:db8::3", AnswerWith({a}, milliseconds(10)));
  world.Serve("198.51.100.4", FailWith(Error("refused here"), milliseconds(5)));
  world.Serve("198.51.100.5", AnswerWith({a}, milliseconds(500)));
  world.Serve("198.51.100.6", [](const dns::Message& q) {
    dns::Message other = *MakeReply(q, {});
    other.header.id ^= 1;
    return SimReply{std::make_shared<dns::Message>(other), milliseconds(1),
                    Error()};
  });
  const dns::Message q = TraceQuery("x.", dns::kTypeA);
  const std::vector<std::string> addrs = {
      "198.51.100.1", "198.51.100.2", "2001:db8::3",  "198.51.100.4",
      "198.51.100.5", "198.51.100.6", "203.0.113.99", "2001:db8::99"};
  const std::string ok =
      "ok rcode=0 aa=1 answer=[x. A 198.51.100.7] authority=[] additional=[]";
  EXPECT_EQ(
      Exchange(world, q, addrs),
      (std::vector<std::string>{
          "6 0 dial udp 203.0.113.99:53: connect: network is unreachable",
          "7 0 dial udp [2001:db8::99]:53: connect: network is unreachable",
          "3 5 refused here",
          "1 10 " + ok,
          "2 10 " + ok,
          "0 30 " + ok,
          "4 500 read udp 198.51.100.5:53: i/o timeout",
          "5 500 read udp 198.51.100.6:53: i/o timeout",
      }));
  const std::vector<SimQuery> seen = world.Queries();
  ASSERT_EQ(seen.size(), addrs.size());
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    EXPECT_EQ(seen[i].addr, addrs[i]);
    EXPECT_EQ(seen[i].query, q);
  }
  EXPECT_EQ(world.Now(), milliseconds(500));
}

// A handler's reply that is not a reply to the query is dropped as the
// real transport drops it, and its exchange ends in a time-out.
TEST(SimWorldTest, DropsAReplyToAnotherQuestion) {
  using Edit = std::function<void(dns::Message*)>;
  const struct {
    std::string name;
    Edit edit;
    bool taken;
  } cases[] = {
      {"the reply", [](dns::Message*) {}, true},
      {"its name in other letter case",
       [](dns::Message* m) { m->question[0].name = "WwW.X."; }, true},
      {"no question section", [](dns::Message* m) { m->question.clear(); },
       false},
      {"no question section with FORMERR",
       [](dns::Message* m) {
         m->question.clear();
         m->header.rcode = 1;  // FORMERR
       },
       true},
      {"another ID", [](dns::Message* m) { m->header.id ^= 1; }, false},
      {"QR clear", [](dns::Message* m) { m->header.qr = false; }, false},
      {"another name", [](dns::Message* m) { m->question[0].name = "www.y."; },
       false},
      {"another type",
       [](dns::Message* m) { m->question[0].type = dns::kTypeAAAA; }, false},
      {"another class", [](dns::Message* m) { m->question[0].klass = 3; },
       false},
  };
  const dns::Message q = TraceQuery("www.x.", dns::kTypeA);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world;
    world.Serve("198.51.100.1", [&c](const dns::Message& query) {
      auto reply = std::make_shared<dns::Message>(*MakeReply(query, {}));
      c.edit(reply.get());
      return SimReply{reply, milliseconds(20), Error()};
    });
    const std::vector<std::string> got = Exchange(world, q, {"198.51.100.1"});
    ASSERT_EQ(got.size(), 1u);
    if (c.taken) {
      EXPECT_EQ(got[0].rfind("0 20 ok rcode=", 0), 0u) << got[0];
    } else {
      EXPECT_EQ(got[0], "0 500 read udp 198.51.100.1:53: i/o timeout");
    }
  }
}

// A round sent from within a delivery ends its own delay after that send;
// a cancelled round delivers nothing; Run stops at its limit.
// Over TCP a server takes its handshake and then its delay; a server that
// serves nothing of its own over TCP serves what it serves over UDP.
TEST(SimWorldTest, ExchangesOverTcp) {
  SimWorld world;
  const dns::Record a = dns::MakeAddressRecord("x.", 60, "198.51.100.7");
  const dns::Record b = dns::MakeAddressRecord("x.", 60, "198.51.100.8");
  world.Serve("198.51.100.1", AnswerWith({a}, milliseconds(30)));
  world.Serve("198.51.100.2", AnswerWith({a}, milliseconds(10)));
  world.ServeTcp("198.51.100.2", AnswerWith({b}, milliseconds(40)),
                 milliseconds(20));
  world.Serve("198.51.100.3", AnswerWith({a}, milliseconds(10)));
  world.ServeTcp("198.51.100.3",
                 FailWith(Error::Network("dial", "", "198.51.100.3:53",
                                         "connect: connection refused", "tcp"),
                          milliseconds(10)),
                 milliseconds(10));
  world.Serve("198.51.100.4", AnswerWith({a}, milliseconds(10)));
  world.ServeTcp("198.51.100.4", AnswerWith({a}, milliseconds(10)),
                 milliseconds(600));
  world.Serve("198.51.100.5", AnswerWith({a}, milliseconds(10)));
  world.ServeTcp("198.51.100.5", AnswerWith({a}, milliseconds(450)),
                 milliseconds(100));
  world.Serve("198.51.100.6", [](const dns::Message& q) {
    dns::Message other = *MakeReply(q, {});
    other.header.id ^= 1;
    return SimReply{std::make_shared<dns::Message>(other), milliseconds(1),
                    Error()};
  });
  const dns::Message q = TraceQuery("x.", dns::kTypeA);
  const std::vector<std::string> addrs = {
      "198.51.100.1", "198.51.100.2", "198.51.100.3", "198.51.100.4",
      "198.51.100.5", "198.51.100.6", "203.0.113.99"};
  std::vector<std::string> got;
  world.ExchangeAll(
      q, addrs, net::Protocol::kTcp, milliseconds(500),
      [&](std::size_t i, net::Exchange x) {
        const auto ms = [](Duration d) {
          return std::to_string(
              std::chrono::duration_cast<milliseconds>(d).count());
        };
        std::string line =
            std::to_string(i) + " " + ms(x.connect) + "+" + ms(x.rtt) + " ";
        line += x.err ? x.err.message() : "ok";
        if (x.reply) line += " " + Summary(*x.reply);
        EXPECT_EQ(x.protocol, net::Protocol::kTcp);
        got.push_back(line);
      });
  world.Run([] { return false; }, milliseconds(10000));
  const std::string rest = "] authority=[] additional=[]";
  // On a tie, in order of sending.
  const std::vector<std::string> want = {
      "6 0+0 dial tcp 203.0.113.99:53: connect: network is unreachable",
      "5 1+2 dns: not a reply to the query",
      "2 10+20 dial tcp 198.51.100.3:53: connect: connection refused",
      "0 30+60 ok rcode=0 aa=1 answer=[x. A 198.51.100.7" + rest,
      "1 20+60 ok rcode=0 aa=1 answer=[x. A 198.51.100.8" + rest,
      "3 500+500 dial tcp 198.51.100.4:53: i/o timeout",
      "4 100+500 read tcp 198.51.100.5:53: i/o timeout",
  };
  EXPECT_EQ(got, want);
  ASSERT_EQ(world.Queries().size(), addrs.size());
  EXPECT_EQ(world.Queries()[0].protocol, net::Protocol::kTcp);
}

TEST(SimWorldTest, RoundsRunOnOneVirtualClock) {
  SimWorld world;
  const dns::Record a = dns::MakeAddressRecord("x.", 60, "198.51.100.7");
  world.Serve("198.51.100.1", AnswerWith({a}, milliseconds(30)));
  world.Serve("198.51.100.2", AnswerWith({a}, milliseconds(100)));
  const dns::Message q = TraceQuery("x.", dns::kTypeA);
  const std::vector<std::string> fast = {"198.51.100.1"};
  const std::vector<std::string> slow = {"198.51.100.2"};
  std::vector<std::string> ends;
  const auto log = [&](const char* what) {
    return [&ends, &world, what](std::size_t, net::Exchange) {
      ends.push_back(
          std::string(what) + " at " +
          std::to_string(
              std::chrono::duration_cast<milliseconds>(world.Now()).count()));
    };
  };
  world.ExchangeAll(q, slow, milliseconds(500), log("slow"));
  const net::RoundId dropped =
      world.ExchangeAll(q, fast, milliseconds(500), log("dropped"));
  world.ExchangeAll(
      q, fast, milliseconds(500), [&](std::size_t i, net::Exchange x) {
        log("first")(i, std::move(x));
        world.ExchangeAll(q, fast, milliseconds(500), log("second"));
      });
  world.Cancel(dropped);

  EXPECT_FALSE(world.Run([] { return false; }, milliseconds(80)));
  EXPECT_EQ(world.Now(), milliseconds(80));
  EXPECT_TRUE(world.Run([] { return false; }, milliseconds(1000)));
  EXPECT_EQ(ends, (std::vector<std::string>{"first at 30", "second at 60",
                                            "slow at 100"}));
  EXPECT_EQ(world.Queries().size(), 4u);
  EXPECT_EQ(world.Queries()[3].sent, milliseconds(30));
}

TEST(SimZoneTest, RefersAnswersAndDenies) {
  SimZone zone("example.");
  zone.Address("www.example.", "198.51.100.1")
      .Address("www.example.", "2001:db8::1")
      .Alias("web.example.", "www.example.")
      .Delegate("sub.example.", {{"ns1.sub.example.", {"198.51.100.53"}},
                                 {"ns.elsewhere.", {}}})
      .Add(dns::MakeNameRecord("example.", dns::kTypeNS, 60, "ns.example."));
  struct Case {
    std::string name;
    uint16_t type;
    std::string want;
  };
  const Case cases[] = {
      {"WWW.example.", dns::kTypeA,
       "rcode=0 aa=1 answer=[www.example. A 198.51.100.1] authority=[] "
       "additional=[]"},
      {"www.example.", dns::kTypeAAAA,
       "rcode=0 aa=1 answer=[www.example. AAAA 2001:db8::1] authority=[] "
       "additional=[]"},
      {"web.example.", dns::kTypeA,
       "rcode=0 aa=1 answer=[web.example. CNAME www.example.] authority=[] "
       "additional=[]"},
      {"www.example.", dns::kTypeMX,
       "rcode=0 aa=1 answer=[] authority=[] additional=[]"},
      {"nope.example.", dns::kTypeA,
       "rcode=3 aa=1 answer=[] authority=[] additional=[]"},
      {"example.", dns::kTypeNS,
       "rcode=0 aa=1 answer=[example. NS ns.example.] authority=[] "
       "additional=[]"},
      {"a.b.sub.example.", dns::kTypeA,
       "rcode=0 aa=0 answer=[] authority=[sub.example. NS ns1.sub.example.; "
       "sub.example. NS ns.elsewhere.] additional=[ns1.sub.example. A "
       "198.51.100.53]"},
  };
  for (const Case& c : cases) {
    const dns::Message q = TraceQuery(c.name, c.type);
    const auto reply = zone.Respond(q);
    EXPECT_EQ(Summary(*reply), c.want) << c.name;
    EXPECT_EQ(reply->header.id, q.header.id);
    EXPECT_TRUE(reply->header.qr);
    EXPECT_EQ(reply->question, q.question);
  }
}

}  // namespace
}  // namespace zorvik::testing
