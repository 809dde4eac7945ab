#include "client/step.h"

namespace zorvik::client {

TraceResult FailedStep(const Step& step, Duration total) {
  TraceResult failed{TraceEnd::kError, nullptr, total, Error(), {}};
  if (!step.responses.empty()) {
    const Response& first = step.responses.front();
    failed.reply = first.Msg;
    failed.total += first.RTT;
    failed.err = first.Err;
  } else if (!step.not_sent.empty()) {
    failed.err = Error(step.not_sent.front().reason);
  } else if (!step.not_queried.empty()) {
    failed.bound = step.not_queried.front().reason;
    failed.err = Error(failed.bound);
  } else {
    failed.err = Error("no response");
  }
  return failed;
}

}  // namespace zorvik::client
