// The -json output: JSON Lines, one object per event, each line written
// and flushed as the event happens. Every object has a "type"; times are
// integers in nanoseconds. The manual page documents the schema.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/reporter.h"
#include "client/observer.h"
#include "client/types.h"

namespace zorvik::cli {

// The schema version, carried by the first line ("type": "start"), the same
// for every run of this version; a run with judges (-dnssec, -check) adds
// their members.
inline constexpr int kJsonSchema = 4;

// Also the observer of the run's address sub-traces, whose exchanges it
// writes as events of their own.
class JsonReport : public Reporter, public client::TraceObserver {
 public:
  // `timeout` is each exchange's deadline.
  explicit JsonReport(
      FILE* out, client::Duration timeout = std::chrono::milliseconds(500));

  // {"type":"start","schema":4,"name":...,"qtype":...,"id":...,
  // "timeout_ns":...}
  void Start(const dns::Message& query) override;
  // A "step" object, then for a delegation a "delegation" object and for a
  // CNAME step {"type":"cname","alias":...,"target":...}.
  void Step(const JudgedStep& judged) override;
  // {"type":"result","cold_best_path_ns":...,"answer":[records]}
  void Result(client::Duration total, const dns::Message& reply,
              const Judgements& judged) override;
  // {"type":"error","error":...}
  void Failure(const std::string& text) override;

  // {"type":"lookup","lookup":...,"name":...,"qtype":...,"parent":...,
  // "parent_step":...,"start_ns":...}
  void SubTraceStarted(const client::SubTraceStart& start) override;
  // One {"type":"exchange","lookup":...,"step":...,...} per exchange of
  // the step, and one {"type":"not_sent",...} per reason for exchanges not
  // sent.
  void SubTraceStep(int id, const client::Step& step) override;
  // {"type":"lookup_end","lookup":...,"total_ns":...,"addresses":[...],
  // "error":...}
  void SubTraceEnded(int id, const client::TraceResult& result) override;
  client::TraceObserver* Observer() override { return this; }

 private:
  FILE* out_;
  const client::Duration timeout_;
};

}  // namespace zorvik::cli
