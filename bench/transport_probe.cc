// transport_probe — one fan-out of the real transport, for the transport
// benchmark (bench/transport.py), which runs it in a sealed namespace.
//
// usage: transport_probe [-stall MS] [-timeout MS] [-id N] [-name NAME]
//                        [-rounds N] [-gap MS] ADDR...
// Sends one query (NAME/A, default www.example.zz.) to port 53 of every
// ADDR at once, sleeps MS milliseconds when asked (so that replies and ICMP
// errors wait in the kernel while nothing reads them), runs the loop to
// its end and prints one line per exchange in delivery order:
//   <index> <addr> <rtt ns> <reply octets or -> <error cause or ok>
// With -rounds, does that N times on one transport, sleeping -gap MS
// between rounds while no socket of the transport is open; round r's
// query has the ID N + r.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dns/wire.h"
#include "net/udp_transport.h"

namespace {

using namespace zorvik;

struct Options {
  int stall_ms = 0;
  int timeout_ms = 1000;
  int id = 0x4242;
  int rounds = 1;
  int gap_ms = 0;
  std::string name = "www.example.zz.";
  std::vector<std::string> addrs;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "-stall" && has_value) {
      o->stall_ms = std::atoi(argv[++i]);
    } else if (arg == "-timeout" && has_value) {
      o->timeout_ms = std::atoi(argv[++i]);
    } else if (arg == "-id" && has_value) {
      o->id = std::atoi(argv[++i]);
    } else if (arg == "-rounds" && has_value) {
      o->rounds = std::atoi(argv[++i]);
    } else if (arg == "-gap" && has_value) {
      o->gap_ms = std::atoi(argv[++i]);
    } else if (arg == "-name" && has_value) {
      o->name = argv[++i];
    } else {
      o->addrs.push_back(arg);
    }
  }
  return !o->addrs.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: transport_probe [-stall MS] [-timeout MS] [-id N] "
                 "[-name NAME] ADDR...\n");
    return 2;
  }
  dns::Message query;
  query.SetQuestion(o.name, dns::kTypeA);
  query.header.id = static_cast<uint16_t>(o.id);
  query.SetEdns0(1232, false);
  net::UdpTransport transport;
  std::vector<std::string> lines;
  for (int round = 0; round < o.rounds; ++round) {
    if (round > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(o.gap_ms));
    }
    query.header.id = static_cast<uint16_t>(o.id + round);
    transport.ExchangeAll(
        query, o.addrs, std::chrono::milliseconds(o.timeout_ms),
        [&](std::size_t i, net::Exchange x) {
          const std::string size =
              x.reply ? std::to_string(dns::WireSize(*x.reply)) : "-";
          lines.push_back(std::to_string(i) + " " + o.addrs[i] + " " +
                          std::to_string(x.rtt.count()) + " " + size + " " +
                          (x.err ? std::string(x.err.cause()) : "ok"));
        });
    if (o.stall_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(o.stall_ms));
    }
    transport.Run([] { return false; }, std::chrono::seconds(30));
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
