// A scripted UDP server for tests that exchange real datagrams.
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

// Serves port 53 of one local address (bind needs root, as in the test
// namespace) on a thread of its own. For each datagram it receives it first
// records the query, then sends back the datagrams its script returns for
// it, in order, each once its delay after the query's arrival has passed.
class UdpResponder {
 public:
  struct Datagram {
    std::chrono::milliseconds delay{0};  // counted from the query's arrival
    std::vector<uint8_t> bytes;
  };
  using Script =
      std::function<std::vector<Datagram>(std::span<const uint8_t> query)>;

  struct Query {
    std::string from;  // the sender as "127.0.0.1:40001" or "[::1]:40001"
    std::vector<uint8_t> bytes;
  };

  // Binds `addr` (IPv4 or IPv6 text) port 53 and starts serving; error()
  // tells whether that worked.
  UdpResponder(const std::string& addr, Script script);
  // Stops serving, also in the middle of a delay.
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  // Empty when the responder is serving.
  const Error& error() const { return socket_.error(); }
  // Every query received so far, in order of arrival.
  std::vector<Query> queries() const;

 private:
  void Serve();

  Script script_;
  ResponderSocket socket_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Query> queries_;
};

}  // namespace zorvik::testing
