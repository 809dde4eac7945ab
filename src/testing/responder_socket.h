// What the scripted test servers share: a socket on port 53 of one local
// address, a signal to stop, and the thread that serves the socket.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"

namespace zorvik::testing {

class ResponderSocket {
 public:
  // Binds a socket of `type` (SOCK_DGRAM, or SOCK_STREAM, which then
  // listens) to `addr` (IPv4 or IPv6 text) port 53; bind needs root, as in
  // the test namespace. error() tells whether that worked.
  ResponderSocket(const std::string& addr, int type);
  // Stops the thread if it still runs, then closes the socket.
  ~ResponderSocket();
  ResponderSocket(const ResponderSocket&) = delete;
  ResponderSocket& operator=(const ResponderSocket&) = delete;

  // Runs `serve` on a thread of its own; does nothing after an error.
  void Start(std::function<void()> serve);
  // Asks `serve` to stop and waits for it, also in the middle of a delay.
  // The owner calls it before anything `serve` uses goes.
  void Stop();

  // Empty when the socket is bound (and listening).
  const Error& error() const { return error_; }
  int fd() const { return socket_; }
  // Waits until `fd` is readable; false when asked to stop.
  bool WaitReadable(int fd) const;
  // Sleeps until `until` on the steady clock; false when asked to stop.
  bool SleepUntil(std::chrono::steady_clock::time_point until) const;
  // Waits until asked to stop.
  void WaitForStop() const;
  // True once asked to stop.
  bool Stopping() const;

 private:
  Error error_;
  int socket_ = -1;
  int stop_ = -1;  // an eventfd, written to stop serving
  std::thread thread_;
};

}  // namespace zorvik::testing
