// zorvik: traces one DNS question from the root servers down.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "net/udp_transport.h"

int main(int argc, char** argv) {
  // A wide referral needs a socket per server address at once.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 &&
      files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const std::vector<std::string> args(argv, argv + argc);
  const int status = zorvik::cli::Run(
      args, std::make_shared<zorvik::net::UdpTransport>(), stdout, stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
