#include "cli/format.h"

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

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

// The units of ParseDuration, in nanoseconds.
constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kUnits = {{
    {"ns", 1},
    {"us", kMicrosecond},
    {"\u00b5s", kMicrosecond},
    {"\u03bcs", kMicrosecond},
    {"ms", kMillisecond},
    {"s", kSecond},
    {"m", 60 * kSecond},
    {"h", 3600 * kSecond},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at the front of `*text` into `*value`, which
// saturates at the largest uint64_t; returns how many there were.
std::size_t ReadDigits(std::string_view* text, uint64_t* value) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  std::size_t n = 0;
  for (; n < text->size() && IsDigit((*text)[n]); ++n) {
    const uint64_t digit = static_cast<uint64_t>((*text)[n] - '0');
    *value = *value > (kMax - digit) / 10 ? kMax : *value * 10 + digit;
  }
  text->remove_prefix(n);
  return n;
}

// The largest duration, in nanoseconds.
constexpr uint64_t kMaxNanoseconds = std::numeric_limits<int64_t>::max();

// Reads a point and the fraction digits after it at the front of `*text`,
// when there is a point; returns how many digits there were. Up to nine
// count, as `*fraction` / `*scale`: a nanosecond is the finest unit.
std::size_t ReadFraction(std::string_view* text, uint64_t* fraction,
                         uint64_t* scale) {
  *fraction = 0;
  *scale = 1;
  if (text->empty() || (*text)[0] != '.') return 0;
  text->remove_prefix(1);
  std::size_t n = 0;
  for (; n < text->size() && IsDigit((*text)[n]); ++n) {
    if (n < 9) {
      *fraction = *fraction * 10 + static_cast<uint64_t>((*text)[n] - '0');
      *scale *= 10;
    }
  }
  text->remove_prefix(n);
  return n;
}

// Reads the unit at the front of `*text`, up to the next digit or point:
// its length in nanoseconds, or 0 when it is none of kUnits.
uint64_t ReadUnit(std::string_view* text) {
  std::size_t length = 0;
  while (length < text->size() && !IsDigit((*text)[length]) &&
         (*text)[length] != '.') {
    ++length;
  }
  const std::string_view word = text->substr(0, length);
  text->remove_prefix(length);
  for (const auto& [name, ns] : kUnits) {
    if (word == name) return ns;
  }
  return 0;
}

// Reads one term of a duration, a decimal number and its unit, at the
// front of `*text`: its nanoseconds, or nullopt when it is malformed or
// exceeds kMaxNanoseconds.
std::optional<uint64_t> ReadTerm(std::string_view* text) {
  uint64_t whole = 0;
  uint64_t fraction = 0;
  uint64_t scale = 1;
  const std::size_t whole_digits = ReadDigits(text, &whole);
  const std::size_t fraction_digits = ReadFraction(text, &fraction, &scale);
  if (whole_digits + fraction_digits == 0) return std::nullopt;
  const uint64_t unit = ReadUnit(text);
  if (unit == 0 || whole > kMaxNanoseconds / unit) return std::nullopt;
  // The fraction's share, cut to whole nanoseconds. fraction * unit may
  // not fit 64 bits; a long double's 64-bit mantissa is precise enough.
  return whole * unit + static_cast<uint64_t>(
                            static_cast<long double>(fraction) * unit / scale);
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

std::optional<client::Duration> ParseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return client::Duration{0};
  if (text.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!text.empty()) {
    const std::optional<uint64_t> part = ReadTerm(&text);
    if (!part || *part > kMaxNanoseconds - total) return std::nullopt;
    total += *part;
  }
  const auto count = static_cast<int64_t>(total);
  return client::Duration{negative ? -count : count};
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
