#include "dnssec/time.h"

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "dns/calendar.h"

namespace zorvik::dnssec {
namespace {

namespace chrono = std::chrono;

// Reads `n` decimal digits at `*at` of `text`, advancing past them.
std::optional<int64_t> Digits(std::string_view text, std::size_t* at,
                              std::size_t n) {
  if (text.size() - *at < n) return std::nullopt;
  int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[*at + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  *at += n;
  return v;
}

// Consumes `c` at `*at` of `text`.
bool Expect(std::string_view text, std::size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

struct Civil {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Seconds since 1970 of a civil UTC time, nullopt when it does not exist.
std::optional<int64_t> Seconds(const Civil& c) {
  const chrono::year_month_day date{
      chrono::year(static_cast<int>(c.year)),
      chrono::month(static_cast<unsigned>(c.month)),
      chrono::day(static_cast<unsigned>(c.day))};
  if (c.year < 1970 || !date.ok() || c.hour > 23 || c.minute > 59 ||
      c.second > 59)
    return std::nullopt;
  const chrono::sys_seconds t = chrono::sys_days(date) + chrono::hours(c.hour) +
                                chrono::minutes(c.minute) +
                                chrono::seconds(c.second);
  return t.time_since_epoch().count();
}

std::optional<Civil> Compact(std::string_view text) {
  std::size_t at = 0;
  auto y = Digits(text, &at, 4), mo = Digits(text, &at, 2),
       d = Digits(text, &at, 2), h = Digits(text, &at, 2),
       mi = Digits(text, &at, 2), s = Digits(text, &at, 2);
  if (!y || !mo || !d || !h || !mi || !s || at != text.size())
    return std::nullopt;
  return Civil{*y, *mo, *d, *h, *mi, *s};
}

// The offset east of UTC in seconds that ends an RFC 3339 time at `*at`:
// "Z" or "+HH:MM" / "-HH:MM".
std::optional<int64_t> Offset(std::string_view text, std::size_t* at) {
  if (Expect(text, at, 'Z') || Expect(text, at, 'z')) return 0;
  int64_t sign = 1;
  if (Expect(text, at, '-')) {
    sign = -1;
  } else if (!Expect(text, at, '+')) {
    return std::nullopt;
  }
  auto h = Digits(text, at, 2);
  if (!h || !Expect(text, at, ':')) return std::nullopt;
  auto m = Digits(text, at, 2);
  if (!m || *h > 23 || *m > 59) return std::nullopt;
  return sign * (*h * 3600 + *m * 60);
}

std::optional<int64_t> Rfc3339(std::string_view text) {
  std::size_t at = 0;
  auto y = Digits(text, &at, 4);
  bool ok = y && Expect(text, &at, '-');
  auto mo = Digits(text, &at, 2);
  ok = ok && mo && Expect(text, &at, '-');
  auto d = Digits(text, &at, 2);
  ok = ok && d && (Expect(text, &at, 'T') || Expect(text, &at, 't'));
  auto h = Digits(text, &at, 2);
  ok = ok && h && Expect(text, &at, ':');
  auto mi = Digits(text, &at, 2);
  ok = ok && mi && Expect(text, &at, ':');
  auto s = Digits(text, &at, 2);
  if (!ok || !s) return std::nullopt;
  if (Expect(text, &at, '.')) {
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  std::optional<int64_t> offset = Offset(text, &at);
  if (!offset || at != text.size()) return std::nullopt;
  std::optional<int64_t> local = Seconds(Civil{*y, *mo, *d, *h, *mi, *s});
  if (!local) return std::nullopt;
  return *local - *offset;
}

}  // namespace

std::optional<int64_t> ParseDnssecTime(std::string_view text) {
  std::optional<int64_t> t;
  if (std::optional<Civil> c = Compact(text)) {
    t = Seconds(*c);
  } else {
    t = Rfc3339(text);
  }
  if (!t || *t < 0) return std::nullopt;
  return *t;
}

int64_t SignatureInstant(uint32_t field, int64_t now) {
  const uint32_t offset = field - static_cast<uint32_t>(now);
  // Two's complement: the offset as a signed distance, -2^31 for a tie.
  const int64_t signed_offset =
      offset < 0x80000000U ? static_cast<int64_t>(offset)
                           : static_cast<int64_t>(offset) - 0x100000000;
  const int64_t instant = now + signed_offset;
  return instant < 0 ? instant + 0x100000000 : instant;
}

std::string TimeText(int64_t t) {
  const dns::UtcTime u = dns::UtcOf(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", u.year,
                u.month, u.day, u.hour, u.minute, u.second);
  return buf;
}

}  // namespace zorvik::dnssec
