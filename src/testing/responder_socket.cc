/*
 * Opens a socket on one local address and runs the caller's function on a thread that an eventfd
 * can stop. Stop writes the eventfd and nothing here reads it back, so it stays readable and each
 * later wait reports the stop at once. The serving function has to wait through these methods and
 * return when they say so, since Stop joins the thread.
 */
#include "testing/responder_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

ResponderSocket::ResponderSocket(const std::string& addr, int type) {
  std::optional<net::SocketAddress> local =
      net::ParseSocketAddress(addr, kPort);
  if (!local) {
    error_ = Error("not an IP address: " + addr);
    return;
  }
  socket_ = socket(local->family(), type | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    error_ = SystemError("socket");
    return;
  }
  // Lets a new listener bind while connections of an earlier one on the same port linger in
  // TIME_WAIT.
  if (type == SOCK_STREAM) {
    int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  if (bind(socket_, local->get(), local->size) != 0 ||
      (type == SOCK_STREAM && listen(socket_, 16) != 0)) {
    error_ = SystemError("bind " + addr);
    return;
  }
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) error_ = SystemError("eventfd");
}

ResponderSocket::~ResponderSocket() {
  Stop();
  if (stop_ >= 0) close(stop_);
  if (socket_ >= 0) close(socket_);
}

void ResponderSocket::Start(std::function<void()> serve) {
  if (error_) return;
  thread_ = std::thread(std::move(serve));
}

void ResponderSocket::Stop() {
  // Not joinable before Start, after a failed setup or after an earlier Stop, so the destructor
  // may call this again.
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  // An eventfd write of 8 octets cannot fall short.
  [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof(one));
  thread_.join();
}

bool ResponderSocket::WaitReadable(int fd) const {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    // Tested before `fd`, so a stop wins when both are ready.
    if (fds[1].revents != 0) return false;
    // Also true on a hang-up or socket error, which the caller's next read then reports.
    if (fds[0].revents != 0) return true;
  }
}

bool ResponderSocket::SleepUntil(
    std::chrono::steady_clock::time_point until) const {
  for (;;) {
    // Rounded up because poll counts whole milliseconds: with 0.4 ms left it waits 1 ms, where
    // rounding down would give 0 and spin until the deadline. A deadline already past is raised to
    // 0 below, as poll takes a negative time-out as endless.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd stop{stop_, POLLIN, 0};
    int n =
        poll(&stop, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return false;
    // An interrupted poll gives -1 and goes round again with the remaining time worked out afresh.
    if (n == 0 && std::chrono::steady_clock::now() >= until) return true;
  }
}

void ResponderSocket::WaitForStop() const {
  pollfd stop{stop_, POLLIN, 0};
  while (poll(&stop, 1, -1) <= 0) {
  }
}

bool ResponderSocket::Stopping() const {
  pollfd stop{stop_, POLLIN, 0};
  return poll(&stop, 1, 0) > 0;
}

}  // namespace zorvik::testing
