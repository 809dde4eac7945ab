// What a run writes while its trace goes on: the text report or JSON Lines.
// Every call writes its part to the output and flushes it.
#pragma once

#include <optional>
#include <string>

#include "check/judge.h"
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
};

}  // namespace zorvik::cli
