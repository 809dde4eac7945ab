// A lame reply never decides a step, however quick: the trace goes on from
// the reply it can use, on the simulated world's virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "testing/sim_world.h"

namespace zorvik::client {
namespace {

namespace sim = zorvik::testing;
using ms = std::chrono::milliseconds;

constexpr char kAuthoritative[] = "198.51.100.1";
constexpr char kLame[] = "198.51.100.2";

// A server that answers every query with `edit` applied to the zone's reply,
// after 5 ms.
sim::SimHandler Edited(const sim::SimZone& zone,
                       std::function<void(dns::Message*)> edit) {
  // The zone and the edit are captured by value, because the handler is kept by the simulated
  // world and runs after this call has returned.
  return [zone, edit](const dns::Message& query) {
    auto reply = std::make_shared<dns::Message>(*zone.Respond(query));
    edit(reply.get());
    return sim::SimReply{reply, ms(5), Error()};
  };
}

TEST(LameStepTest, AQuickerLameReplyDoesNotDecide) {
  const sim::SimZone test =
      sim::SimZone("test.").Address("www.test.", "203.0.113.1");
  const struct {
    std::string name;
    std::function<void(dns::Message*)> edit;
  } cases[] = {
      {"an answer without AA, from a recursive server",
       [](dns::Message* m) {
         m->header.aa = false;
         m->header.ra = true;
         m->answer[0] = dns::MakeAddressRecord("www.test.", 60, "203.0.113.66");
       }},
      {"a sideways referral",
       [](dns::Message* m) {
         m->header.aa = false;
         m->answer.clear();
         m->authority =
             sim::MakeReferral("elsewhere.", {{"ns.elsewhere.", {}}}).authority;
       }},
      {"an upward referral",
       [](dns::Message* m) {
         m->header.aa = false;
         m->answer.clear();
         // The root lies above test., so this referral would send the trace back to where it
         // began.
         m->authority = sim::MakeReferral(".", {{"a.root.", {}}}).authority;
       }},
      {"NOERROR without a question",
       [](dns::Message* m) {
         m->question.clear();
         m->answer.clear();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = std::make_shared<sim::SimWorld>();
    world->ServeRoots(sim::SimZone(".")
                          .Delegate("test.", {{"ns1.test.", {kAuthoritative}},
                                              {"ns2.test.", {kLame}}})
                          .Handler(ms(10)));
    world->Serve(kAuthoritative, test.Handler(ms(20)));
    // The lame reply arrives after 5 ms and the authoritative one after 20 ms, so a step that took
    // the first reply to come would pick the wrong server.
    world->Serve(kLame, Edited(test, c.edit));
    Client client(world, ms(500));
    dns::Message query;
    query.SetQuestion("www.test.", dns::kTypeA);
    std::vector<std::string> best;
    const TraceResult r = client.RecursiveQuery(
        query, [&](const Step& step) { best.push_back(step.Best().Addr); });
    ASSERT_EQ(r.end, TraceEnd::kAnswer);
    EXPECT_EQ(sim::Summary(*r.reply),
              "rcode=0 aa=1 answer=[www.test. A 203.0.113.1] authority=[] "
              "additional=[]");
    // The second step lasts until the authoritative reply; ending on the lame one would have added
    // 5 ms instead of 20.
    EXPECT_EQ(r.total, ms(10 + 20));
    // One entry per step: best[0] is the root step's server and best[1] that of test.; the size is
    // asserted first because the next line indexes into the list.
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[1], kAuthoritative);
  }
}

}  // namespace
}  // namespace zorvik::client
