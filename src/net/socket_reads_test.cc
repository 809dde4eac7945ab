#include "net/socket_reads.h"

#include <gtest/gtest.h>
#include <linux/errqueue.h>

#include <string>

namespace zorvik::net {
namespace {

// The ICMP errors that end an exchange are those the kernel reports on a
// connected UDP socket without an error queue; the others leave it waiting.
TEST(SocketReadsTest, TellsHardIcmpErrorsFromSoftOnes) {
  const struct {
    std::string name;
    uint8_t origin, type, code;
    bool hard;
  } cases[] = {
      {"port unreachable", SO_EE_ORIGIN_ICMP, 3, 3, true},
      {"protocol unreachable", SO_EE_ORIGIN_ICMP, 3, 2, true},
      {"fragmentation needed", SO_EE_ORIGIN_ICMP, 3, 4, true},
      {"host unknown", SO_EE_ORIGIN_ICMP, 3, 7, true},
      {"administratively filtered", SO_EE_ORIGIN_ICMP, 3, 13, true},
      {"precedence cut-off", SO_EE_ORIGIN_ICMP, 3, 15, true},
      {"parameter problem", SO_EE_ORIGIN_ICMP, 12, 0, true},
      {"net unreachable", SO_EE_ORIGIN_ICMP, 3, 0, false},
      {"host unreachable", SO_EE_ORIGIN_ICMP, 3, 1, false},
      {"source route failed", SO_EE_ORIGIN_ICMP, 3, 5, false},
      {"host unreachable for TOS", SO_EE_ORIGIN_ICMP, 3, 12, false},
      {"unreachable code past the table", SO_EE_ORIGIN_ICMP, 3, 16, false},
      {"time exceeded", SO_EE_ORIGIN_ICMP, 11, 0, false},
      {"v6 port unreachable", SO_EE_ORIGIN_ICMP6, 1, 4, true},
      {"v6 administratively prohibited", SO_EE_ORIGIN_ICMP6, 1, 1, true},
      {"v6 reject route", SO_EE_ORIGIN_ICMP6, 1, 6, true},
      {"v6 packet too big", SO_EE_ORIGIN_ICMP6, 2, 0, true},
      {"v6 parameter problem", SO_EE_ORIGIN_ICMP6, 4, 1, true},
      {"v6 no route", SO_EE_ORIGIN_ICMP6, 1, 0, false},
      {"v6 address unreachable", SO_EE_ORIGIN_ICMP6, 1, 3, false},
      {"v6 time exceeded", SO_EE_ORIGIN_ICMP6, 3, 0, false},
      {"v6 unreachable code past the table", SO_EE_ORIGIN_ICMP6, 1, 9, false},
      {"a local error", SO_EE_ORIGIN_LOCAL, 3, 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHardIcmpError(c.origin, c.type, c.code), c.hard) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::net
