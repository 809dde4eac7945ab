// Running out of memory at any allocation of a run, for either report,
// ends it with the one-line message and status 1, never with an abort.
// The test binary's operator new fails on demand: from the Nth allocation
// on, every allocation fails, as when the memory is gone for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/run.h"
#include "testing/captured_output.h"
#include "testing/sim_world.h"

namespace {

// Allocations left before they fail; negative: they never do.
std::atomic<long> allocations_left{-1};
// Whether an allocation has failed since the count was last set.
std::atomic<bool> allocation_failed{false};

}  // namespace

// g++ sees the free() of memory that operator new gave out; here operator
// new is malloc itself. Every form of new and delete is replaced, the
// nothrow and array ones too (std::stable_sort's buffer comes from nothrow
// new): one left to the sanitizer's own would pair its allocation with
// this free().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  long left = allocations_left.load();
  while (left > 0 && !allocations_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    allocation_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace zorvik::cli {
namespace {

using std::chrono::milliseconds;

// The roots refer zz. to ns.zz., which answers www.zz. behind a CNAME.
std::shared_ptr<testing::SimWorld> AliasWorld() {
  auto world = std::make_shared<testing::SimWorld>();
  world->Serve("198.41.0.4",
               testing::SimZone(".")
                   .Delegate("zz.", {{"ns.zz.", {"198.51.100.1"}}})
                   .Handler(milliseconds(1)));
  world->Serve("198.51.100.1", testing::SimZone("zz.")
                                   .Alias("www.zz.", "web.zz.")
                                   .Address("web.zz.", "198.51.100.9")
                                   .Handler(milliseconds(2)));
  return world;
}

struct Outcome {
  int status;
  std::string err;
  bool ran_out;  // an allocation failed
};

// Runs the trace with allocations failing after `budget` of them.
Outcome RunWithAllocations(const char* flag, long budget, long* used) {
  const std::vector<std::string> args = {"zorvik", flag, "www.zz"};
  auto world = AliasWorld();
  testing::CapturedOutput out;
  testing::CapturedOutput err;
  allocation_failed = false;
  allocations_left = budget;
  const int status = Run(args, world, out.file(), err.file());
  const long left = allocations_left.exchange(-1);
  if (used != nullptr) *used = budget - left;
  return Outcome{status, err.All(), allocation_failed};
}

TEST(OutOfMemory, AnyFailedAllocationEndsTheRunWithTheMessage) {
  for (const char* flag : {"-json", "-color=false"}) {
    SCOPED_TRACE(flag);
    long used = 0;
    const Outcome whole = RunWithAllocations(flag, 1'000'000, &used);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(used, 0);
    // A run may allocate a little less than the first (the order of a
    // hash set's frames, say): one that never ran out ends as usual.
    for (long budget = 0; budget < used; ++budget) {
      const Outcome o = RunWithAllocations(flag, budget, nullptr);
      ASSERT_EQ(o.status, o.ran_out ? 1 : 0)
          << "failing from allocation " << budget;
      ASSERT_EQ(o.err, o.ran_out ? "zorvik: out of memory\n" : "")
          << "failing from allocation " << budget;
    }
  }
}

}  // namespace
}  // namespace zorvik::cli
