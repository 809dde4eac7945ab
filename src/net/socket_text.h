// Text of socket addresses, as network errors write them.
#pragma once

#include <sys/socket.h>

#include <string>

namespace zorvik::net {

// "127.0.0.1:40001", or "[::1]:40001" for IPv6.
std::string SocketText(const sockaddr_storage& address);

}  // namespace zorvik::net
