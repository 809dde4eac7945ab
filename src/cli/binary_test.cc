// Runs the built zorvik binary (ZORVIK_BINARY) with usage and flag cases and
// checks both output streams and the exit status. The test runs in a network
// namespace with only loopback, so a trace fails at once on every address.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "cli/show_words.h"

extern char** environ;

namespace zorvik::cli {
namespace {

using Words = std::vector<std::string>;

constexpr char kUsage[] =
    "Usage: zorvik [qtype] <domain>\n\n"
    "  -4\tQuery only IPv4 addresses\n"
    "  -6\tQuery only IPv6 addresses\n"
    "  -color\n    \tEnable/disable colors (default true)\n"
    "  -json\n    \tWrite JSON Lines instead of the text report\n"
    "  -nsid\n    \tAsk every server for its NSID\n"
    "  -timeout duration\n    \tDeadline of each exchange (default 500ms)\n";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// Runs the binary with `args` after the program name; the two streams go to
// temporary files, read once it has ended.
Outcome RunBinary(const Words& args) {
  const char* binary = std::getenv("ZORVIK_BINARY");
  Outcome o;
  if (binary == nullptr) {
    ADD_FAILURE() << "ZORVIK_BINARY is not set";
    return o;
  }
  std::vector<std::string> words = {"zorvik"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << binary;
  } else {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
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

void PrintTo(const UsageCase& c, std::ostream* os) { *os << ShowWords(c.args); }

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

void PrintTo(const TraceCase& c, std::ostream* os) { *os << ShowWords(c.args); }

class BinaryTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(BinaryTrace, ErrorLineAndStatusOne) {
  const TraceCase& c = GetParam();
  const Outcome o = RunBinary(c.args);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("", o.err);
  const std::string start =
      std::string(c.colors ? "\x1b[31m" : "") + "*** error: dial udp ";
  const std::string end = std::string(": connect: network is unreachable\n") +
                          (c.colors ? "\x1b[0m" : "");
  ASSERT_GT(o.out.size(), start.size() + end.size()) << o.out;
  EXPECT_EQ(start, o.out.substr(0, start.size()));
  EXPECT_EQ(end, o.out.substr(o.out.size() - end.size()));
  // One line: no step report came before it.
  EXPECT_EQ(o.out.find('\n'), o.out.size() - end.size() + end.find('\n'));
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
                      TraceCase{{""}, true}));

}  // namespace
}  // namespace zorvik::cli
