// Coroutine tasks for one thread and one event loop.
//
// Task<T> is lazy: it starts when awaited, and resumes its awaiter when it
// ends. WhenAll runs several tasks at once. Spawn runs a task on its own in
// a TaskScope, which destroys whatever is still suspended when it goes.
// A Latch is the one way for a task to wait for events of the loop: the
// waiter is handed to the loop's Scheduler, never resumed from inside the
// call that counted the latch down.
// Nothing here is thread-safe: every task of a scope runs on one thread.
#pragma once

#include <algorithm>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik {

namespace task_detail {

// What every task's promise has: the awaiter to resume at the end and an
// exception that escaped the body, rethrown to that awaiter.
struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(
        std::coroutine_handle<P> h) const noexcept {
      if (std::coroutine_handle<> next = h.promise().continuation) return next;
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
  void RethrowIfFailed() const {
    if (error) std::rethrow_exception(error);
  }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T Take() {
    RethrowIfFailed();
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  void return_void() const noexcept {}
  void Take() const { RethrowIfFailed(); }
};

}  // namespace task_detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : task_detail::Promise<T> {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
  };

  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  ~Task() { Destroy(); }

  // Awaiting starts the task; the awaiter resumes with its result when it
  // ends (an exception it let escape is rethrown there).
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(
      std::coroutine_handle<> awaiter) noexcept {
    h_.promise().continuation = awaiter;
    return h_;
  }
  T await_resume() { return h_.promise().Take(); }

  // For the owner of the loop: starts the task with nobody awaiting it;
  // Done() tells when it has ended and Result() then gives its result.
  void Start() { h_.resume(); }
  bool Done() const { return h_.done(); }
  T Result() { return h_.promise().Take(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  void Destroy() {
    if (h_) h_.destroy();
    h_ = {};
  }

  std::coroutine_handle<promise_type> h_;
};

namespace task_detail {

// The shared count of a WhenAll: the awaiter resumes when it reaches zero.
struct Join {
  std::size_t pending;
  std::coroutine_handle<> waiter;
  std::exception_ptr error;
};

// One task of a WhenAll: starts at once and, when it ends, counts down the
// join; its frame belongs to the WhenAll, which destroys it.
class Joined {
 public:
  struct promise_type {
    Join* join;
    promise_type(Task<>&, Join* j) : join(j) {}
    Joined get_return_object() {
      return Joined(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    struct CountDown {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(
          std::coroutine_handle<promise_type> h) const noexcept {
        Join* join = h.promise().join;
        if (--join->pending == 0 && join->waiter) return join->waiter;
        return std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    CountDown final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept {
      if (!join->error) join->error = std::current_exception();
    }
  };

  Joined(Joined&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Joined& operator=(Joined&&) = delete;
  ~Joined() {
    if (h_) h_.destroy();
  }

 private:
  explicit Joined(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

inline Joined RunJoined(Task<>& task, Join* /*join*/) { co_await task; }

struct JoinAwaiter {
  Join* join;
  bool await_ready() const noexcept { return join->pending == 0; }
  void await_suspend(std::coroutine_handle<> h) const noexcept {
    join->waiter = h;
  }
  void await_resume() const {
    if (join->error) std::rethrow_exception(join->error);
  }
};

}  // namespace task_detail

// Runs every task at once and ends when the last of them has.
inline Task<> WhenAll(std::vector<Task<>> tasks) {
  task_detail::Join join{tasks.size(), {}, nullptr};
  std::vector<task_detail::Joined> running;
  running.reserve(tasks.size());
  for (Task<>& task : tasks) running.push_back(RunJoined(task, &join));
  co_await task_detail::JoinAwaiter{&join};
}

// Owns the tasks spawned in it that have not ended yet, and destroys them
// when it goes, without resuming them: whatever they awaited must no longer
// call back (an awaiter's own destructor cancels it).
class TaskScope {
 public:
  TaskScope() = default;
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  ~TaskScope() {
    while (!live_.empty()) {
      std::coroutine_handle<>::from_address(*live_.begin()).destroy();
    }
  }

 private:
  friend class Spawned;
  std::unordered_set<void*> live_;
};

// The frame of a spawned task: it starts at once, and goes by itself when
// the task ends, or with its scope.
class Spawned {
 public:
  struct promise_type {
    TaskScope* scope;
    promise_type(TaskScope& s, Task<>&) : scope(&s) {}
    ~promise_type() {
      scope->live_.erase(
          std::coroutine_handle<promise_type>::from_promise(*this).address());
    }
    Spawned get_return_object() {
      scope->live_.insert(
          std::coroutine_handle<promise_type>::from_promise(*this).address());
      return {};
    }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    // An escaping exception (out of memory) goes to whoever resumed the task.
    [[noreturn]] void unhandled_exception() const { throw; }
  };
};

// Runs `task` on its own in `scope`: it starts now and is never awaited.
inline Spawned Spawn(TaskScope& /*scope*/, Task<> task) { co_await task; }

// The tasks that are ready to go on, in the order in which they became so.
// The owner of the loop resumes them between the loop's deliveries.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Schedule(std::coroutine_handle<> h) { ready_.push_back(h); }
  // Takes out `h` if it is scheduled: its frame is about to go.
  void Forget(std::coroutine_handle<> h) {
    ready_.erase(std::remove(ready_.begin(), ready_.end(), h), ready_.end());
  }
  bool HasReady() const { return !ready_.empty(); }
  // Resumes the ready tasks, and those they make ready, until none is left.
  void RunReady() {
    while (!ready_.empty()) {
      const std::coroutine_handle<> h = ready_.front();
      ready_.pop_front();
      h.resume();
    }
  }

 private:
  std::deque<std::coroutine_handle<>> ready_;
};

// A count of events to come. One task at a time may await it; it is
// scheduled when the count reaches zero, or at once when Open is called.
// A waiter whose frame goes while it waits unhooks itself.
class Latch {
 public:
  Latch(Scheduler& scheduler, std::size_t count)
      : scheduler_(scheduler), count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;
  ~Latch() { Unhook(); }

  // Counts one event; harmless once open.
  void CountDown() {
    if (count_ > 0 && --count_ == 0) Release();
  }
  // Opens the latch whatever is left of the count.
  void Open() {
    if (count_ == 0) return;
    count_ = 0;
    Release();
  }
  bool IsOpen() const { return count_ == 0; }

  class Awaiter {
   public:
    explicit Awaiter(Latch& latch) : latch_(latch) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    ~Awaiter() { latch_.Unhook(); }
    bool await_ready() const noexcept { return latch_.IsOpen(); }
    void await_suspend(std::coroutine_handle<> h) noexcept {
      latch_.waiter_ = h;
    }
    void await_resume() noexcept { latch_.waiter_ = {}; }

   private:
    Latch& latch_;
  };
  // Awaits the open latch.
  Awaiter Wait() { return Awaiter(*this); }

 private:
  void Release() {
    if (waiter_) scheduler_.Schedule(waiter_);
  }
  void Unhook() {
    if (!waiter_) return;
    scheduler_.Forget(waiter_);
    waiter_ = {};
  }

  Scheduler& scheduler_;
  std::size_t count_;
  std::coroutine_handle<> waiter_;  // the awaiting task, until it resumes
};

}  // namespace zorvik
