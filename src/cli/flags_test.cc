#include "cli/flags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "testing/captured_output.h"
#include "testing/show_words.h"

namespace zorvik::cli {
namespace {

using Outcome = FlagSet::Outcome;
using Words = std::vector<std::string>;

struct ParseCase {
  Words args;
  Outcome outcome;
  std::string messages;  // before the usage hook's "USAGE\n"
  bool color;            // the flag after parsing (starts true)
  Words rest;            // positional words; only checked when parsed
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << testing::ShowWords(c.args);
}

class FlagSetParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FlagSetParse, OutcomeMessagesAndPositionalWords) {
  const ParseCase& c = GetParam();
  testing::CapturedOutput err;
  FlagSet flags(err.file());
  bool color = true;
  flags.Bool("color", &color, "Enable/disable colors");
  flags.SetUsage([&err] { std::fputs("USAGE\n", err.file()); });

  EXPECT_EQ(c.outcome, flags.Parse(c.args));
  const std::string usage = c.outcome == Outcome::kParsed ? "" : "USAGE\n";
  EXPECT_EQ(c.messages + usage, err.All());
  EXPECT_EQ(c.color, color);
  if (c.outcome == Outcome::kParsed) {
    EXPECT_EQ(c.rest, Words(flags.Args().begin(), flags.Args().end()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlagSetParse,
    ::testing::Values(
        ParseCase{{}, Outcome::kParsed, "", true, {}},
        ParseCase{{"example.com"}, Outcome::kParsed, "", true, {"example.com"}},
        ParseCase{{"-color"}, Outcome::kParsed, "", true, {}},
        ParseCase{{"--color", "x"}, Outcome::kParsed, "", true, {"x"}},
        ParseCase{{"-color=false", "x"}, Outcome::kParsed, "", false, {"x"}},
        ParseCase{{"--color=0"}, Outcome::kParsed, "", false, {}},
        // The flag never takes the next word.
        ParseCase{{"-color", "false"}, Outcome::kParsed, "", true, {"false"}},
        // The last of repeated flags wins.
        ParseCase{{"-color=f", "-color"}, Outcome::kParsed, "", true, {}},
        ParseCase{
            {"-color", "--color=F", "a"}, Outcome::kParsed, "", false, {"a"}},
        // "--" ends the flags and is consumed; only the first one.
        ParseCase{{"--", "-x"}, Outcome::kParsed, "", true, {"-x"}},
        ParseCase{
            {"-color=false", "--", "--"}, Outcome::kParsed, "", false, {"--"}},
        // A lone "-" and everything after the first positional word.
        ParseCase{{"-", "-color=false"},
                  Outcome::kParsed,
                  "",
                  true,
                  {"-", "-color=false"}},
        ParseCase{
            {"a", "-x", "-h"}, Outcome::kParsed, "", true, {"a", "-x", "-h"}},
        ParseCase{{""}, Outcome::kParsed, "", true, {""}},
        // Help requests: the usage hook alone.
        ParseCase{{"-h"}, Outcome::kHelp, "", true, {}},
        ParseCase{{"-help"}, Outcome::kHelp, "", true, {}},
        ParseCase{{"--help", "a", "b"}, Outcome::kHelp, "", true, {}},
        ParseCase{{"--h=1"}, Outcome::kHelp, "", true, {}},
        ParseCase{{"-color=false", "-h"}, Outcome::kHelp, "", false, {}},
        // Undefined flags, named without hyphens and value.
        ParseCase{{"-x", "example.com"},
                  Outcome::kError,
                  "flag provided but not defined: -x\n",
                  true,
                  {}},
        ParseCase{{"--x=1"},
                  Outcome::kError,
                  "flag provided but not defined: -x\n",
                  true,
                  {}},
        ParseCase{{"-COLOR"},
                  Outcome::kError,
                  "flag provided but not defined: -COLOR\n",
                  true,
                  {}},
        ParseCase{{"-colour=false"},
                  Outcome::kError,
                  "flag provided but not defined: -colour\n",
                  true,
                  {}},
        ParseCase{{"-color=false", "-hh"},
                  Outcome::kError,
                  "flag provided but not defined: -hh\n",
                  false,
                  {}},
        ParseCase{{"-x=", "-y"},
                  Outcome::kError,
                  "flag provided but not defined: -x\n",
                  true,
                  {}},
        // Bad values, quoted.
        ParseCase{{"-color=yes", "example.com"},
                  Outcome::kError,
                  "invalid boolean value \"yes\" for -color: parse error\n",
                  true,
                  {}},
        ParseCase{{"--color="},
                  Outcome::kError,
                  "invalid boolean value \"\" for -color: parse error\n",
                  true,
                  {}},
        ParseCase{{"-color=true=x"},
                  Outcome::kError,
                  "invalid boolean value \"true=x\" for -color: parse error\n",
                  true,
                  {}},
        ParseCase{{"-color=a\"b\\\n\xff"},
                  Outcome::kError,
                  "invalid boolean value \"a\\\"b\\\\\\n\\xff\" for -color: "
                  "parse error\n",
                  true,
                  {}},
        ParseCase{{"-color=false", "-color=no"},
                  Outcome::kError,
                  "invalid boolean value \"no\" for -color: parse error\n",
                  false,
                  {}},
        // Bad syntax: the name part begins with "-" or "=".
        ParseCase{
            {"---x"}, Outcome::kError, "bad flag syntax: ---x\n", true, {}},
        ParseCase{{"---"}, Outcome::kError, "bad flag syntax: ---\n", true, {}},
        ParseCase{{"-=x"}, Outcome::kError, "bad flag syntax: -=x\n", true, {}},
        ParseCase{{"--=false"},
                  Outcome::kError,
                  "bad flag syntax: --=false\n",
                  true,
                  {}},
        ParseCase{{"-="}, Outcome::kError, "bad flag syntax: -=\n", true, {}}));

struct DurationCase {
  Words args;
  Outcome outcome;
  std::string messages;              // before the usage hook's "USAGE\n"
  std::chrono::nanoseconds timeout;  // after parsing (starts at 500ms)
  Words rest;                        // only checked when parsed
};

void PrintTo(const DurationCase& c, std::ostream* os) {
  *os << testing::ShowWords(c.args);
}

// The largest value the cases' -timeout accepts.
constexpr std::chrono::seconds kMax(2);

class DurationFlag : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationFlag, ValueFromTheWordOrTheNextWord) {
  const DurationCase& c = GetParam();
  testing::CapturedOutput err;
  FlagSet flags(err.file());
  bool color = true;
  std::chrono::nanoseconds timeout = std::chrono::milliseconds(500);
  flags.Bool("color", &color, "Enable/disable colors");
  flags.PositiveDuration("timeout", &timeout, kMax,
                         "Deadline of each exchange");
  flags.SetUsage([&err] { std::fputs("USAGE\n", err.file()); });

  EXPECT_EQ(c.outcome, flags.Parse(c.args));
  const std::string usage = c.outcome == Outcome::kParsed ? "" : "USAGE\n";
  EXPECT_EQ(c.messages + usage, err.All());
  EXPECT_EQ(c.timeout, timeout);
  if (c.outcome == Outcome::kParsed) {
    EXPECT_EQ(c.rest, Words(flags.Args().begin(), flags.Args().end()));
  }
}

using std::chrono::milliseconds;
const milliseconds kDefault(500);

INSTANTIATE_TEST_SUITE_P(
    Cases, DurationFlag,
    ::testing::Values(
        DurationCase{{"-timeout", "2s", "x"},
                     Outcome::kParsed,
                     "",
                     milliseconds(2000),
                     {"x"}},
        DurationCase{{"-timeout=300ms", "x"},
                     Outcome::kParsed,
                     "",
                     milliseconds(300),
                     {"x"}},
        DurationCase{{"--timeout", "1.5s", "-color=false", "x"},
                     Outcome::kParsed,
                     "",
                     milliseconds(1500),
                     {"x"}},
        DurationCase{{"-timeout=1s", "--timeout=50ms"},
                     Outcome::kParsed,
                     "",
                     milliseconds(50),
                     {}},
        // The next word is the value, even when it looks like a flag.
        DurationCase{
            {"-timeout", "-color"},
            Outcome::kError,
            "invalid value \"-color\" for flag -timeout: parse error\n",
            kDefault,
            {}},
        DurationCase{{"-timeout", "--", "x"},
                     Outcome::kError,
                     "invalid value \"--\" for flag -timeout: parse error\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout"},
                     Outcome::kError,
                     "flag needs an argument: -timeout\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout=", "x"},
                     Outcome::kError,
                     "invalid value \"\" for flag -timeout: parse error\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout=500", "x"},
                     Outcome::kError,
                     "invalid value \"500\" for flag -timeout: parse error\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout", "\x1b[31m"},
                     Outcome::kError,
                     "invalid value \"\\x1b[31m\" for flag -timeout: parse "
                     "error\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout=0", "x"},
                     Outcome::kError,
                     "invalid value \"0\" for flag -timeout: not positive\n",
                     kDefault,
                     {}},
        DurationCase{{"-timeout", "-1s", "x"},
                     Outcome::kError,
                     "invalid value \"-1s\" for flag -timeout: not positive\n",
                     kDefault,
                     {}},
        // The largest value is accepted, anything above it is not.
        DurationCase{{"-timeout=2000ms", "x"},
                     Outcome::kParsed,
                     "",
                     milliseconds(2000),
                     {"x"}},
        DurationCase{
            {"-timeout", "2.000000001s", "x"},
            Outcome::kError,
            "invalid value \"2.000000001s\" for flag -timeout: more than 2s\n",
            kDefault,
            {}},
        DurationCase{{"-timeout=1s", "-timeout=2562047h", "x"},
                     Outcome::kError,
                     "invalid value \"2562047h\" for flag -timeout: more than "
                     "2s\n",
                     milliseconds(1000),
                     {}},
        // A boolean flag never takes the next word.
        DurationCase{{"-color", "-timeout", "1s"},
                     Outcome::kParsed,
                     "",
                     milliseconds(1000),
                     {}}));

TEST(ParseBool, AcceptedWordsOnly) {
  struct Case {
    std::string text;
    bool ok;
    bool value;
  };
  const Case cases[] = {
      {"1", true, true},      {"t", true, true},       {"T", true, true},
      {"TRUE", true, true},   {"true", true, true},    {"True", true, true},
      {"0", true, false},     {"f", true, false},      {"F", true, false},
      {"FALSE", true, false}, {"false", true, false},  {"False", true, false},
      {"", false, false},     {"yes", false, false},   {"tRUE", false, false},
      {"2", false, false},    {" true", false, false}, {"truex", false, false},
  };
  for (const Case& c : cases) {
    bool value = !c.value;
    EXPECT_EQ(c.ok, ParseBool(c.text, &value)) << c.text;
    // A rejected word leaves the value as it was.
    EXPECT_EQ(c.ok ? c.value : !c.value, value) << c.text;
  }
}

TEST(FlagSet, DefaultListingAndDefaultUsageHook) {
  testing::CapturedOutput err;
  FlagSet flags(err.file());
  bool color = true;
  bool x = false;
  bool abc = true;
  std::chrono::nanoseconds timeout = std::chrono::milliseconds(1500);
  std::chrono::nanoseconds zero{0};
  flags.Bool("color", &color, "Enable/disable colors");
  flags.Bool("x", &x, "Short flag");
  flags.Bool("abc", &abc, "Shown on its own line");
  flags.PositiveDuration("timeout", &timeout, std::chrono::hours(1),
                         "Deadline");
  flags.PositiveDuration("t", &zero, std::chrono::hours(1), "No default shown");
  // Changing a value after its definition does not change the default.
  x = true;
  timeout = std::chrono::seconds(3);

  const std::string listing =
      "  -abc\n    \tShown on its own line (default true)\n"
      "  -color\n    \tEnable/disable colors (default true)\n"
      "  -t duration\n    \tNo default shown\n"
      "  -timeout duration\n    \tDeadline (default 1.5s)\n"
      "  -x\tShort flag\n";
  flags.PrintDefaults();
  EXPECT_EQ(listing, err.All());

  EXPECT_EQ(Outcome::kHelp, flags.Parse(Words{"-help"}));
  EXPECT_EQ(listing + listing, err.All());
}

// A value flag stores what its setter accepts and reports the cause of a
// refusal as every other flag does; its listing names the value's kind.
TEST(FlagSet, ValueFlag) {
  testing::CapturedOutput err;
  FlagSet flags(err.file());
  std::string file;
  flags.Value("trust-anchor", "file", "Anchors", [&](std::string_view v) {
    if (v.empty()) return std::string("empty");
    file = v;
    return std::string();
  });
  flags.SetUsage([] {});
  // The positional words are a view of the words parsed, which must live.
  const Words words = {"-trust-anchor", "a b", "x"};
  EXPECT_EQ(Outcome::kParsed, flags.Parse(words));
  EXPECT_EQ(file, "a b");
  EXPECT_EQ(Words(flags.Args().begin(), flags.Args().end()), Words{"x"});
  EXPECT_EQ(Outcome::kError, flags.Parse(Words{"-trust-anchor="}));
  EXPECT_EQ(err.All(), "invalid value \"\" for flag -trust-anchor: empty\n");
  EXPECT_EQ(file, "a b");
  flags.PrintDefaults();
  EXPECT_NE(err.All().find("  -trust-anchor file\n    \tAnchors\n"),
            std::string::npos);
}

// A number flag takes decimal digits within its range; what it refuses
// leaves the value as it was.
TEST(FlagSet, NumberFlag) {
  const struct {
    Words args;
    Outcome outcome;
    std::string message;
    unsigned value;
  } cases[] = {
      {{"-bufsize", "1232", "x"}, Outcome::kParsed, "", 1232},
      {{"-bufsize=512", "x"}, Outcome::kParsed, "", 512},
      {{"--bufsize", "65535", "x"}, Outcome::kParsed, "", 65535},
      {{"-bufsize", "511", "x"},
       Outcome::kError,
       "invalid value \"511\" for flag -bufsize: less than 512\n",
       4096},
      {{"-bufsize=65536", "x"},
       Outcome::kError,
       "invalid value \"65536\" for flag -bufsize: more than 65535\n",
       4096},
      {{"-bufsize=99999999999", "x"},
       Outcome::kError,
       "invalid value \"99999999999\" for flag -bufsize: parse error\n",
       4096},
      {{"-bufsize", "+1232", "x"},
       Outcome::kError,
       "invalid value \"+1232\" for flag -bufsize: parse error\n",
       4096},
      {{"-bufsize", "0x400", "x"},
       Outcome::kError,
       "invalid value \"0x400\" for flag -bufsize: parse error\n",
       4096},
      {{"-bufsize="},
       Outcome::kError,
       "invalid value \"\" for flag -bufsize: parse error\n",
       4096},
      {{"-bufsize"},
       Outcome::kError,
       "flag needs an argument: -bufsize\n",
       4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    testing::CapturedOutput err;
    FlagSet flags(err.file());
    unsigned size = 4096;
    flags.Number("bufsize", &size, 512, 65535, "Payload");
    flags.SetUsage([] {});
    EXPECT_EQ(c.outcome, flags.Parse(c.args));
    EXPECT_EQ(c.message, err.All());
    EXPECT_EQ(c.value, size);
  }
  testing::CapturedOutput err;
  FlagSet flags(err.file());
  unsigned size = 4096;
  flags.Number("bufsize", &size, 512, 65535, "Payload");
  flags.PrintDefaults();
  EXPECT_EQ("  -bufsize number\n    \tPayload (default 4096)\n", err.All());
}

}  // namespace
}  // namespace zorvik::cli
