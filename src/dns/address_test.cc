#include "dns/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>

#include "testing/dns_builders.h"

namespace zorvik::dns {
namespace {

std::array<uint8_t, 16> V6(std::string_view hex) {
  std::vector<uint8_t> b = testing::Hex(hex);
  std::array<uint8_t, 16> a{};
  EXPECT_EQ(b.size(), 16u) << hex;
  std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 16), a.begin());
  return a;
}

TEST(AddressTest, IPv4Text) {
  std::array<uint8_t, 4> a = {198, 51, 100, 0};
  EXPECT_EQ(IPv4Text(a), "198.51.100.0");
  std::array<uint8_t, 4> b = {255, 255, 255, 255};
  EXPECT_EQ(IPv4Text(b), "255.255.255.255");
}

TEST(AddressTest, IPv6Text) {
  struct Case {
    const char* hex;
    const char* ipv6;
    const char* any;  // AddressText16
  };
  const Case cases[] = {
      {"0000 0000 0000 0000 0000 0000 0000 0000", "::", "::"},
      {"0000 0000 0000 0000 0000 0000 0000 0001", "::1", "::1"},
      {"2001 0db8 0000 0000 0000 0000 0000 0001", "2001:db8::1", "2001:db8::1"},
      // Longest run wins over an earlier shorter one.
      {"2001 0000 0000 0001 0000 0000 0000 0001", "2001:0:0:1::1",
       "2001:0:0:1::1"},
      // On a tie the first run is compressed.
      {"2001 0db8 0000 0000 0001 0000 0000 0001", "2001:db8::1:0:0:1",
       "2001:db8::1:0:0:1"},
      // A single zero group stays.
      {"2001 0db8 0000 0001 0001 0001 0001 0001", "2001:db8:0:1:1:1:1:1",
       "2001:db8:0:1:1:1:1:1"},
      {"2001 0db8 0000 0000 0000 0000 0000 0000", "2001:db8::", "2001:db8::"},
      {"ABCD 00EF 0100 1000 0001 0000 000A 0000", "abcd:ef:100:1000:1:0:a:0",
       "abcd:ef:100:1000:1:0:a:0"},
      {"0000 0000 0000 0000 0000 ffff c633 6401", "::ffff:198.51.100.1",
       "198.51.100.1"},
      // Near misses of the mapped range are plain IPv6.
      {"0000 0000 0000 0000 0000 fffe c633 6401", "::fffe:c633:6401",
       "::fffe:c633:6401"},
      {"0000 0000 0000 0000 0001 ffff c633 6401", "::1:ffff:c633:6401",
       "::1:ffff:c633:6401"},
      {"0000 0000 0000 0000 0000 0000 c633 6401", "::c633:6401", "::c633:6401"},
  };
  for (const Case& c : cases) {
    auto a = V6(c.hex);
    EXPECT_EQ(IPv6Text(a), c.ipv6) << c.hex;
    EXPECT_EQ(AddressText16(a), c.any) << c.hex;
    EXPECT_EQ(IsV4Mapped(a), std::string(c.ipv6) != c.any) << c.hex;
    // The text reads back to the same address.
    std::array<uint8_t, 16> back{};
    ASSERT_EQ(inet_pton(AF_INET6, c.ipv6, back.data()), 1) << c.ipv6;
    EXPECT_EQ(back, a) << c.ipv6;
  }
}

}  // namespace
}  // namespace zorvik::dns
