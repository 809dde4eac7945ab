#include "dns/bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "dns/types.h"
#include "testing/denial_records.h"
#include "testing/dns_builders.h"

namespace zorvik::dns {
namespace {

using testing::Hex;
using testing::TypeBitmap;

TEST(BitmapTest, WalksTheWindowsOfAWellFormedBitmap) {
  std::vector<std::pair<int, std::vector<uint8_t>>> windows;
  const auto visit = [&](int window, std::span<const uint8_t> octets) {
    windows.emplace_back(window,
                         std::vector<uint8_t>(octets.begin(), octets.end()));
  };
  EXPECT_TRUE(WalkTypeBitmap(Hex("00 01 40 01 02 00 40 ff 01 80"), visit));
  const std::vector<std::pair<int, std::vector<uint8_t>>> want = {
      {0, {0x40}}, {1, {0x00, 0x40}}, {255, {0x80}}};
  EXPECT_EQ(windows, want);
  windows.clear();
  EXPECT_TRUE(WalkTypeBitmap({}, visit));
  EXPECT_TRUE(windows.empty());
}

TEST(BitmapTest, RejectsMalformedBitmaps) {
  std::vector<uint8_t> too_long = Hex("00 21");
  too_long.resize(too_long.size() + 33, 0x40);
  struct Case {
    std::vector<uint8_t> bitmap;
    int visited;  // the well-formed windows before the fault
  };
  const Case cases[] = {
      {Hex("00"), 0},                    // window without length
      {Hex("00 00"), 0},                 // window of no octets
      {Hex("00 02 40"), 0},              // window cut short
      {Hex("01 01 40 00 01 40"), 1},     // windows out of order
      {Hex("00 01 40 00 01 40"), 1},     // window 0 twice
      {Hex("00 01 40 02 01 40 01"), 2},  // window without length at the end
      {too_long, 0},                     // window over 32 octets
  };
  for (const Case& c : cases) {
    int visited = 0;
    EXPECT_FALSE(WalkTypeBitmap(c.bitmap, [&](int, std::span<const uint8_t>) {
      ++visited;
    })) << testing::ToHex(c.bitmap);
    EXPECT_EQ(visited, c.visited) << testing::ToHex(c.bitmap);
    EXPECT_FALSE(ValidTypeBitmap(c.bitmap)) << testing::ToHex(c.bitmap);
  }
  EXPECT_TRUE(ValidTypeBitmap(TypeBitmap("A MX RRSIG NSEC CAA")));
}

TEST(BitmapTest, HasType) {
  const std::vector<uint8_t> bitmap = TypeBitmap("A MX RRSIG NSEC CAA");
  struct Case {
    uint16_t type;
    bool want;
  };
  const Case cases[] = {
      {kTypeA, true},     {kTypeMX, true},
      {kTypeRRSIG, true}, {kTypeNSEC, true},
      {kTypeCAA, true},  // window 1
      {kTypeNS, false},   {kTypeCNAME, false},
      {kTypeDS, false},  // unset in the last octet of window 0
      {100, false},      // beyond the octets of window 0
      {256, false},      // window 1, another bit
      {0xff00, false},   // a window absent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasType(bitmap, c.type), c.want) << c.type;
  }
  EXPECT_FALSE(HasType({}, kTypeA));
}

}  // namespace
}  // namespace zorvik::dns
