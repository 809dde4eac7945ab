#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace zorvik::net {

std::optional<SocketAddress> ParseSocketAddress(const std::string& addr,
                                                uint16_t port) {
  SocketAddress sa;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&sa.storage);
  if (inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    sa.size = sizeof(sockaddr_in);
    return sa;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa.storage);
  if (inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    sa.size = sizeof(sockaddr_in6);
    return sa;
  }
  return std::nullopt;
}

std::string SocketText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    return "[" + std::string(text) +
           "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
}

std::string LocalText(int fd) {
  sockaddr_storage ss{};
  socklen_t size = sizeof(ss);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &size) != 0) {
    return "";
  }
  return SocketText(ss);
}

}  // namespace zorvik::net
