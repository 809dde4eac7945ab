// Socket addresses: from IP address text to a sockaddr, and back to the
// text that network errors write.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::net {

// An IPv4 or IPv6 socket address, ready for bind, connect or sendto.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;  // of the sockaddr_in or sockaddr_in6 in `storage`

  int family() const { return storage.ss_family; }
  const sockaddr* get() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// Port `port` of the IPv4 or IPv6 address written in `addr` ("192.0.2.1",
// "2001:db8::1"); nullopt when `addr` is neither.
std::optional<SocketAddress> ParseSocketAddress(const std::string& addr,
                                                uint16_t port);

// "127.0.0.1:40001", or "[::1]:40001" for IPv6.
std::string SocketText(const sockaddr_storage& address);

// The SocketText of the socket's own address, for error texts; empty when
// the system cannot tell it.
std::string LocalText(int fd);

}  // namespace zorvik::net
