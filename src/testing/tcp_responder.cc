#include "testing/tcp_responder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "net/socket_address.h"

namespace zorvik::testing {
namespace {

constexpr uint16_t kPort = 53;

Error SystemError(const std::string& what) {
  // Responders run on threads: std::strerror is not safe there.
  return Error(what + ": " + std::generic_category().message(errno));
}

}  // namespace

TcpResponder::TcpResponder(const std::string& addr, Script script)
    : script_(std::move(script)) {
  std::optional<net::SocketAddress> local =
      net::ParseSocketAddress(addr, kPort);
  if (!local) {
    error_ = Error("not an IP address: " + addr);
    return;
  }
  socket_ = socket(local->family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    error_ = SystemError("socket");
    return;
  }
  int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(socket_, local->get(), local->size) != 0 ||
      listen(socket_, 16) != 0) {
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

TcpResponder::~TcpResponder() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // An eventfd write of 8 octets cannot fall short.
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof(one));
    thread_.join();
  }
  if (stop_ >= 0) close(stop_);
  if (socket_ >= 0) close(socket_);
}

std::vector<std::vector<uint8_t>> TcpResponder::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

std::vector<uint8_t> TcpResponder::Framed(std::span<const uint8_t> message) {
  std::vector<uint8_t> out(2 + message.size());
  out[0] = static_cast<uint8_t>(message.size() >> 8);
  out[1] = static_cast<uint8_t>(message.size() & 0xff);
  std::copy(message.begin(), message.end(), out.begin() + 2);
  return out;
}

bool TcpResponder::SleepUntil(std::chrono::steady_clock::time_point until) {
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

bool TcpResponder::ReadAll(int conn, std::span<uint8_t> out) {
  std::size_t have = 0;
  while (have < out.size()) {
    pollfd fds[2] = {{conn, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return false;
    const ssize_t got = read(conn, out.data() + have, out.size() - have);
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

void TcpResponder::Converse(int conn) {
  uint8_t length[2];
  if (!ReadAll(conn, length)) return;
  std::vector<uint8_t> query(
      static_cast<std::size_t>(length[0] << 8 | length[1]));
  if (!ReadAll(conn, query)) return;
  const auto arrival = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queries_.push_back(query);
  }
  const struct Answer answer = script_(query);
  for (const Piece& piece : answer.pieces) {
    if (!SleepUntil(arrival + piece.delay)) return;
    if (send(conn, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) {
      return;
    }
  }
  if (answer.end == End::kReset) {
    linger hard{1, 0};  // close sends RST
    setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  } else if (answer.end == End::kHold) {
    pollfd stop{stop_, POLLIN, 0};
    while (poll(&stop, 1, -1) <= 0) {
    }
  }
}

void TcpResponder::Serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int conn = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    Converse(conn);
    close(conn);
    pollfd stop{stop_, POLLIN, 0};
    if (poll(&stop, 1, 0) > 0) return;
  }
}

}  // namespace zorvik::testing
