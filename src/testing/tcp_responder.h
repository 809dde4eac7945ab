// A scripted TCP DNS server for tests that exchange real messages over TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "testing/responder_socket.h"

namespace zorvik::testing {

// Listens on port 53 of one local address (bind needs root, as in the test
// namespace) on a thread of its own, one connection at a time. For each
// connection it reads one query behind its two-octet length, records it,
// sends what its script returns, piece by piece, each piece once its delay
// after the query's arrival has passed, and then ends the connection as
// the script says.
class TcpResponder {
 public:
  struct Piece {
    std::chrono::milliseconds delay{0};  // counted from the query's arrival
    std::vector<uint8_t> bytes;          // sent as they are, no length added
  };
  enum class End {
    kClose,  // a clean close (FIN)
    kReset,  // a reset (RST)
    kHold,   // open, silent, until the responder goes
  };
  struct Answer {
    std::vector<Piece> pieces;
    End end = End::kClose;
  };
  using Script = std::function<Answer(std::span<const uint8_t> query)>;

  // Binds and listens on `addr` (IPv4 or IPv6 text) port 53; error() tells
  // whether that worked.
  TcpResponder(const std::string& addr, Script script);
  // Stops serving, also in the middle of a delay or a held connection.
  ~TcpResponder();
  TcpResponder(const TcpResponder&) = delete;
  TcpResponder& operator=(const TcpResponder&) = delete;

  const Error& error() const { return socket_.error(); }
  // Every query received so far (without its length), in order of arrival.
  std::vector<std::vector<uint8_t>> queries() const;

  // `message` behind its two-octet length.
  static std::vector<uint8_t> Framed(std::span<const uint8_t> message);

 private:
  void Serve();
  void Converse(int conn);
  // Reads exactly `out.size()` octets; false on a close, an error or a stop.
  bool ReadAll(int conn, std::span<uint8_t> out);

  Script script_;
  ResponderSocket socket_;

  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> queries_;  // guarded by mutex_
};

}  // namespace zorvik::testing
