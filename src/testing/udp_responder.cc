#include "testing/udp_responder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "net/socket_address.h"

namespace zorvik::testing {
namespace {

constexpr uint16_t kPort = 53;
// The largest UDP payload.
constexpr std::size_t kMaxDatagram = 65535;

Error SystemError(const std::string& what) {
  // Responders run on threads: std::strerror is not safe there.
  return Error(what + ": " + std::generic_category().message(errno));
}

}  // namespace

UdpResponder::UdpResponder(const std::string& addr, Script script)
    : script_(std::move(script)) {
  std::optional<net::SocketAddress> local =
      net::ParseSocketAddress(addr, kPort);
  if (!local) {
    error_ = Error("not an IP address: " + addr);
    return;
  }
  socket_ = socket(local->family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    error_ = SystemError("socket");
    return;
  }
  if (bind(socket_, local->get(), local->size) != 0) {
    error_ = SystemError("bind " + addr);
    return;
  }
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) {
    error_ = SystemError("eventfd");
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

UdpResponder::~UdpResponder() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // An eventfd write of 8 octets cannot fall short.
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof(one));
    thread_.join();
  }
  if (stop_ >= 0) close(stop_);
  if (socket_ >= 0) close(socket_);
}

std::vector<UdpResponder::Query> UdpResponder::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

bool UdpResponder::SleepUntil(std::chrono::steady_clock::time_point until) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd stop{stop_, POLLIN, 0};
    int n =
        poll(&stop, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return false;
    if (n == 0 && std::chrono::steady_clock::now() >= until) return true;
  }
}

void UdpResponder::Serve() {
  std::vector<uint8_t> buffer(kMaxDatagram);
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&peer), &size);
    if (got < 0) continue;
    auto arrival = std::chrono::steady_clock::now();
    std::span<const uint8_t> query(buffer.data(),
                                   static_cast<std::size_t>(got));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queries_.push_back(
          Query{net::SocketText(peer),
                std::vector<uint8_t>(query.begin(), query.end())});
    }
    for (const Datagram& d : script_(query)) {
      if (!SleepUntil(arrival + d.delay)) return;
      sendto(socket_, d.bytes.data(), d.bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&peer), size);
    }
  }
}

}  // namespace zorvik::testing
