#include "cli/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace zorvik::cli {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(Colorize, WrapsInStartAndResetSequences) {
  struct Case {
    std::string_view value;
    int code;
    bool enabled;
    std::string want;
  };
  const Case cases[] = {
      {"*** error: x\n", 31, true, "\x1b[31m*** error: x\n\x1b[0m"},
      {"*** error: x\n", 31, false, "*** error: x\n"},
      {"no glue", 33, true, "\x1b[33mno glue\x1b[0m"},
      {"\n~ a\n", 34, true, "\x1b[34m\n~ a\n\x1b[0m"},
      {";; x\n\n", 37, true, "\x1b[37m;; x\n\n\x1b[0m"},
      {"line", 90, true, "\x1b[90mline\x1b[0m"},
      {"", 90, true, "\x1b[90m\x1b[0m"},
      {"", 90, false, ""},
      {"100%d", 1, true, "\x1b[1m100%d\x1b[0m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, colorize(c.value, c.code, c.enabled))
        << c.value << " " << c.code << " " << c.enabled;
  }
}

TEST(DurationText, EveryForm) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    nanoseconds d;
    std::string want;
  };
  const Case cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1000), "1\u00b5s"},
      {nanoseconds(1500), "1.5\u00b5s"},
      {nanoseconds(1001), "1.001\u00b5s"},
      {nanoseconds(1010), "1.01\u00b5s"},
      {nanoseconds(999999), "999.999\u00b5s"},
      {milliseconds(1), "1ms"},
      {nanoseconds(1000001), "1.000001ms"},
      {nanoseconds(150123456), "150.123456ms"},
      {nanoseconds(150123000), "150.123ms"},
      {nanoseconds(999999999), "999.999999ms"},
      {seconds(1), "1s"},
      {milliseconds(2500), "2.5s"},
      {nanoseconds(1000000001), "1.000000001s"},
      {nanoseconds(59999999999), "59.999999999s"},
      {seconds(60), "1m0s"},
      {seconds(61), "1m1s"},
      {milliseconds(61500), "1m1.5s"},
      {minutes(59) + seconds(59), "59m59s"},
      {hours(1), "1h0m0s"},
      {hours(1) + seconds(1), "1h0m1s"},
      {hours(1) + minutes(1) + milliseconds(1500), "1h1m1.5s"},
      {hours(100), "100h0m0s"},
      {nanoseconds(-1), "-1ns"},
      {nanoseconds(-1500), "-1.5\u00b5s"},
      {milliseconds(-150), "-150ms"},
      {milliseconds(-2500), "-2.5s"},
      {hours(-1), "-1h0m0s"},
      {nanoseconds(kMax), "2562047h47m16.854775807s"},
      {nanoseconds(kMin), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, DurationText(c.d)) << c.d.count();
  }
}

TEST(ParseDuration, AcceptedForms) {
  struct Case {
    std::string_view text;
    nanoseconds want;
  };
  const Case cases[] = {
      {"300ms", milliseconds(300)},
      {"1.5s", milliseconds(1500)},
      {"2s", seconds(2)},
      {"0", nanoseconds(0)},
      {"0s", nanoseconds(0)},
      {"-2s", seconds(-2)},
      {"+50ms", milliseconds(50)},
      {"1m30s", seconds(90)},
      {"1h2m3.5s", hours(1) + minutes(2) + milliseconds(3500)},
      {"5us", microseconds(5)},
      {"5\u00b5s", microseconds(5)},
      {"5\u03bcs", microseconds(5)},
      {"7ns", nanoseconds(7)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"1.0000000019s", nanoseconds(1000000001)},
      {"234.023\u00b5s", nanoseconds(234023)},
      {"2562047h47m16.854775807s", nanoseconds::max()},
  };
  for (const Case& c : cases) {
    const std::optional<nanoseconds> got = ParseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(c.want, *got) << c.text;
  }
  // DurationText's forms read back.
  for (const nanoseconds d :
       {nanoseconds(1), nanoseconds(999999), nanoseconds(1234567891),
        nanoseconds(hours(30))}) {
    EXPECT_EQ(d, ParseDuration(DurationText(d))) << d.count();
  }
}

TEST(ParseDuration, RejectedTexts) {
  for (const std::string_view text :
       {"", "-", "+", "1", "s", "ms", ".s", "1.5", "1x", "1S", "1 s", " 1s",
        "1s ", "1sec", "--1s", "1e3ms", "2562047h47m16.854775808s",
        "9999999999h", "1s\n"}) {
    EXPECT_FALSE(ParseDuration(text).has_value()) << text;
  }
}

TEST(Milliseconds, TwoDecimals) {
  struct Case {
    nanoseconds d;
    std::string want;
  };
  const Case cases[] = {
      {nanoseconds(0), "0.00"},         {nanoseconds(1), "0.00"},
      {nanoseconds(4999), "0.00"},      {nanoseconds(21070000), "21.07"},
      {nanoseconds(12345678), "12.35"}, {nanoseconds(500384211), "500.38"},
      {seconds(2), "2000.00"},          {nanoseconds(-1500000), "-1.50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Milliseconds(c.d)) << c.d.count();
  }
}

}  // namespace
}  // namespace zorvik::cli
