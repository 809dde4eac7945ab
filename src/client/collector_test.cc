#include "client/collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/sim_world.h"

namespace zorvik::client {
namespace {

using std::chrono::milliseconds;

// A transport whose deliveries the test makes by hand; every exchange is
// sent at 0.
class HandTransport : public net::Transport {
 public:
  using net::Transport::ExchangeAll;
  net::RoundId ExchangeAll(const dns::Message&, std::span<const std::string>,
                           net::Protocol, net::Duration,
                           net::Deliver deliver) override {
    deliver_ = std::move(deliver);
    return 1;
  }
  void Cancel(net::RoundId) override {}
  bool Run(const std::function<bool()>&, net::Duration) override {
    return true;
  }
  net::Duration Now() const override { return net::Duration{0}; }
  std::optional<net::Duration> LastSend(net::RoundId) const override {
    return net::Duration{0};
  }
  void WakeAt(net::Duration, std::function<void()>) override {}

  void Deliver(std::size_t i, milliseconds rtt) {
    dns::Message query;
    query.SetQuestion("example.", dns::kTypeA);
    auto reply = std::make_shared<dns::Message>(query);
    reply->header.qr = true;
    reply->header.aa = true;
    net::Exchange x;
    x.reply = reply;
    x.rtt = rtt;
    deliver_(i, std::move(x));
  }

 private:
  net::Deliver deliver_;
};

// Once the best is certain it stays, even if a reply that the kernel
// stamped earlier is delivered after it.
TEST(CollectorTest, TheBestStaysOnceCertain) {
  HandTransport transport;
  Scheduler scheduler;
  FanoutPlan plan;
  const auto server = std::make_shared<const Server>();
  plan.addrs = {"198.51.100.1", "198.51.100.2", "198.51.100.3"};
  plan.owners = {server, server, server};
  dns::Message query;
  query.SetQuestion("example.", dns::kTypeA);
  const std::shared_ptr<Collector> collector =
      Collector::Start(transport, scheduler, query, ".", plan,
                       milliseconds(500), net::Duration{0});
  transport.Deliver(1, milliseconds(10));
  // All sent at 0 with no lookups: at 10 ms nothing can beat 10 ms.
  ASSERT_TRUE(collector->Decided().IsOpen());
  ASSERT_EQ(collector->Best(), 0u);
  transport.Deliver(0, milliseconds(5));
  transport.Deliver(2, milliseconds(20));
  EXPECT_EQ(collector->Best(), 0u);
  ASSERT_EQ(collector->responses().size(), 3u);
  EXPECT_NE(collector->responses()[0].Msg, nullptr);
  EXPECT_EQ(collector->responses()[1].Msg, nullptr);
  EXPECT_TRUE(collector->Done().IsOpen());
}

// A reply that ended before the best one but is seen after it, within the
// transport's settling margin, still wins: the best is certain only once
// the margin has passed too.
TEST(CollectorTest, TheSettlingMarginWaitsForRepliesSeenLate) {
  testing::SimWorld world;
  world.SetSettling(milliseconds(3));
  const auto answer = [](milliseconds delay, milliseconds seen_late) {
    return [delay, seen_late](const dns::Message& query) {
      testing::SimReply r{testing::MakeReply(query, {}), delay, Error()};
      r.seen_late = seen_late;
      return r;
    };
  };
  world.Serve("198.51.100.1", answer(milliseconds(10), milliseconds(0)));
  world.Serve("198.51.100.2", answer(milliseconds(9), milliseconds(3)));
  world.Serve("198.51.100.3", answer(milliseconds(100), milliseconds(0)));
  Scheduler scheduler;
  FanoutPlan plan;
  const auto server = std::make_shared<const Server>();
  plan.addrs = {"198.51.100.1", "198.51.100.2", "198.51.100.3"};
  plan.owners = {server, server, server};
  dns::Message query;
  query.SetQuestion("example.", dns::kTypeA);
  const std::shared_ptr<Collector> collector = Collector::Start(
      world, scheduler, query, ".", plan, milliseconds(500), net::Duration{0});
  world.Run([&] { return collector->Decided().IsOpen(); }, milliseconds(500));
  ASSERT_TRUE(collector->Decided().IsOpen());
  EXPECT_FALSE(collector->Done().IsOpen());
  ASSERT_TRUE(collector->Best());
  EXPECT_EQ(collector->responses()[*collector->Best()].Addr, "198.51.100.2");
  EXPECT_EQ(world.Now(), milliseconds(12));
}

}  // namespace
}  // namespace zorvik::client
