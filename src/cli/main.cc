// zorvik: traces one DNS question from the root servers down.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/run.h"
#include "net/udp_transport.h"

namespace {

// Opens each of descriptors 0 to 2 that is closed on /dev/null, so that no
// socket can become one of them and take the report. Read-only: writing to
// a standard output that was closed still fails, and is reported. False
// when a closed one could not be opened.
bool TakeStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd`: those below it are open.
    if (open("/dev/null", O_RDONLY) != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!TakeStandardDescriptors()) {
    std::fputs("zorvik: cannot open /dev/null\n", stderr);
    std::_Exit(1);
  }
  // A wide referral needs a socket per server address at once.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 &&
      files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  int status = 1;
  try {
    const std::vector<std::string> args(argv, argv + argc);
    status = zorvik::cli::Run(
        args, std::make_shared<zorvik::net::UdpTransport>(), stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fputs("zorvik: out of memory\n", stderr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
