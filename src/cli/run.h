// The whole front end as a function, so that it can run in-process.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "net/transport.h"

namespace zorvik::cli {

// Runs zorvik with the command line `args` (program name first): reads the
// flags and positional words, traces the question through `transport`,
// writing the trace report (text, or JSON Lines with -json) and the result
// to `out` and the usage text and flag messages to `err`. A command line
// without a name is a usage error, and a trace that stops at its step limit
// without an answer ends with the error "step limit reached: no answer
// after 99 steps". When `out` could not take everything written to it,
// "zorvik: cannot write the output: <cause>" goes to `err`; running out of
// memory ends the run with "zorvik: out of memory" there.
// Returns the exit status: 0 after a result or a help request, 1 for a
// usage error, a failed trace, an output that could not be written or
// memory run out, 2 for a flag error, 3 after a result that -dnssec judged
// bogus, and otherwise 4 after a result in which -check found faults.
int Run(std::span<const std::string> args,
        std::shared_ptr<net::Transport> transport, FILE* out, FILE* err);

}  // namespace zorvik::cli
