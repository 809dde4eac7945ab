#include "client/family.h"

#include <gtest/gtest.h>

namespace zorvik::client {
namespace {

TEST(FamilyWanted, EachFamilyTakesOnlyItsAddresses) {
  struct Case {
    const char* addr;
    bool any, ipv4, ipv6;
  };
  const Case cases[] = {
      {"198.51.100.1", true, true, false},
      {"2001:db8::1", true, false, true},
      {"::", true, false, true},
      {"::ffff:198.51.100.1", true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.any, FamilyWanted(AddressFamily::kAny, c.addr)) << c.addr;
    EXPECT_EQ(c.ipv4, FamilyWanted(AddressFamily::kIPv4, c.addr)) << c.addr;
    EXPECT_EQ(c.ipv6, FamilyWanted(AddressFamily::kIPv6, c.addr)) << c.addr;
  }
}

}  // namespace
}  // namespace zorvik::client
