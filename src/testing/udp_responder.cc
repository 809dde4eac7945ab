#include "testing/udp_responder.h"

#include <sys/socket.h>

#include <utility>

#include "net/socket_address.h"

namespace zorvik::testing {
namespace {

// The largest UDP payload.
constexpr std::size_t kMaxDatagram = 65535;

}  // namespace

UdpResponder::UdpResponder(const std::string& addr, Script script)
    : script_(std::move(script)), socket_(addr, SOCK_DGRAM) {
  socket_.Start([this] { Serve(); });
}

UdpResponder::~UdpResponder() { socket_.Stop(); }

std::vector<UdpResponder::Query> UdpResponder::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

void UdpResponder::Serve() {
  std::vector<uint8_t> buffer(kMaxDatagram);
  while (socket_.WaitReadable(socket_.fd())) {
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    ssize_t got = recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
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
      if (!socket_.SleepUntil(arrival + d.delay)) return;
      sendto(socket_.fd(), d.bytes.data(), d.bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&peer), size);
    }
  }
}

}  // namespace zorvik::testing
