// Runs the built zorvik binary (ZORVIK_BINARY) with usage and flag cases and
// checks both output streams and the exit status. The test runs in a network
// namespace with only loopback, so a trace fails at once on every address.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "testing/show_words.h"
#include "testing/usage_text.h"

extern char** environ;

namespace zorvik::cli {
namespace {

using Words = std::vector<std::string>;

using testing::kUsage;

struct Outcome {
  int status = -1;  // the exit status; -1 when killed by a signal
  int signal = 0;   // the signal that killed it
  std::string out;
  std::string err;
};

// Where the binary's standard output goes.
enum class Stdout {
  kFile,               // a temporary file, read once it has ended
  kFull,               // /dev/full: every write fails (ENOSPC)
  kClosed,             // descriptor 1 closed
  kBrokenPipe,         // a pipe without reader: SIGPIPE kills the writer
  kBrokenPipeIgnored,  // the same with SIGPIPE ignored: writes fail (EPIPE)
};

std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// Runs the binary with `args` after the program name, standard input on
// /dev/null and standard error to a temporary file, read once it has ended.
Outcome RunBinary(const Words& args, Stdout where = Stdout::kFile) {
  // The test binary starts no threads: nothing changes the environment.
  const char* binary =
      std::getenv("ZORVIK_BINARY");  // NOLINT(concurrency-mt-unsafe)
  Outcome o;
  if (binary == nullptr) {
    ADD_FAILURE() << "ZORVIK_BINARY is not set";
    return o;
  }
  std::vector<std::string> words = {"zorvik"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int pipe_ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (where) {
    case Stdout::kFile:
      posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
      break;
    case Stdout::kFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::kBrokenPipe:
    case Stdout::kBrokenPipeIgnored:
      if (pipe(pipe_ends) != 0) ADD_FAILURE() << "pipe";
      close(pipe_ends[0]);  // no reader
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  // The child starts with SIGPIPE at its default, or ignored: an ignored
  // signal stays ignored across exec.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const bool ignore = where == Stdout::kBrokenPipeIgnored;
  if (!ignore) {
    posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  void (*before)(int) = std::signal(SIGPIPE, ignore ? SIG_IGN : SIG_DFL);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, binary, &actions, &attr, argv.data(), environ);
  std::signal(SIGPIPE, before);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << binary;
  } else {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    o.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }
  o.out = ReadAll(out);
  o.err = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return o;
}

struct UsageCase {
  Words args;
  int status;
  std::string err;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << testing::ShowWords(c.args);
}

class BinaryUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BinaryUsage, StderrAndStatusNothingOnStdout) {
  const UsageCase& c = GetParam();
  const Outcome o = RunBinary(c.args);
  EXPECT_EQ(c.status, o.status);
  EXPECT_EQ(c.err, o.err);
  EXPECT_EQ("", o.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryUsage,
    ::testing::Values(
        // Help requests.
        UsageCase{{"-h"}, 0, kUsage}, UsageCase{{"-help"}, 0, kUsage},
        UsageCase{{"--help"}, 0, kUsage},
        UsageCase{{"--h=x", "example.com"}, 0, kUsage},
        UsageCase{{"-h", "a", "b", "c"}, 0, kUsage},
        UsageCase{{"-color=false", "-help", "example.com"}, 0, kUsage},
        // Flag errors, found before the words are counted.
        UsageCase{{"-x", "example.com"},
                  2,
                  std::string("flag provided but not defined: -x\n") + kUsage},
        UsageCase{
            {"--nocolor"},
            2,
            std::string("flag provided but not defined: -nocolor\n") + kUsage},
        UsageCase{{"-x=1", "a", "b", "c"},
                  2,
                  std::string("flag provided but not defined: -x\n") + kUsage},
        UsageCase{{"-color=yes", "example.com"},
                  2,
                  std::string("invalid boolean value \"yes\" for -color: parse "
                              "error\n") +
                      kUsage},
        UsageCase{{"-color=", "example.com"},
                  2,
                  std::string("invalid boolean value \"\" for -color: parse "
                              "error\n") +
                      kUsage},
        UsageCase{{"--color=\"\t\xff"},
                  2,
                  std::string("invalid boolean value \"\\\"\\t\\xff\" for "
                              "-color: parse error\n") +
                      kUsage},
        UsageCase{{"---x", "example.com"},
                  2,
                  std::string("bad flag syntax: ---x\n") + kUsage},
        UsageCase{{"-=x"}, 2, std::string("bad flag syntax: -=x\n") + kUsage},
        UsageCase{{"-timeout"},
                  2,
                  std::string("flag needs an argument: -timeout\n") + kUsage},
        UsageCase{{"-timeout=0", "example.com"},
                  2,
                  std::string("invalid value \"0\" for flag -timeout: not "
                              "positive\n") +
                      kUsage},
        // The largest -timeout is 10000h: its run deadline of 240 timeouts
        // must fit in nanoseconds with the clock's reading.
        UsageCase{{"-timeout=10000h0m0.000000001s", "example.com"},
                  2,
                  std::string("invalid value \"10000h0m0.000000001s\" for flag "
                              "-timeout: more than 10000h0m0s\n") +
                      kUsage},
        UsageCase{{"-timeout", "2562047h", "example.com"},
                  2,
                  std::string("invalid value \"2562047h\" for flag -timeout: "
                              "more than 10000h0m0s\n") +
                      kUsage},
        UsageCase{{"--timeout", "soon", "example.com"},
                  2,
                  std::string("invalid value \"soon\" for flag -timeout: "
                              "parse error\n") +
                      kUsage},
        UsageCase{{"-json=maybe", "example.com"},
                  2,
                  std::string("invalid boolean value \"maybe\" for -json: "
                              "parse error\n") +
                      kUsage},
        UsageCase{{"-4", "-6", "example.com"},
                  1,
                  std::string("flags -4 and -6 exclude each other\n") + kUsage},
        // Word count and positional words.
        UsageCase{{}, 1, kUsage}, UsageCase{{"a", "b", "c"}, 1, kUsage},
        UsageCase{{"-color=false", "MX", "example.com", "x"}, 1, kUsage},
        UsageCase{{"--", "A", "MX", "example.com"}, 1, kUsage},
        UsageCase{{"a.example", "b.example"}, 1, kUsage},
        UsageCase{{"mx", "example.com"}, 1, kUsage},
        UsageCase{{"example.com", "-color"}, 1, kUsage},
        UsageCase{{"example.com", "-h"}, 1, kUsage},
        // No name at all.
        UsageCase{{"MX"}, 1, kUsage}, UsageCase{{"-color"}, 1, kUsage},
        UsageCase{{"A", "MX"}, 1, kUsage}, UsageCase{{"--"}, 1, kUsage}));

// Command lines that start a trace, which fails on the first address.
struct TraceCase {
  Words args;
  bool colors;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
  *os << testing::ShowWords(c.args);
}

class BinaryTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(BinaryTrace, ErrorLineAndStatusOne) {
  const TraceCase& c = GetParam();
  const Outcome o = RunBinary(c.args);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("", o.err);
  // The failed step comes first: its step line (no reply, so no header)
  // and a line per root address, then the error line.
  const std::string error =
      std::string(c.colors ? "\x1b[31m" : "") + "*** error: dial udp ";
  const std::string end = std::string(": connect: network is unreachable\n") +
                          (c.colors ? "\x1b[0m" : "");
  ASSERT_GT(o.out.size(), error.size() + end.size()) << o.out;
  EXPECT_EQ(0u, o.out.find("1 - query ")) << o.out;
  EXPECT_EQ(end, o.out.substr(o.out.size() - end.size()));
  const std::size_t last = o.out.rfind('\n', o.out.size() - end.size());
  ASSERT_NE(std::string::npos, last) << o.out;
  EXPECT_EQ(error, o.out.substr(last + 1, error.size())) << o.out;
  std::size_t lines = 0;
  for (std::size_t at = o.out.find("  - 0 bytes in "); at != std::string::npos;
       at = o.out.find("  - 0 bytes in ", at + 1)) {
    ++lines;
  }
  const bool one_family =
      std::any_of(c.args.begin(), c.args.end(),
                  [](const std::string& w) { return w == "-4" || w == "-6"; });
  EXPECT_EQ(one_family ? 13u : 26u, lines) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryTrace,
    ::testing::Values(TraceCase{{"example.com"}, true},
                      TraceCase{{"-color=false", "example.com"}, false},
                      TraceCase{{"--color=F", "example.com"}, false},
                      TraceCase{{"-color", "false"}, true},
                      TraceCase{{"example.com", "MX"}, true},
                      TraceCase{{"MX", "example.com"}, true},
                      TraceCase{{"--", "-x"}, true}, TraceCase{{"-"}, true},
                      // The manual page's example.
                      TraceCase{{"-color=false", "MX", "example.org"}, false},
                      TraceCase{{"--", "MX", "example.com"}, true},
                      TraceCase{{"-4", "-timeout", "2s", "example.com"}, true},
                      TraceCase{{"-6", "-nsid", "example.com"}, true},
                      TraceCase{{""}, true}));

// A report that cannot be written ends with a message and status 1; a
// process that SIGPIPE kills stays killed. The trace itself fails at once
// here (no network), after writing its error line.
TEST(BinaryOutput, WriteErrorsAreReported) {
  struct Case {
    const char* label;
    Stdout where;
    int status;
    int signal;
    std::string err;
  };
  const Case cases[] = {
      {"/dev/full", Stdout::kFull, 1, 0,
       "zorvik: cannot write the output: no space left on device\n"},
      {"closed", Stdout::kClosed, 1, 0,
       "zorvik: cannot write the output: bad file descriptor\n"},
      {"EPIPE", Stdout::kBrokenPipeIgnored, 1, 0,
       "zorvik: cannot write the output: broken pipe\n"},
      {"SIGPIPE", Stdout::kBrokenPipe, -1, SIGPIPE, ""},
  };
  for (const Case& c : cases) {
    for (const Words& args : {Words{"example.com"}, Words{"-json", "x."}}) {
      const Outcome o = RunBinary(args, c.where);
      EXPECT_EQ(c.status, o.status) << c.label;
      EXPECT_EQ(c.signal, o.signal) << c.label;
      EXPECT_EQ(c.err, o.err) << c.label;
    }
  }
}

}  // namespace
}  // namespace zorvik::cli
