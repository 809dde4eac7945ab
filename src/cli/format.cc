#include "cli/format.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace zorvik::cli {
namespace {

constexpr uint64_t kMicrosecond = 1000;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;

// Prepends to `out` the `prec` fraction digits of `*v` with trailing zeros
// and then the point dropped, and leaves the integer part in `*v`.
void PrependFraction(int prec, uint64_t* v, std::string* out) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + *v % 10);
    significant = significant || digit != '0';
    if (significant) digits.insert(digits.begin(), digit);
    *v /= 10;
  }
  if (significant) out->insert(0, "." + digits);
}

void PrependInt(uint64_t v, std::string* out) {
  out->insert(0, std::to_string(v));
}

}  // namespace

std::string colorize(std::string_view value, int code, bool enabled) {
  if (!enabled) return std::string(value);
  std::string text = "\x1b[" + std::to_string(code) + "m";
  text += value;
  text += "\x1b[0m";
  return text;
}

std::string DurationText(client::Duration d) {
  const int64_t count = d.count();
  // The magnitude as unsigned, so that the most negative count works too.
  uint64_t u = static_cast<uint64_t>(count);
  if (count < 0) u = -u;
  if (u == 0) return "0s";

  std::string text;
  if (u < kSecond) {
    int prec;
    if (u < kMicrosecond) {
      prec = 0;
      text = "ns";
    } else if (u < kMillisecond) {
      prec = 3;
      text = "\u00b5s";
    } else {
      prec = 6;
      text = "ms";
    }
    PrependFraction(prec, &u, &text);
    PrependInt(u, &text);
  } else {
    text = "s";
    PrependFraction(9, &u, &text);
    PrependInt(u % 60, &text);
    u /= 60;
    if (u > 0) {
      text.insert(0, "m");
      PrependInt(u % 60, &text);
      u /= 60;
      if (u > 0) {
        text.insert(0, "h");
        PrependInt(u, &text);
      }
    }
  }
  if (count < 0) text.insert(0, "-");
  return text;
}

std::string Milliseconds(client::Duration ns) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(ns.count()) / 1e6);
  return buf;
}

void Write(FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace zorvik::cli
