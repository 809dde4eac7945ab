#include "dns/serial.h"

#include <gtest/gtest.h>

namespace zorvik::dns {
namespace {

TEST(SerialTest, BeforeInSerialArithmetic) {
  struct Case {
    uint32_t a, b;
    bool before;
  };
  const Case cases[] = {
      {1, 2, true},           {2, 1, false},
      {5, 5, false},          {0xFFFFFFFF, 0, true},  // across the wrap
      {0, 0xFFFFFFFF, false}, {0, 0x7FFFFFFF, true},
      {0x7FFFFFFF, 0, false}, {2026121500, 2026121501, true},
      {0, 0x80000000, false},  // 2^31 apart: not ordered either way
      {0x80000000, 0, false}, {0x80000001, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialBefore(c.a, c.b), c.before) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace zorvik::dns
