// Seconds since the epoch as the fields of their UTC date and time, through
// std::chrono's civil calendar.
#pragma once

#include <chrono>
#include <cstdint>

namespace zorvik::dns {

struct UtcTime {
  int year = 1970;
  unsigned month = 1, day = 1;  // from 1
  int hour = 0, minute = 0, second = 0;
};

inline UtcTime UtcOf(int64_t seconds) {
  namespace chrono = std::chrono;
  const chrono::sys_seconds instant{chrono::seconds(seconds)};
  const chrono::sys_days day = chrono::floor<chrono::days>(instant);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss time{instant - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

}  // namespace zorvik::dns
