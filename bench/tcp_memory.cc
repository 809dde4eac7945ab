// What a TCP exchange keeps in memory against peers that would make it keep
// more: for 1, 16, 64 and 256 exchanges at once, each with a server of its
// own that announces the largest message (65,535 octets) and then sends
// all of it but its last octet and holds the connection (the most a reply
// can make the transport buffer), or that sends a whole reply followed by
// a megabyte more. Prints the growth of the process's peak RSS over the
// round, in total and per exchange, beside the bound: the announced
// length. The servers run in a child process, so that only the
// exchanges' memory counts. Binds port 53 on 127.1.x.y: run it in a network
// namespace of its own as root, `lab/netns-run
// out/ci/bench/zorvik_tcp_memory_bench`.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dns/coding.h"
#include "dns/message.h"
#include "dns/wire.h"
#include "net/udp_transport.h"
#include "testing/tcp_responder.h"

namespace {

using std::chrono::milliseconds;
using zorvik::testing::TcpResponder;

constexpr uint16_t kId = 0x4321;
constexpr std::size_t kLargest = 65535;

zorvik::dns::Message Query() {
  zorvik::dns::Message q;
  q.header.id = kId;
  q.question = {{"example.com.", zorvik::dns::kTypeTXT, zorvik::dns::kClassIN}};
  return q;
}

// The largest length, then all of the message but its last octet.
TcpResponder::Answer AlmostTheLargest() {
  std::vector<uint8_t> bytes;
  zorvik::dns::PutU16(static_cast<uint16_t>(kLargest), &bytes);
  bytes.resize(2 + kLargest - 1, 'x');
  return {{{milliseconds(0), bytes}}, TcpResponder::End::kHold};
}

// A small reply, then a megabyte that is not a message.
TcpResponder::Answer ReplyAndAMegabyte() {
  zorvik::dns::Message r = Query();
  r.header.qr = true;
  std::vector<uint8_t> wire;
  (void)zorvik::dns::Encode(r, &wire);
  std::vector<uint8_t> bytes = TcpResponder::Framed(wire);
  bytes.resize(bytes.size() + (1 << 20), 'x');
  return {{{milliseconds(0), bytes}}, TcpResponder::End::kHold};
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The servers of a round, in a child process of their own so that what
// they hold is not counted: started, then killed when the round is over.
class Servers {
 public:
  Servers(const std::vector<std::string>& addrs,
          TcpResponder::Answer (*answer)()) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::vector<std::unique_ptr<TcpResponder>> servers;
      for (const std::string& addr : addrs) {
        servers.push_back(std::make_unique<TcpResponder>(
            addr, [answer](std::span<const uint8_t>) { return answer(); }));
        if (servers.back()->error()) {
          std::fprintf(stderr, "%s\n",
                       servers.back()->error().message().c_str());
          _exit(1);
        }
      }
      const char one = 1;
      (void)write(ready[1], &one, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char one = 0;
    ok_ = pid_ > 0 && read(ready[0], &one, 1) == 1;
    close(ready[0]);
  }
  ~Servers() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Runs one round of `n` exchanges against servers answering `answer`;
// prints the peak RSS growth, or returns false when a server cannot bind.
bool Round(const char* shape, int n, TcpResponder::Answer (*answer)()) {
  std::vector<std::string> addrs;
  for (int i = 0; i < n; ++i) {
    addrs.push_back("127.1." + std::to_string(i / 250) + "." +
                    std::to_string(i % 250 + 1));
  }
  const Servers servers(addrs, answer);
  if (!servers.ok()) return false;
  const long before = PeakRssKiB();
  zorvik::net::UdpTransport transport;
  int ended = 0;
  transport.ExchangeAll(
      Query(), addrs, zorvik::net::Protocol::kTcp, milliseconds(500),
      [&ended](std::size_t, zorvik::net::Exchange) { ++ended; });
  transport.Run([] { return false; }, std::chrono::seconds(10));
  const long grown = PeakRssKiB() - before;
  std::printf("| %s | %d | %d | %ld | %.1f | %zu |\n", shape, n, ended, grown,
              static_cast<double>(grown) / n, (2 + kLargest) / 1024);
  std::fflush(stdout);
  return true;
}

}  // namespace

// Runs Round in a child process of its own, so that its peak RSS starts
// from this process's, not from an earlier round's.
bool RoundApart(const char* shape, int n, TcpResponder::Answer (*answer)()) {
  const pid_t pid = fork();
  if (pid == 0) _exit(Round(shape, n, answer) ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

int main() {
  std::printf(
      "| peer | exchanges | ended | peak RSS growth KiB | per exchange KiB "
      "| bound per exchange KiB |\n|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (int n : {1, 16, 64, 256}) {
    if (!RoundApart("65,535 announced, 65,534 sent, held", n,
                    AlmostTheLargest) ||
        !RoundApart("a reply, then 1 MB more, held", n, ReplyAndAMegabyte)) {
      return 1;
    }
  }
  return 0;
}
