#include "client/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/limits.h"
#include "testing/dnssec_records.h"
#include "testing/sim_world.h"
#include "testing/trace_query.h"

namespace zorvik::client {
namespace {

using testing::TraceQuery;

namespace sim = zorvik::testing;
using std::chrono::milliseconds;
using ms = milliseconds;

constexpr ms kTimeout{500};

const char* TypeName(ResponseType type) {
  switch (type) {
    case ResponseTypeDelegation:
      return "Delegation";
    case ResponseTypeCNAME:
      return "CNAME";
    case ResponseTypeFinal:
      return "Final";
  }
  return "?";
}

// What a top-level trace reported and returned.
struct Traced {
  TraceResult result;
  // "step type name n=responses" per onStep, "cname alias -> target" per
  // onCNAME, in call order.
  std::vector<std::string> events;
  std::vector<dns::Message> step_queries;
  std::vector<std::vector<Response>> step_responses;
  std::vector<std::vector<Skipped>> step_not_sent;
};

Traced Trace(Client& client, const dns::Message& query) {
  Traced t;
  t.result = client.RecursiveQuery(query, [&t](const Step& step) {
    // A step without a best response ended the trace.
    t.events.push_back(std::to_string(step.number) + " " +
                       (step.best ? TypeName(step.type) : "failed") + " " +
                       step.query.question.at(0).name +
                       " n=" + std::to_string(step.responses.size()));
    t.step_queries.push_back(step.query);
    t.step_responses.push_back(step.responses);
    t.step_not_sent.push_back(step.not_sent);
    if (step.type == ResponseTypeCNAME) {
      t.events.push_back("cname " + step.alias + " -> " + step.target);
    }
  });
  return t;
}

std::string ReplyText(const TraceResult& r) {
  return r.reply ? sim::Summary(*r.reply) : "none";
}

dns::Record A(const std::string& owner, const std::string& addr) {
  return dns::MakeAddressRecord(owner, 300, addr);
}

dns::Record Cname(const std::string& owner, const std::string& target) {
  return dns::MakeNameRecord(owner, dns::kTypeCNAME, 300, target);
}

// The roots refer test. to ns1.nic.test. at 198.51.100.1 after 10 ms.
sim::SimZone RootZone() {
  return sim::SimZone(".").Delegate("test.",
                                    {{"ns1.nic.test.", {"198.51.100.1"}}});
}

// test. served at 198.51.100.1 after 20 ms by `zone`, under RootZone().
void ServeTest(sim::SimWorld& w, const sim::SimZone& zone) {
  w.ServeRoots(RootZone().Handler(ms(10)));
  w.Serve("198.51.100.1", zone.Handler(ms(20)));
}

// test. delegating example.test. to `servers`.
sim::SimZone TestZone(const std::vector<sim::SimNameServer>& servers) {
  sim::SimZone zone("test.");
  zone.Delegate("example.test.", servers);
  return zone;
}

const std::string kAnswer80 =
    "rcode=0 aa=1 answer=[www.example.test. A 203.0.113.80] authority=[] "
    "additional=[]";

struct Scenario {
  std::string name;
  std::function<void(sim::SimWorld&)> build;
  std::string qname;
  std::vector<std::string> events;
  ms total;
  std::string reply;
  std::string err;
};

TEST(RecursiveQueryTest, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"the roots answer",
       [](sim::SimWorld& w) {
         w.ServeRoots(sim::AnswerWith({A("www.test.", "203.0.113.1")}, ms(10)));
       },
       "www.test.",
       {"1 Final www.test. n=26"},
       ms(10),
       "rcode=0 aa=1 answer=[www.test. A 203.0.113.1] authority=[] "
       "additional=[]",
       ""},
      {"a name error from the roots is final",
       [](sim::SimWorld& w) { w.ServeRoots(RootZone().Handler(ms(10))); },
       "nope.",
       {"1 Final nope. n=26"},
       ms(10),
       "rcode=3 aa=1 answer=[] authority=[] additional=[]",
       ""},
      {"down two delegations",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns1.example.test.", {"198.51.100.2"}},
                                {"ns2.example.test.",
                                 {"198.51.100.3", "2001:db8::3"}}}));
         sim::SimZone zone("example.test.");
         zone.Address("www.example.test.", "203.0.113.80");
         w.Serve("198.51.100.2", zone.Handler(ms(30)));
         w.Serve("198.51.100.3", zone.Handler(ms(40)));
         w.Serve("2001:db8::3", zone.Handler(ms(50)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 Final www.example.test. n=3"},
       ms(60),
       kAnswer80,
       ""},
      {"a referral to the root is final",
       [](sim::SimWorld& w) {
         w.ServeRoots(
             sim::ReferWith(".", {{"x.root.", {"198.51.100.50"}}}, ms(10)));
       },
       "www.test.",
       {"1 Final www.test. n=26"},
       ms(10),
       "rcode=0 aa=0 answer=[] authority=[. NS x.root.] additional=[x.root. "
       "A 198.51.100.50]",
       ""},
      {"a repeated referral is final",
       [](sim::SimWorld& w) {
         w.ServeRoots(RootZone().Handler(ms(10)));
         w.Serve("198.51.100.1",
                 sim::ReferWith("test.", {{"ns1.nic.test.", {"198.51.100.1"}}},
                                ms(20)));
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 Final www.test. n=1"},
       ms(30),
       "rcode=0 aa=0 answer=[] authority=[test. NS ns1.nic.test.] "
       "additional=[ns1.nic.test. A 198.51.100.1]",
       ""},
      {"an upward referral is final",
       [](sim::SimWorld& w) {
         w.ServeRoots(sim::ReferWith("example.test.",
                                     {{"ns.example.test.", {"198.51.100.2"}}},
                                     ms(10)));
         w.Serve("198.51.100.2",
                 sim::ReferWith("test.", {{"ns1.nic.test.", {"198.51.100.1"}}},
                                ms(20)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26", "2 Final www.example.test. n=1"},
       ms(30),
       "rcode=0 aa=0 answer=[] authority=[test. NS ns1.nic.test.] "
       "additional=[ns1.nic.test. A 198.51.100.1]",
       ""},
      {"a CNAME chain with the target's records ends the trace",
       [](sim::SimWorld& w) {
         w.ServeRoots(RootZone().Handler(ms(10)));
         w.Serve("198.51.100.1", sim::AnswerWith({Cname("www.test.", "a.test."),
                                                  Cname("a.test.", "b.test."),
                                                  A("b.test.", "203.0.113.7")},
                                                 ms(20)));
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 Final www.test. n=1"},
       ms(30),
       "rcode=0 aa=1 answer=[www.test. CNAME a.test.; a.test. CNAME b.test.; "
       "b.test. A 203.0.113.7] authority=[] additional=[]",
       ""},
      {"a CNAME restarts from the roots for a target in an uncached zone",
       [](sim::SimWorld& w) {
         // ab. is shorter than example.test.: accepted only because the
         // CNAME starts the zone floor again from the root.
         w.ServeRoots(RootZone()
                          .Delegate("ab.", {{"ns.ab.", {"198.51.100.20"}}})
                          .Handler(ms(10)));
         w.Serve("198.51.100.1",
                 TestZone({{"ns.example.test.", {"198.51.100.2"}}})
                     .Handler(ms(20)));
         w.Serve("198.51.100.2", sim::SimZone("example.test.")
                                     .Alias("www.example.test.", "host.ab.")
                                     .Handler(ms(30)));
         w.Serve("198.51.100.20", sim::SimZone("ab.")
                                      .Address("host.ab.", "203.0.113.9")
                                      .Handler(ms(5)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 CNAME www.example.test. n=1",
        "cname www.example.test. -> host.ab.", "4 Delegation host.ab. n=26",
        "5 Final host.ab. n=1"},
       ms(75),
       "rcode=0 aa=1 answer=[host.ab. A 203.0.113.9] authority=[] "
       "additional=[]",
       ""},
      {"a CNAME into a cached zone goes straight to its servers",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns.example.test.", {"198.51.100.2"}}})
                          .Address("mail.test.", "203.0.113.25"));
         w.Serve("198.51.100.2", sim::SimZone("example.test.")
                                     .Alias("www.example.test.", "mail.test.")
                                     .Handler(ms(30)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 CNAME www.example.test. n=1",
        "cname www.example.test. -> mail.test.", "4 Final mail.test. n=1"},
       ms(80),
       "rcode=0 aa=1 answer=[mail.test. A 203.0.113.25] authority=[] "
       "additional=[]",
       ""},
      {"a CNAME with an unrelated owner is followed",
       [](sim::SimWorld& w) {
         w.ServeRoots(RootZone().Handler(ms(10)));
         const sim::SimZone zone =
             sim::SimZone("test.").Address("mail.test.", "203.0.113.25");
         w.Serve("198.51.100.1", [zone](const dns::Message& q) {
           if (q.question[0].name == "www.test.") {
             return sim::SimReply{
                 sim::MakeReply(q, {Cname("other.test.", "mail.test.")}),
                 ms(20), Error()};
           }
           return sim::SimReply{zone.Respond(q), ms(20), Error()};
         });
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 CNAME www.test. n=1",
        "cname other.test. -> mail.test.", "3 Final mail.test. n=1"},
       ms(50),
       "rcode=0 aa=1 answer=[mail.test. A 203.0.113.25] authority=[] "
       "additional=[]",
       ""},
      {"on equal cost the earlier arrival wins",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns1.example.test.", {"198.51.100.2"}},
                                {"ns2.example.test.", {"198.51.100.3"}}}));
         w.Serve(
             "198.51.100.2",
             sim::AnswerWith({A("www.example.test.", "203.0.113.2")}, ms(30)));
         w.Serve(
             "198.51.100.3",
             sim::AnswerWith({A("www.example.test.", "203.0.113.3")}, ms(30)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 Final www.example.test. n=2"},
       ms(60),
       "rcode=0 aa=1 answer=[www.example.test. A 203.0.113.2] authority=[] "
       "additional=[]",
       ""},
      // ns.other.test. has no glue; its lookup asks test. (20 ms), so its
      // 5 ms reply costs 25 ms and loses to a 22 ms reply arriving later.
      {"the cheaper cost wins over the earlier arrival",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns1.example.test.", {"198.51.100.2"}},
                                {"ns.other.test.", {}}})
                          .Address("ns.other.test.", "198.51.100.4"));
         w.Serve(
             "198.51.100.2",
             sim::AnswerWith({A("www.example.test.", "203.0.113.2")}, ms(22)));
         w.Serve(
             "198.51.100.4",
             sim::AnswerWith({A("www.example.test.", "203.0.113.4")}, ms(5)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 Final www.example.test. n=2"},
       ms(52),
       "rcode=0 aa=1 answer=[www.example.test. A 203.0.113.2] authority=[] "
       "additional=[]",
       ""},
      {"the lookup time counts in the cost and the total",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns1.example.test.", {"198.51.100.2"}},
                                {"ns.other.test.", {}}})
                          .Address("ns.other.test.", "198.51.100.4"));
         w.Serve(
             "198.51.100.2",
             sim::AnswerWith({A("www.example.test.", "203.0.113.2")}, ms(28)));
         w.Serve(
             "198.51.100.4",
             sim::AnswerWith({A("www.example.test.", "203.0.113.4")}, ms(5)));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 Final www.example.test. n=2"},
       ms(55),
       "rcode=0 aa=1 answer=[www.example.test. A 203.0.113.4] authority=[] "
       "additional=[]",
       ""},
      {"all failed: the first arrival's error and time",
       [](sim::SimWorld& w) {
         w.ServeRoots(
             sim::SimZone(".")
                 .Delegate("test.",
                           {{"ns1.nic.test.", {"198.51.100.1", "2001:db8::1"}}})
                 .Handler(ms(10)));
         w.Serve("198.51.100.1",
                 sim::FailWith(
                     Error::Network("read", "127.0.0.1:4000", "198.51.100.1:53",
                                    "read: connection refused"),
                     ms(3)));
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 failed www.test. n=2"},
       ms(10),
       "none",
       "dial udp [2001:db8::1]:53: connect: network is unreachable"},
      {"all timed out",
       [](sim::SimWorld& w) {
         w.ServeRoots(RootZone().Handler(ms(10)));
         w.Serve("198.51.100.1", sim::AnswerWith({}, ms(900)));
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 failed www.test. n=1"},
       ms(510),
       "none",
       "read udp 198.51.100.1:53: i/o timeout"},
      {"a failed exchange's partial reply is returned",
       [](sim::SimWorld& w) {
         w.ServeRoots(RootZone().Handler(ms(10)));
         w.Serve("198.51.100.1", [](const dns::Message& q) {
           return sim::SimReply{sim::MakeReply(q, {}), ms(4),
                                Error("dns: overflow unpacking uint16")};
         });
       },
       "www.test.",
       {"1 Delegation www.test. n=26", "2 failed www.test. n=1"},
       ms(14),
       "rcode=0 aa=1 answer=[] authority=[] additional=[]",
       "dns: overflow unpacking uint16"},
      {"no address found for the only server",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns.gone.test.", {}}}));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 failed www.example.test. n=0"},
       ms(30),
       "none",
       "no response"},
      {"a zone served only by a glueless name inside itself",
       [](sim::SimWorld& w) {
         ServeTest(w, TestZone({{"ns.example.test.", {}}}));
       },
       "www.example.test.",
       {"1 Delegation www.example.test. n=26",
        "2 Delegation www.example.test. n=1", "3 failed www.example.test. n=0"},
       ms(30),
       "none",
       "address lookup of a name that its own lookup needs"},
      {"two zones served by glueless names inside each other",
       [](sim::SimWorld& w) {
         ServeTest(w, sim::SimZone("test.")
                          .Delegate("a.test.", {{"ns.b.test.", {}}})
                          .Delegate("b.test.", {{"ns.a.test.", {}}}));
       },
       "www.a.test.",
       {"1 Delegation www.a.test. n=26", "2 Delegation www.a.test. n=1",
        "3 failed www.a.test. n=0"},
       ms(30),
       "none",
       "address lookup of a name that its own lookup needs"},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    auto world = std::make_shared<sim::SimWorld>();
    s.build(*world);
    auto client = std::make_unique<Client>(world, kTimeout);
    const Traced t = Trace(*client, TraceQuery(s.qname));
    EXPECT_EQ(t.events, s.events);
    EXPECT_EQ(t.result.total, s.total);
    EXPECT_EQ(ReplyText(t.result), s.reply);
    EXPECT_EQ(t.result.err.message(), s.err);
  }
}

TEST(RecursiveQueryTest, RootStepAsksEveryRootAddressAtOnce) {
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(sim::AnswerWith({A("www.test.", "203.0.113.1")}, ms(10)));
  auto client = std::make_unique<Client>(world, kTimeout);
  const Traced t = Trace(*client, TraceQuery("www.test."));
  ASSERT_EQ(t.step_responses.size(), 1u);
  std::vector<std::string> want, got;
  for (const Server& root : rootServers) {
    for (const std::string& addr : root.Addrs)
      want.push_back(root.Name + " " + addr);
  }
  for (const Response& r : t.step_responses[0]) {
    got.push_back(r.Server->Name + " " + r.Addr);
    EXPECT_TRUE(r.Err.ok());
    EXPECT_EQ(r.RTT, ms(10));
  }
  EXPECT_EQ(got, want);
}

TEST(RecursiveQueryTest, CnameLoopStopsAfter99ReportedSteps) {
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(sim::SimZone(".")
                        .Delegate("loop.", {{"ns.loop.", {"198.51.100.9"}}})
                        .Handler(ms(10)));
  world->Serve("198.51.100.9", sim::SimZone("loop.")
                                   .Alias("a.loop.", "b.loop.")
                                   .Alias("b.loop.", "a.loop.")
                                   .Handler(ms(5)));
  auto client = std::make_unique<Client>(world, kTimeout);
  const Traced t = Trace(*client, TraceQuery("a.loop."));

  std::vector<std::string> want = {"1 Delegation a.loop. n=26"};
  for (int step = 2; step <= 99; ++step) {
    const std::string alias = step % 2 == 0 ? "a.loop." : "b.loop.";
    const std::string target = step % 2 == 0 ? "b.loop." : "a.loop.";
    want.push_back(std::to_string(step) + " CNAME " + alias + " n=1");
    want.push_back("cname " + alias + " -> " + target);
  }
  EXPECT_EQ(t.events, want);
  EXPECT_EQ(t.result.reply, nullptr);
  EXPECT_TRUE(t.result.err.ok());
  EXPECT_EQ(t.result.total, ms(10) + 98 * ms(5));
  EXPECT_EQ(world->Queries().size(), 26u + 98u);
}

TEST(RecursiveQueryTest, StepsCarryTheTraceIdAndLookupsFreshOnes) {
  auto world = std::make_shared<sim::SimWorld>();
  const std::vector<std::string> glueless = {"ns.p.test.", "ns.q.test.",
                                             "ns.r.test."};
  sim::SimZone test =
      TestZone({{glueless[0], {}}, {glueless[1], {}}, {glueless[2], {}}});
  for (const std::string& host : glueless) test.Address(host, "198.51.100.2");
  ServeTest(*world, test);
  world->Serve(
      "198.51.100.2",
      sim::AnswerWith({A("www.example.test.", "203.0.113.80")}, ms(30)));
  auto client = std::make_unique<Client>(world, kTimeout);
  const dns::Message query = TraceQuery("WWW.Example.test.");
  const dns::Message before = query;
  const Traced t = Trace(*client, query);
  ASSERT_EQ(t.events.size(), 3u);
  EXPECT_EQ(query, before);

  // Every step sends the caller's query as it was, question name included.
  for (const dns::Message& q : t.step_queries) EXPECT_EQ(q, before);

  int lookup_queries = 0;
  bool some_lookup_id_differs = false;
  std::map<std::string, uint16_t> lookup_ids;
  for (const sim::SimQuery& seen : world->Queries()) {
    const dns::Question& question = seen.query.question.at(0);
    if (question.name == before.question[0].name) {
      EXPECT_EQ(seen.query, before) << seen.addr;
      continue;
    }
    ++lookup_queries;
    EXPECT_NE(std::find(glueless.begin(), glueless.end(), question.name),
              glueless.end())
        << question.name;
    EXPECT_TRUE(question.type == dns::kTypeA ||
                question.type == dns::kTypeAAAA);
    EXPECT_EQ(question.klass, dns::kClassIN);
    EXPECT_TRUE(seen.query.header.rd);
    EXPECT_EQ(seen.query.additional, before.additional);
    // The A and AAAA sub-traces of one lookup share its fresh ID.
    auto [it, fresh] = lookup_ids.emplace(question.name, seen.query.header.id);
    EXPECT_EQ(it->second, seen.query.header.id) << question.name;
    if (seen.query.header.id != before.header.id) some_lookup_id_differs = true;
  }
  // Two sub-traces per lookup, each one step at test.
  EXPECT_EQ(lookup_queries, 6);
  EXPECT_EQ(lookup_ids.size(), 3u);
  // Three lookups all drawing the trace's own ID by chance: 1 in 2^48.
  EXPECT_TRUE(some_lookup_id_differs);
}

std::string ServerNames(const std::vector<Server>& servers) {
  std::string out;
  for (const Server& s : servers) {
    out += s.Name + (s.HasGlue ? " glue" : " noglue") + " " +
           std::to_string(s.TTL) + ";";
  }
  return out;
}

TEST(RecursiveQueryTest, TheTopLevelTraceRecordsEveryNs) {
  struct Case {
    bool callbacks;
    std::string zone_servers;
    std::vector<std::string> ns2_addrs;
  };
  const std::string every =
      "ns1.example.test. glue 172800;ns2.example.test. glue 172800;"
      "ns.other.test. noglue 172800;";
  const Case cases[] = {
      {true, every, {"198.51.100.3", "2001:db8::3"}},
      {false, every, {"198.51.100.3", "2001:db8::3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callbacks ? "with onStep" : "without onStep");
    auto world = std::make_shared<sim::SimWorld>();
    ServeTest(*world,
              TestZone({{"ns1.example.test.", {"198.51.100.2"}},
                        {"ns2.example.test.", {"198.51.100.3", "2001:db8::3"}},
                        {"ns.other.test.", {}}}));
    world->Serve(
        "198.51.100.2",
        sim::AnswerWith({A("www.example.test.", "203.0.113.80")}, ms(30)));
    auto client = std::make_unique<Client>(world, kTimeout);
    const TraceResult r =
        c.callbacks
            ? Trace(*client, TraceQuery("www.example.test.")).result
            : client->RecursiveQuery(TraceQuery("www.example.test."), nullptr);
    EXPECT_EQ(ReplyText(r), kAnswer80);
    const auto [zone, servers] = client->DCache.Get("example.test.");
    EXPECT_EQ(zone, "example.test.");
    EXPECT_EQ(ServerNames(servers), c.zone_servers);
    EXPECT_EQ(client->LCache.Get("ns1.example.test."),
              std::vector<std::string>{"198.51.100.2"});
    EXPECT_EQ(client->LCache.Get("ns2.example.test."), c.ns2_addrs);
  }
}

TEST(RecursiveQueryTest, GluelessReferralEmptiesTheLookupCacheEntry) {
  auto world = std::make_shared<sim::SimWorld>();
  ServeTest(*world, TestZone({{"ns.other.test.", {}}})
                        .Address("ns.other.test.", "198.51.100.4"));
  world->Serve(
      "198.51.100.4",
      sim::AnswerWith({A("www.example.test.", "203.0.113.80")}, ms(5)));
  world->Serve(
      "198.51.100.99",
      sim::AnswerWith({A("www.example.test.", "203.0.113.99")}, ms(1)));
  auto client = std::make_unique<Client>(world, kTimeout);
  client->LCache.Set("ns.other.test.", {"198.51.100.99"});
  const Traced t = Trace(*client, TraceQuery("www.example.test."));

  EXPECT_EQ(ReplyText(t.result), kAnswer80);
  // Looked up afresh: 20 ms at test. for the lookup, 5 ms for the answer.
  EXPECT_EQ(t.result.total, ms(10 + 20 + 25));
  ASSERT_EQ(t.step_responses.size(), 3u);
  ASSERT_EQ(t.step_responses[2].size(), 1u);
  EXPECT_EQ(t.step_responses[2][0].Server->LookupRTT, ms(20));
  EXPECT_EQ(t.step_responses[2][0].Addr, "198.51.100.4");
  EXPECT_EQ(ServerNames(client->DCache.Get("example.test.").second),
            "ns.other.test. noglue 172800;");
  EXPECT_EQ(client->DCache.Get("example.test.").second[0].Addrs,
            std::vector<std::string>{});
  EXPECT_EQ(client->LCache.Get("ns.other.test."),
            std::vector<std::string>{"198.51.100.4"});
  for (const sim::SimQuery& seen : world->Queries()) {
    EXPECT_NE(seen.addr, "198.51.100.99");
  }
}

// Zones d1.test. to d<n>.test.: each d<i> is served only by ns.d<i+1>.test.
// without glue, and the last by ns.d<n>.test. with glue, all at one host.
// With `glued_peer`, d1.test. also has ns.glued.test. with glue, there too.
void ServeChain(sim::SimWorld& w, int n, bool glued_peer = false) {
  sim::SimZone test("test.");
  sim::SimZone host("d.test.");
  for (int i = 1; i <= n; ++i) {
    const std::string zone = "d" + std::to_string(i) + ".test.";
    const std::string ns =
        "ns.d" + std::to_string(i < n ? i + 1 : n) + ".test.";
    std::vector<sim::SimNameServer> servers = {
        {ns, i < n ? std::vector<std::string>{}
                   : std::vector<std::string>{"198.51.100.7"}}};
    if (i == 1 && glued_peer) {
      servers.push_back({"ns.glued.test.", {"198.51.100.7"}});
    }
    test.Delegate(zone, servers);
    host.Address("ns.d" + std::to_string(i) + ".test.", "198.51.100.7");
  }
  host.Address("www.d1.test.", "203.0.113.1");
  ServeTest(w, test);
  w.Serve("198.51.100.7", host.Handler(ms(5)));
}

TEST(RecursiveQueryTest, NestedLookupsEndAtTheDepthBound) {
  static_assert(kMaxLookupDepth == 4);
  struct Case {
    int zones;
    std::vector<std::string> events;
    std::string reply, err;
  };
  const Case cases[] = {
      // Lookups nested four deep: ns.d2 inside the trace, ns.d5 innermost.
      {5,
       {"1 Delegation www.d1.test. n=26", "2 Delegation www.d1.test. n=1",
        "3 Final www.d1.test. n=1"},
       "rcode=0 aa=1 answer=[www.d1.test. A 203.0.113.1] authority=[] "
       "additional=[]",
       ""},
      // A fifth nested lookup (ns.d6) is cut off, so nothing is found, and
      // the error says why.
      {6,
       {"1 Delegation www.d1.test. n=26", "2 Delegation www.d1.test. n=1",
        "3 failed www.d1.test. n=0"},
       "none",
       "address lookups nested deeper than 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zones);
    auto world = std::make_shared<sim::SimWorld>();
    ServeChain(*world, c.zones);
    auto client = std::make_unique<Client>(world, kTimeout);
    const Traced t = Trace(*client, TraceQuery("www.d1.test."));
    EXPECT_EQ(t.events, c.events);
    EXPECT_EQ(ReplyText(t.result), c.reply);
    EXPECT_EQ(t.result.err.message(), c.err);
  }
}

// A server that the depth bound leaves without addresses is not dropped
// unseen: its step says how many and why.
TEST(RecursiveQueryTest, AServerPastTheDepthBoundHasItsLine) {
  auto world = std::make_shared<sim::SimWorld>();
  ServeChain(*world, 6, true);
  auto client = std::make_unique<Client>(world, kTimeout);
  std::vector<std::vector<Skipped>> not_queried;
  const TraceResult r = client->RecursiveQuery(
      TraceQuery("www.d1.test."),
      [&](const Step& step) { not_queried.push_back(step.not_queried); });
  EXPECT_EQ(ReplyText(r),
            "rcode=0 aa=1 answer=[www.d1.test. A 203.0.113.1] authority=[] "
            "additional=[]");
  ASSERT_EQ(not_queried.size(), 3u);
  EXPECT_TRUE(not_queried[0].empty());
  EXPECT_TRUE(not_queried[1].empty());
  ASSERT_EQ(not_queried[2].size(), 1u);
  EXPECT_EQ(not_queried[2][0].count, 1u);
  EXPECT_EQ(not_queried[2][0].reason, kLookupTooDeep);
}

// test. served by ns1.nic.test. (198.51.100.1) and ns2.nic.test.
// (198.51.100.2) with glue.
sim::SimZone TwoServerRoot() {
  return sim::SimZone(".").Delegate("test.",
                                    {{"ns1.nic.test.", {"198.51.100.1"}},
                                     {"ns2.nic.test.", {"198.51.100.2"}}});
}

// A server that answers every query with status `rcode` and nothing else.
sim::SimHandler Lame(uint8_t rcode, Duration delay) {
  return [rcode, delay](const dns::Message& q) {
    return sim::SimReply{sim::MakeReply(q, {}, {}, {}, rcode), delay, Error()};
  };
}

// A lame server that answers first does not decide the step: the answer of
// the zone's other server, later, does, and the cold path is its cost.
TEST(RecursiveQueryTest, AQuickLameReplyGivesWayToALaterAnswer) {
  struct Case {
    std::string name;
    uint8_t rcode;
  };
  const Case cases[] = {{"REFUSED", 5}, {"SERVFAIL", 2}, {"NOTAUTH", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(TwoServerRoot().Handler(ms(10)));
    world->Serve("198.51.100.1", Lame(c.rcode, ms(2)));
    world->Serve("198.51.100.2",
                 sim::AnswerWith({A("www.test.", "203.0.113.1")}, ms(30)));
    auto client = std::make_unique<Client>(world, kTimeout);
    const Traced t = Trace(*client, TraceQuery("www.test."));
    EXPECT_EQ(t.events, (std::vector<std::string>{"1 Delegation www.test. n=26",
                                                  "2 Final www.test. n=2"}));
    EXPECT_EQ(ReplyText(t.result),
              "rcode=0 aa=1 answer=[www.test. A 203.0.113.1] authority=[] "
              "additional=[]");
    EXPECT_EQ(t.result.total, ms(40));
  }
}

// A referral to a zone that is not below the zone asked, or that does not
// hold the name, is not followed, and nothing of it is cached.
TEST(RecursiveQueryTest, AReferralElsewhereIsNotFollowed) {
  struct Case {
    std::string zone;  // the zone test.'s server refers to
    std::string reason;
  };
  const Case cases[] = {
      {"victim-bank.example.", "it is not below test."},
      {"other.test.", "it does not enclose www.shop.test."},
      {"test.", "it is not below test."},
      {".", "it is not below test."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(RootZone().Handler(ms(10)));
    world->Serve(
        "198.51.100.1",
        sim::ReferWith(c.zone, {{"ns.victim.", {"198.51.100.66"}}}, ms(20)));
    auto client = std::make_unique<Client>(world, kTimeout);
    std::vector<Step> steps;
    const TraceResult r = client->RecursiveQuery(
        TraceQuery("www.shop.test."),
        [&](const Step& step) { steps.push_back(step); });
    EXPECT_EQ(r.end, TraceEnd::kAnswer);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].type, ResponseTypeFinal);
    EXPECT_FALSE(steps[1].delegation.has_value());
    ASSERT_TRUE(steps[1].unfollowed.has_value());
    EXPECT_EQ(steps[1].unfollowed->zone, c.zone);
    EXPECT_EQ(steps[1].unfollowed->reason, c.reason);
    for (const Server& server : client->DCache.Get("www." + c.zone).second) {
      EXPECT_NE(server.Name, "ns.victim.") << "the referral was cached";
    }
    EXPECT_TRUE(client->LCache.Get("ns.victim.").empty());
  }
}

// A zone that an address lookup recorded from the first NS record of its
// referral only is not where the top-level trace starts after a CNAME: it
// goes down to the zone itself and asks every server of it.
TEST(RecursiveQueryTest, AfterACnameEveryServerOfTheTargetZoneIsAsked) {
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(sim::SimZone(".")
                        .Delegate("a.", {{"ns.a.", {"198.51.100.1"}}})
                        .Delegate("b.", {{"ns.b.", {"198.51.100.2"}}})
                        .Handler(ms(10)));
  world->Serve("198.51.100.1",
               sim::SimZone("a.")
                   .Delegate("w.a.", {{"ns1.cdn.b.", {}}, {"ns2.cdn.b.", {}}})
                   .Handler(ms(10)));
  world->Serve("198.51.100.2",
               sim::SimZone("b.")
                   .Delegate("cdn.b.", {{"ns1.cdn.b.", {"198.51.100.3"}},
                                        {"ns2.cdn.b.", {"198.51.100.4"}}})
                   .Handler(ms(10)));
  // ns1.cdn.b. and ns2.cdn.b. serve both w.a. and cdn.b.
  const sim::SimZone wa = sim::SimZone("w.a.").Alias("www.w.a.", "x.cdn.b.");
  const sim::SimZone cdn = sim::SimZone("cdn.b.")
                               .Address("ns1.cdn.b.", "198.51.100.3")
                               .Address("ns2.cdn.b.", "198.51.100.4")
                               .Address("x.cdn.b.", "203.0.113.5");
  const sim::SimHandler both = [wa, cdn](const dns::Message& q) {
    const bool in_wa = q.question.at(0).name.ends_with("w.a.");
    return sim::SimReply{in_wa ? wa.Respond(q) : cdn.Respond(q), ms(10),
                         Error()};
  };
  world->Serve("198.51.100.3", both);
  world->Serve("198.51.100.4", both);
  auto client = std::make_unique<Client>(world, kTimeout);
  const Traced t = Trace(*client, TraceQuery("www.w.a."));
  EXPECT_EQ(ReplyText(t.result),
            "rcode=0 aa=1 answer=[x.cdn.b. A 203.0.113.5] authority=[] "
            "additional=[]");
  ASSERT_FALSE(t.step_responses.empty());
  std::set<std::string> asked;
  for (const Response& r : t.step_responses.back()) asked.insert(r.Addr);
  EXPECT_EQ(asked, (std::set<std::string>{"198.51.100.3", "198.51.100.4"}));
}

// A reply with the OPT record of an NSID `nsid`.
sim::SimHandler NamedServer(std::vector<uint8_t> option) {
  return [option](const dns::Message& q) {
    auto reply = std::make_shared<dns::Message>(
        *sim::MakeReply(q, {A("www.test.", "203.0.113.1")}));
    reply->SetEdns0(1232, false);
    reply->additional.back().rdata = option;
    return sim::SimReply{reply, ms(5), Error()};
  };
}

// An NSID is kept only when the query asked for one; an empty one is kept
// as empty, apart from none.
TEST(RecursiveQueryTest, AnNsidIsKeptOnlyWhenAskedFor) {
  struct Case {
    std::string name;
    bool ask;
    std::vector<uint8_t> option;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"unasked", false, {0, 3, 0, 2, 'h', 'i'}, std::nullopt},
      {"asked", true, {0, 3, 0, 2, 'h', 'i'}, "hi"},
      {"asked, empty", true, {0, 3, 0, 0}, ""},
      {"asked, none sent", true, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(NamedServer(c.option));
    auto client = std::make_unique<Client>(world, kTimeout);
    dns::Message q = TraceQuery("www.test.");
    if (c.ask) q.RequestNsid();
    const Traced t = Trace(*client, q);
    ASSERT_EQ(t.step_responses.size(), 1u);
    for (const Response& r : t.step_responses[0]) {
      EXPECT_EQ(r.Nsid, c.want) << r.Addr;
    }
  }
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int n = 0;
      status >> n;
      return n;
    }
  }
  return 0;
}

// A server whose CNAME points at itself keeps every trace going for all of
// its steps, and each step looks up the zone's glueless server again
// (nothing found is nothing cached), nested: the work multiplies without
// end unless the run's exchange budget stops it.
TEST(RecursiveQueryTest, SelfAliasWithGluelessServersStopsAtTheBudget) {
  constexpr std::size_t kBudget = 300;
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(
      sim::SimZone(".")
          .Delegate("x.", {{"ns0.x.", {"198.51.100.1"}}, {"ns1.x.", {}}})
          .Handler(ms(10)));
  world->Serve("198.51.100.1",
               sim::AnswerWith({Cname("www.x.", "www.x.")}, ms(5)));
  auto client =
      std::make_unique<Client>(world, kTimeout, AddressFamily::kAny, kBudget);
  const Traced t = Trace(*client, TraceQuery("www.x."));

  const std::string spent = "this run's budget of 300 exchanges is spent";
  EXPECT_EQ(t.result.err.message(), spent);
  EXPECT_EQ(t.result.reply, nullptr);
  EXPECT_EQ(world->Queries().size(), kBudget);
  // A step that ran short counts what it could not send, on one entry.
  for (const std::vector<Response>& step : t.step_responses) {
    for (const Response& r : step) EXPECT_TRUE(r.Err.ok()) << r.Err.message();
  }
  for (const std::vector<Skipped>& step : t.step_not_sent) {
    EXPECT_LE(step.size(), 1u);
    for (const Skipped& n : step) EXPECT_EQ(n.reason, spent);
  }
}

TEST(RecursiveQueryTest, WideGluelessReferralLooksUpEveryServerOnOneThread) {
  constexpr int kServers = 300;
  std::vector<sim::SimNameServer> servers;
  for (int i = 0; i < kServers; ++i) {
    servers.push_back({"ns" + std::to_string(i) + ".hosts.test.", {}});
  }
  auto world = std::make_shared<sim::SimWorld>();
  world->ServeRoots(RootZone().Handler(ms(10)));
  const int before = ThreadCount();
  auto peak = std::make_shared<int>(before);
  const sim::SimZone test = TestZone(servers);
  world->Serve("198.51.100.1", [test, peak](const dns::Message& q) {
    *peak = std::max(*peak, ThreadCount());
    return sim::SimReply{test.Respond(q), ms(20), Error()};
  });
  auto client = std::make_unique<Client>(world, kTimeout);
  const Traced t = Trace(*client, TraceQuery("www.example.test."));

  EXPECT_EQ(t.events,
            (std::vector<std::string>{"1 Delegation www.example.test. n=26",
                                      "2 Delegation www.example.test. n=1",
                                      "3 failed www.example.test. n=0"}));
  EXPECT_EQ(t.result.err.message(), "no response");
  // Every server was looked up (A and AAAA), all of them at once.
  std::set<std::string> looked_up;
  for (const sim::SimQuery& seen : world->Queries()) {
    if (seen.query.question[0].type != dns::kTypeA) continue;
    looked_up.insert(seen.query.question[0].name);
  }
  looked_up.erase("www.example.test.");
  EXPECT_EQ(looked_up.size(), static_cast<std::size_t>(kServers));
  EXPECT_EQ(*peak, before);
}

}  // namespace
}  // namespace zorvik::client

namespace zorvik::client {
namespace {

// A DS question that a CNAME turns to the apex of a zone the trace has
// entered goes to that zone's parent: the child's own servers hold no DS
// for their apex.
TEST(RecursiveQueryTest, DsAfterACnameToAnApexIsAskedOfTheParent) {
  auto world = std::make_shared<sim::SimWorld>();
  const dns::Record ds =
      sim::DsRecord("sub.example.test.", 4242, 15, 2, std::string(64, 'a'));
  world->ServeRoots(RootZone().Handler(ms(10)));
  const sim::SimZone test = sim::SimZone("test.").Delegate(
      "example.test.", {{"ns.example.test.", {"198.51.100.2"}}});
  world->Serve("198.51.100.1", test.Handler(ms(20)));
  const sim::SimZone example =
      sim::SimZone("example.test.")
          .Delegate("sub.example.test.",
                    {{"ns.sub.example.test.", {"198.51.100.3"}}});
  // example.test.'s server answers the DS of its child, as a parent does.
  world->Serve("198.51.100.2", [example, ds](const dns::Message& query) {
    const dns::Question& q = query.question.front();
    if (q.type == dns::kTypeDS && domainEqual(q.name, "sub.example.test.")) {
      return sim::SimReply{sim::MakeReply(query, {ds}), ms(5), Error()};
    }
    return sim::SimReply{example.Respond(query), ms(5), Error()};
  });
  world->Serve("198.51.100.3",
               sim::SimZone("sub.example.test.")
                   .Alias("alias.sub.example.test.", "sub.example.test.")
                   .Handler(ms(5)));
  auto client = std::make_unique<Client>(world, kTimeout);
  const Traced t =
      Trace(*client, TraceQuery("alias.sub.example.test.", dns::kTypeDS));
  ASSERT_FALSE(world->Queries().empty());
  const sim::SimQuery& last = world->Queries().back();
  EXPECT_EQ(last.addr, "198.51.100.2");
  EXPECT_EQ(last.query.question.front().name, "sub.example.test.");
  ASSERT_TRUE(t.result.reply);
  EXPECT_EQ(t.result.reply->answer.size(), 1u);
}

}  // namespace
}  // namespace zorvik::client
