// keytrap_bench — what a zone of hostile keys (the KeyTrap attack,
// CVE-2023-50387) costs `zorvik -dnssec`, against the plain trace, for
// docs/benchmarks.md. It sends nothing, but run it sealed all the same:
// lab/netns-run out/release/bench/zorvik_keytrap_bench 1 16 64 512
//
// usage: keytrap_bench ADDRESSES...
//
// For each count of addresses, a simulated world (testing::SimWorld: no
// network, a virtual clock) whose roots refer trap. to that many servers,
// one address each. Every server serves trap.'s Ed25519 key with 45 others
// of its key tag (a different 45 on each server), its DNSKEY set signed by
// that key and with 34 spoilt RRSIGs of that key tag beside, and the A
// record of www.trap. with 34 such RRSIGs only. The trust anchor is trap.'s
// DS. Runs `zorvik -color=false www.trap.` as cli::Run does, then the same
// with `-dnssec -trust-anchor FILE`, and prints one line per count:
//   <addresses> <plain CPU s> <-dnssec CPU s> <exit status of -dnssec>
//   <peak RSS KB after it> <verdict line of -dnssec>
// CPU is the process's (user + system) around each run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "dns/message.h"
#include "dns/types.h"
#include "testing/captured_output.h"
#include "testing/signed_zones.h"
#include "testing/sim_world.h"

namespace {

using namespace zorvik;
using std::chrono::milliseconds;

constexpr std::size_t kJunkKeys = 45;
constexpr std::size_t kJunkSignatures = 34;
const char kZone[] = "trap.";
const char kName[] = "www.trap.";
// Inside the validity of testing::SignedZone's signatures.
const char kInsideValidity[] = "20260609000000";

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string Hex(const std::vector<uint8_t>& bytes, std::size_t from) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The trust anchor file: trap.'s DS.
std::string AnchorFile(const testing::SignedZone& zone) {
  const dns::Record ds = zone.Ds();
  char name[] = "/tmp/zorvik-keytrap-XXXXXX";
  const int fd = mkstemp(name);
  FILE* f = fdopen(fd, "w");
  std::fprintf(f, "%s IN DS %u %u %u %s\n", kZone,
               (unsigned{ds.rdata[0]} << 8) | ds.rdata[1], ds.rdata[2],
               ds.rdata[3], Hex(ds.rdata, 4).c_str());
  std::fclose(f);
  return name;
}

// Server `i` of trap.: its own 45 colliding keys.
testing::SimHandler TrapServer(const testing::SignedZone& zone, std::size_t i) {
  std::vector<dns::Record> keys = {zone.dnskey()};
  for (dns::Record& k :
       testing::CollidingKeys(zone.dnskey(), kJunkKeys, i * kJunkKeys))
    keys.push_back(std::move(k));
  std::vector<dns::Record> key_set = keys;
  key_set.push_back(zone.Sign(keys));
  for (dns::Record& s : testing::Spoilt(zone.Sign(keys), kJunkSignatures))
    key_set.push_back(std::move(s));
  const std::vector<dns::Record> a = {
      dns::MakeAddressRecord(kName, 3600, "198.51.100.7")};
  std::vector<dns::Record> answer = a;
  for (dns::Record& s : testing::Spoilt(zone.Sign(a), kJunkSignatures))
    answer.push_back(std::move(s));
  return [key_set, answer](const dns::Message& query) {
    const bool keys_asked = query.question.front().type == dns::kTypeDNSKEY;
    return testing::SimReply{
        testing::MakeReply(query, keys_asked ? key_set : answer),
        milliseconds(10), Error()};
  };
}

std::shared_ptr<testing::SimWorld> TrapWorld(const testing::SignedZone& zone,
                                             std::size_t addresses) {
  auto world = std::make_shared<testing::SimWorld>();
  std::vector<testing::SimNameServer> servers;
  for (std::size_t i = 0; i < addresses; ++i) {
    const std::string addr =
        "10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    servers.push_back({"ns" + std::to_string(i) + ".trap.", {addr}});
    world->Serve(addr, TrapServer(zone, i));
  }
  world->ServeRoots(testing::ReferWith(kZone, servers, milliseconds(5)));
  return world;
}

struct Measured {
  double cpu = 0;
  int status = 0;
  std::string verdict;
};

Measured RunOnce(const std::vector<std::string>& args,
                 const std::shared_ptr<testing::SimWorld>& world) {
  testing::CapturedOutput out;
  testing::CapturedOutput err;
  const double cpu0 = CpuSeconds();
  Measured m;
  m.status = cli::Run(args, world, out.file(), err.file());
  m.cpu = CpuSeconds() - cpu0;
  const std::string text = out.All();
  const std::size_t at = text.find(";; DNSSEC:");
  if (at != std::string::npos)
    m.verdict = text.substr(at, text.find('\n', at) - at);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: keytrap_bench ADDRESSES...\n", stderr);
    return 2;
  }
  const testing::SignedZone zone(kZone, testing::kRfc8080First);
  const std::string anchor = AnchorFile(zone);
  for (int a = 1; a < argc; ++a) {
    const std::size_t addresses = std::stoul(argv[a]);
    const Measured plain =
        RunOnce({"zorvik", "-color=false", kName}, TrapWorld(zone, addresses));
    const Measured judged =
        RunOnce({"zorvik", "-color=false", "-dnssec", "-trust-anchor", anchor,
                 "-dnssec-time", kInsideValidity, kName},
                TrapWorld(zone, addresses));
    std::printf("%zu %.4f %.4f %d %ld %s\n", addresses, plain.cpu, judged.cpu,
                judged.status, PeakRssKb(), judged.verdict.c_str());
    std::fflush(stdout);
  }
  std::remove(anchor.c_str());
  return 0;
}
