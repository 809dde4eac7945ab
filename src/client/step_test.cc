#include "client/step.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace zorvik::client {
namespace {

using std::chrono::milliseconds;

Response Failed(std::shared_ptr<const dns::Message> msg, milliseconds rtt,
                std::string err) {
  Response r;
  r.Server = std::make_shared<Server>();
  r.Msg = std::move(msg);
  r.RTT = rtt;
  r.Err = Error(std::move(err));
  return r;
}

TEST(FailedStepTest, WhatEndsATraceWithoutAnErrorFreeReply) {
  const auto partial = std::make_shared<const dns::Message>();
  struct Case {
    std::string name;
    Step step;
    bool reply;
    milliseconds total;
    std::string err;
    std::string bound;
  };
  Step first;
  first.responses = {Failed(partial, milliseconds(4), "dns: overflow"),
                     Failed(nullptr, milliseconds(9), "i/o timeout")};
  Step unsent;
  unsent.not_sent = {{3, "this run's budget of 5 exchanges is spent"}};
  unsent.not_queried = {{1, "address lookups nested deeper than 4"}};
  Step bounded;
  bounded.not_queried = {{2, "address lookups nested deeper than 4"}};
  const Case cases[] = {
      {"the first response's reply and error, its time counted", first, true,
       milliseconds(14), "dns: overflow", ""},
      {"nothing sent: why", unsent, false, milliseconds(10),
       "this run's budget of 5 exchanges is spent", ""},
      {"nothing to query: the bound", bounded, false, milliseconds(10),
       "address lookups nested deeper than 4",
       "address lookups nested deeper than 4"},
      {"nothing at all", Step(), false, milliseconds(10), "no response", ""},
  };
  for (const Case& c : cases) {
    const TraceResult r = FailedStep(c.step, milliseconds(10));
    EXPECT_EQ(r.end, TraceEnd::kError) << c.name;
    EXPECT_EQ(r.reply != nullptr, c.reply) << c.name;
    EXPECT_EQ(r.total, c.total) << c.name;
    EXPECT_EQ(r.err.message(), c.err) << c.name;
    EXPECT_EQ(r.bound, c.bound) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::client
