#include "net/socket_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <optional>
#include <string>

namespace zorvik::net {
namespace {

struct AddressCase {
  std::string text;
  uint16_t port;
  std::optional<std::string> socket_text;  // nullopt: not an address
};

TEST(SocketAddress, ParsesBothFamiliesAndWritesThemBack) {
  const AddressCase cases[] = {
      {"127.0.0.1", 53, "127.0.0.1:53"},
      {"198.41.0.4", 40001, "198.41.0.4:40001"},
      {"::1", 53, "[::1]:53"},
      {"2001:DB8::0:1", 53, "[2001:db8::1]:53"},
      {"", 53, std::nullopt},
      {"example.zz", 53, std::nullopt},
      {"127.0.0.1:53", 53, std::nullopt},
      {"[::1]", 53, std::nullopt},
      {"256.1.1.1", 53, std::nullopt},
  };
  for (const AddressCase& c : cases) {
    const std::optional<SocketAddress> sa = ParseSocketAddress(c.text, c.port);
    ASSERT_EQ(c.socket_text.has_value(), sa.has_value()) << c.text;
    if (!sa) continue;
    EXPECT_EQ(*c.socket_text, SocketText(sa->storage)) << c.text;
    const bool v6 = c.text.find(':') != std::string::npos;
    EXPECT_EQ(v6 ? AF_INET6 : AF_INET, sa->family()) << c.text;
    EXPECT_EQ(v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), sa->size)
        << c.text;
  }
}

}  // namespace
}  // namespace zorvik::net
