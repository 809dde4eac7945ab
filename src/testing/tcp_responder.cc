#include "testing/tcp_responder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "dns/coding.h"

namespace zorvik::testing {

TcpResponder::TcpResponder(const std::string& addr, Script script)
    : script_(std::move(script)), socket_(addr, SOCK_STREAM) {
  socket_.Start([this] { Serve(); });
}

TcpResponder::~TcpResponder() { socket_.Stop(); }

std::vector<std::vector<uint8_t>> TcpResponder::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

std::vector<uint8_t> TcpResponder::Framed(std::span<const uint8_t> message) {
  std::vector<uint8_t> out;
  dns::PutU16(static_cast<uint16_t>(message.size()), &out);
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

bool TcpResponder::ReadAll(int conn, std::span<uint8_t> out) {
  std::size_t have = 0;
  while (have < out.size()) {
    if (!socket_.WaitReadable(conn)) return false;
    const ssize_t got = read(conn, out.data() + have, out.size() - have);
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

void TcpResponder::Converse(int conn) {
  uint8_t length[2];
  if (!ReadAll(conn, length)) return;
  dns::Reader prefix(length);
  std::vector<uint8_t> query(prefix.U16());
  if (!ReadAll(conn, query)) return;
  const auto arrival = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queries_.push_back(query);
  }
  const struct Answer answer = script_(query);
  for (const Piece& piece : answer.pieces) {
    if (!socket_.SleepUntil(arrival + piece.delay)) return;
    if (send(conn, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) {
      return;
    }
  }
  if (answer.end == End::kReset) {
    linger hard{1, 0};  // close sends RST
    setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  } else if (answer.end == End::kHold) {
    socket_.WaitForStop();
  }
}

void TcpResponder::Serve() {
  while (socket_.WaitReadable(socket_.fd())) {
    const int conn = accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    Converse(conn);
    close(conn);
    if (socket_.Stopping()) return;
  }
}

}  // namespace zorvik::testing
