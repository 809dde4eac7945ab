// The -json output: JSON Lines, one object per event, each line written
// and flushed as the event happens. Every object has a "type"; times are
// integers in nanoseconds. The manual page documents the schema.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/reporter.h"
#include "client/types.h"

namespace zorvik::cli {

// The schema version, carried by the first line ("type": "start"), the same
// for every run of this version; a run with judges (-dnssec, -check) adds
// their members.
inline constexpr int kJsonSchema = 4;

class JsonReport : public Reporter {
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

 private:
  FILE* out_;
  const client::Duration timeout_;
};

}  // namespace zorvik::cli
