// Running the whole command in-process, for the front end's tests (which
// link the cli module): what it returns and what it writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "net/transport.h"
#include "testing/captured_output.h"
#include "testing/sim_world.h"

namespace zorvik::testing {

struct CommandRun {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the command line `args` (program name first) through `transport`,
// or through a world without servers when it is null.
inline CommandRun RunCommand(const std::vector<std::string>& args,
                             std::shared_ptr<net::Transport> transport = {}) {
  if (!transport) transport = std::make_shared<SimWorld>();
  CapturedOutput out;
  CapturedOutput err;
  const int status =
      cli::Run(args, std::move(transport), out.file(), err.file());
  return CommandRun{status, out.All(), err.All()};
}

}  // namespace zorvik::testing
