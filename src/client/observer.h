// What the engine tells a report of the address lookups' sub-traces, which
// have no step callback, so that it can show every exchange of the run.
#pragma once

#include <cstdint>
#include <string>

#include "client/step.h"
#include "client/types.h"

namespace zorvik::client {

// A sub-trace as it starts: an A or AAAA trace of a server's name.
struct SubTraceStart {
  int id = 0;           // from 1, in the order the sub-traces start
  int parent = 0;       // the sub-trace whose step needed the address; 0:
                        // the top-level trace
  int parent_step = 0;  // that step's number
  std::string host;     // the name traced
  uint16_t qtype = 0;
  Duration started{0};  // since the start of the run
};

class TraceObserver {
 public:
  virtual ~TraceObserver() = default;

  virtual void SubTraceStarted(const SubTraceStart& start) = 0;
  // A step of sub-trace `id` once its exchanges have all ended, which may
  // be after the sub-trace itself has ended. Only the best response keeps
  // its reply.
  virtual void SubTraceStep(int id, const Step& step) = 0;
  // The end of sub-trace `id`: its `total` is the time it counts towards
  // its lookup.
  virtual void SubTraceEnded(int id, const TraceResult& result) = 0;
};

}  // namespace zorvik::client
