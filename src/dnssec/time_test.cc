#include "dnssec/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::dnssec {
namespace {

TEST(TimeTest, Parse) {
  const std::vector<std::pair<std::string_view, std::optional<int64_t>>> cases =
      {
          {"20300101000000", 1893456000},
          {"20000101000000", 946684800},
          {"19700101000000", 0},
          {"21060207062815", 0xFFFFFFFF},
          {"21060207062816", 4294967296},  // past 32 bits
          {"99991231235959", 253402300799},
          {"20240229120000", 1709208000},
          {"2026-12-18T12:00:00Z", 1797595200},
          {"2026-12-18t12:00:00z", 1797595200},
          {"2026-12-18T13:00:00+01:00", 1797595200},
          {"2026-12-18T10:30:00-01:30", 1797595200},
          {"2026-12-18T12:00:00.999Z", 1797595200},
          // Rejected.
          {"", std::nullopt},
          {"2030010100000", std::nullopt},
          {"203001010000000", std::nullopt},
          {"19691231235959", std::nullopt},
          {"20230229000000", std::nullopt},
          {"20301301000000", std::nullopt},
          {"20300100000000", std::nullopt},
          {"20300101240000", std::nullopt},
          {"20300101006000", std::nullopt},
          {"20300101000060", std::nullopt},
          {"2030010100000x", std::nullopt},
          {"2026-12-18T12:00:00", std::nullopt},
          {"2026-12-18 12:00:00Z", std::nullopt},
          {"2026-12-18T12:00Z", std::nullopt},
          {"2026-12-18T12:00:00.Z", std::nullopt},
          {"2026-12-18T12:00:00+0100", std::nullopt},
          {"2026-12-18T12:00:00+24:00", std::nullopt},
          {"2026-12-18T12:00:00Z ", std::nullopt},
          {"1970-01-01T00:30:00+01:00", std::nullopt},  // before 1970 in UTC
          {"1284026679", std::nullopt},
      };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(ParseDnssecTime(text), want) << text;
}

TEST(TimeTest, Text) {
  EXPECT_EQ(TimeText(0), "1970-01-01 00:00:00");
  EXPECT_EQ(TimeText(1893456000), "2030-01-01 00:00:00");
  EXPECT_EQ(TimeText(1709208000), "2024-02-29 12:00:00");
  EXPECT_EQ(TimeText(1284026679), "2010-09-09 10:04:39");
  EXPECT_EQ(TimeText(0xFFFFFFFF), "2106-02-07 06:28:15");
  EXPECT_EQ(TimeText(4294967296), "2106-02-07 06:28:16");
  EXPECT_EQ(TimeText(253402300799), "9999-12-31 23:59:59");
  for (int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{1797595199},
                    int64_t{4102444800}, int64_t{4420000000}})
    EXPECT_EQ(ParseDnssecTime(
                  std::string(TimeText(t)).erase(10, 1).insert(10, "T") + "Z"),
              t)
        << t;
}

// An RRSIG time field names the instant within 2^31 seconds of the time it
// is read at.
TEST(TimeTest, SignatureInstant) {
  struct Case {
    uint32_t field;
    int64_t now;
    int64_t want;
  };
  constexpr int64_t k2026 = 1781000000;
  constexpr int64_t k2100 = 4102444800;
  constexpr int64_t kWrap = int64_t{1} << 32;  // 2106-02-07 06:28:16
  const Case cases[] = {
      {1893456000, k2026, 1893456000},  // 2030, ahead
      {1, k2026, 1},                    // 1970, 56 years back
      {static_cast<uint32_t>(4420000000 - kWrap), k2100, 4420000000},  // 2110
      {0x10, kWrap - 296, kWrap + 0x10},      // just past the wrap
      {0xFFFFFFF0, kWrap + 100, kWrap - 16},  // just before it, read after
      {static_cast<uint32_t>(10000001000 % kWrap), 10000000000, 10000001000},
      {0x80000000, 0, 0x80000000},  // 2^31 apart: the earlier, not before 1970
      {0xFFFFFF00, 100, 0xFFFFFF00},  // before 1970: the next turn
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignatureInstant(c.field, c.now), c.want)
        << c.field << " at " << c.now;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
