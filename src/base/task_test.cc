#include "base/task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// Waits on `latch`, then notes that it went on.
Task<> Waiter(Latch& latch, std::vector<std::string>* log) {
  log->push_back("waits");
  co_await latch.Wait();
  log->push_back("goes on");
}

TEST(LatchTest, TheWaiterGoesOnFromTheSchedulerNeverFromCountDown) {
  Scheduler scheduler;
  Latch latch(scheduler, 2);
  std::vector<std::string> log;
  Task<> task = Waiter(latch, &log);
  task.Start();
  latch.CountDown();
  EXPECT_FALSE(scheduler.HasReady());
  latch.CountDown();
  log.push_back("counted down");
  EXPECT_TRUE(scheduler.HasReady());
  EXPECT_FALSE(task.Done());
  scheduler.RunReady();
  EXPECT_TRUE(task.Done());
  EXPECT_EQ(log,
            (std::vector<std::string>{"waits", "counted down", "goes on"}));
  latch.CountDown();  // harmless once open
  EXPECT_FALSE(scheduler.HasReady());
}

TEST(LatchTest, OpenReleasesWhateverIsLeftAndAnOpenLatchDoesNotWait) {
  Scheduler scheduler;
  Latch latch(scheduler, 5);
  std::vector<std::string> log;
  Task<> first = Waiter(latch, &log);
  first.Start();
  latch.Open();
  EXPECT_TRUE(latch.IsOpen());
  scheduler.RunReady();
  EXPECT_TRUE(first.Done());
  Task<> second = Waiter(latch, &log);
  second.Start();
  EXPECT_TRUE(second.Done());
  EXPECT_FALSE(scheduler.HasReady());
}

TEST(LatchTest, AWaiterThatGoesUnhooksItself) {
  Scheduler scheduler;
  Latch latch(scheduler, 1);
  std::vector<std::string> log;
  {
    Task<> task = Waiter(latch, &log);
    task.Start();
  }  // the frame goes while it waits
  latch.CountDown();
  EXPECT_FALSE(scheduler.HasReady());
  {
    Latch other(scheduler, 1);
    Task<> scheduled = Waiter(other, &log);
    scheduled.Start();
    other.CountDown();
    EXPECT_TRUE(scheduler.HasReady());
  }  // a scheduled frame that goes is taken out of the queue
  EXPECT_FALSE(scheduler.HasReady());
  EXPECT_EQ(log, (std::vector<std::string>{"waits", "waits"}));
}

}  // namespace
}  // namespace zorvik
