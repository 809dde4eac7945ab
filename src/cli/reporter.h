// What a run writes while its trace goes on: the text report or JSON Lines.
// Every call writes its part to the output and flushes it.
#pragma once

#include <optional>
#include <string>

#include "check/judge.h"
#include "client/observer.h"
#include "client/step.h"
#include "client/types.h"
#include "dns/message.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {

// The verdicts of the run's judges on one step; empty for a judge the run
// does not have.
struct StepVerdicts {
  std::optional<dnssec::StepVerdict> dnssec;
  std::optional<check::StepFindings> check;
};

// A complete step of the top-level trace with its judges' verdicts, as the
// front end hands it to the reporters; both outlive the call.
struct JudgedStep {
  const client::Step& step;
  const StepVerdicts& verdicts;
};

// What the run's judges concluded, for the end of a run with a result;
// empty for a judge the run did not have.
struct Judgements {
  std::optional<dnssec::RunVerdict> dnssec;
  std::optional<check::Totals> check;
};

// Tells two observers (either may be null) of each sub-trace event.
class ObserverPair : public client::TraceObserver {
 public:
  ObserverPair(client::TraceObserver* first, client::TraceObserver* second)
      : first_(first), second_(second) {}
  void SubTraceStarted(const client::SubTraceStart& start) override {
    if (first_ != nullptr) first_->SubTraceStarted(start);
    if (second_ != nullptr) second_->SubTraceStarted(start);
  }
  void SubTraceStep(int id, const client::Step& step) override {
    if (first_ != nullptr) first_->SubTraceStep(id, step);
    if (second_ != nullptr) second_->SubTraceStep(id, step);
  }
  void SubTraceEnded(int id, const client::TraceResult& result) override {
    if (first_ != nullptr) first_->SubTraceEnded(id, result);
    if (second_ != nullptr) second_->SubTraceEnded(id, result);
  }

 private:
  client::TraceObserver* first_;
  client::TraceObserver* second_;
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  // Before the trace starts, with the query it sends.
  virtual void Start(const dns::Message& query) = 0;
  // After each step of the top-level trace (client::StepCallback), with
  // the judges' verdicts on it; a CNAME step is followed by its notice.
  virtual void Step(const JudgedStep& judged) = 0;
  // The end of a trace with a reply: the cold best path time, the judges'
  // conclusions and the reply's answer records.
  virtual void Result(client::Duration total, const dns::Message& reply,
                      const Judgements& judged) = 0;
  // The end of a failed trace: the error's whole text.
  virtual void Failure(const std::string& text) = 0;
  // What wants to hear of the address lookups' sub-traces; null when
  // nothing does.
  virtual client::TraceObserver* Observer() { return nullptr; }
};

}  // namespace zorvik::cli
