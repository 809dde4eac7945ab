// zorvik_fault_responder CONFIG READY_FILE
//
// A DNS server for the lab that misbehaves on purpose, for what a real
// server will not do. It answers UDP port 53 on every address of CONFIG,
// each address in its own way, from the few records that CONFIG gives, and
// creates READY_FILE once every address is bound. CONFIG lines:
//
//   server ADDRESS MODE DELAY_MS   answer queries to ADDRESS after DELAY_MS
//   record SCOPE OWNER TYPE DATA   a record (A, AAAA, NS or CNAME) served by
//                                  the server at address SCOPE, or by all
//                                  servers when SCOPE is *
//
// An OWNER "*.ZONE" stands for every name below ZONE. A name that no record
// owns, below the owner of NS records, gets a referral to them (the
// deepest owner's); any other unknown name gets NXDOMAIN.
//
// Modes: answer (a plain reply), wrongid (a reply with another ID, then the
// right one), short (the first 11 octets of the reply), badrdlength (the
// last record's RDLENGTH runs past the end), pointerloop (a record whose
// owner name points at itself), compress (names compressed), truncated (TC
// set; over TCP, which it also serves, the plain reply), big (address records
// until the reply is over 512 octets), huge (over 4096 octets), drop (never
// answers), gated (answers only once a file named "gate" exists beside
// READY_FILE, waiting up to two seconds: a test opens the gate when it has seen
// what it waits for).
//
// Hostile modes, for what a server may send to hurt its client:
//   repeat    every answer record 250 times, names compressed (with one
//             address record: 250 copies of one address, about 4 KB);
//   fat       the plain reply, its additional section filled up to about
//             4 KB with address records whose owner is one name of 253
//             characters, compressed: each further record takes 16 octets
//             on the wire and some 300 once decoded;
//   badid     a malformed datagram (the reply cut short) with another ID,
//             then the right reply;
//   chain     a name whose first label is cN (N > 0) is a CNAME to c(N-1)
//             under the same parent, for every type; other names as answer;
//   distinct  an A query for a name whose first label ends in a number K
//             (1 to 255) gets the server's own records for the name and
//             then 198.18.K.1, 198.18.K.2, ... (which no server of the lab
//             has), 20 addresses in all; other names as answer;
//   aaaafail  AAAA queries get the first 11 octets of a reply at once (an
//             address lookup fails while its A sub-trace runs on); the
//             others are answered as in chain mode.
// Replies carry no OPT record, so that the last record of a reply is the
// last answer record. A server answers each query as it comes: a delayed
// reply waits on a thread of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dns/coding.h"
#include "dns/message.h"
#include "dns/name.h"
#include "dns/types.h"
#include "dns/wire.h"
#include "net/socket_address.h"
#include "testing/reply.h"

namespace zorvik::lab {
namespace {

enum class Mode {
  kAnswer,
  kWrongId,
  kShort,
  kBadRdlength,
  kPointerLoop,
  kCompress,
  kTruncated,
  kBig,
  kHuge,
  kDrop,
  kGated,
  kRepeat,
  kFat,
  kBadId,
  kChain,
  kDistinct,
  kAaaaFail,
};

const std::map<std::string, Mode> kModes = {
    {"answer", Mode::kAnswer},
    {"wrongid", Mode::kWrongId},
    {"short", Mode::kShort},
    {"badrdlength", Mode::kBadRdlength},
    {"pointerloop", Mode::kPointerLoop},
    {"compress", Mode::kCompress},
    {"truncated", Mode::kTruncated},
    {"big", Mode::kBig},
    {"huge", Mode::kHuge},
    {"drop", Mode::kDrop},
    {"gated", Mode::kGated},
    {"repeat", Mode::kRepeat},
    {"fat", Mode::kFat},
    {"badid", Mode::kBadId},
    {"chain", Mode::kChain},
    {"distinct", Mode::kDistinct},
    {"aaaafail", Mode::kAaaaFail},
};

constexpr uint32_t kTtl = 300;
constexpr int kRepeats = 250;             // copies of each record (repeat)
constexpr std::size_t kFatSize = 4000;    // octets of a fat reply
constexpr std::size_t kShortLength = 11;  // octets of a short reply
constexpr int kDistinctAddresses = 20;    // addresses of a name (distinct)
constexpr int kReceiveBuffer = 4 << 20;   // octets queued per address

struct Listener {
  std::string address;
  Mode mode = Mode::kAnswer;
  std::chrono::milliseconds delay{0};
};

struct ScopedRecord {
  std::string scope;  // an address, or "*"
  dns::Record record;
};

struct Config {
  std::vector<Listener> listeners;
  std::vector<ScopedRecord> records;
};

std::optional<dns::Record> ParseRecord(const std::string& owner,
                                       const std::string& mnemonic,
                                       const std::string& data) {
  const std::optional<uint16_t> type = dns::TypeFromMnemonic(mnemonic);
  if (type == dns::kTypeA || type == dns::kTypeAAAA) {
    dns::Record rr = dns::MakeAddressRecord(owner, kTtl, data);
    if (rr.rdata.empty() || rr.type != *type) return std::nullopt;
    return rr;
  }
  if (type == dns::kTypeNS || type == dns::kTypeCNAME)
    return dns::MakeNameRecord(owner, *type, kTtl, data);
  return std::nullopt;
}

// Reads CONFIG; on a bad line returns nullopt after saying why.
std::optional<Config> ReadConfig(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "fault_responder: cannot read " << path << "\n";
    return std::nullopt;
  }
  Config config;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    bool ok = false;
    if (kind == "server") {
      std::string address, mode;
      int delay_ms = -1;
      if (words >> address >> mode >> delay_ms && kModes.contains(mode) &&
          delay_ms >= 0) {
        config.listeners.push_back(
            {address, kModes.at(mode), std::chrono::milliseconds(delay_ms)});
        ok = true;
      }
    } else if (kind == "record") {
      std::string scope, owner, type, data;
      if (words >> scope >> owner >> type >> data) {
        if (auto rr = ParseRecord(owner, type, data)) {
          config.records.push_back({scope, *std::move(rr)});
          ok = true;
        }
      }
    }
    if (!ok) {
      std::cerr << "fault_responder: " << path << ":" << number
                << ": bad line: " << line << "\n";
      return std::nullopt;
    }
  }
  return config;
}

// Whether the record's owner `owner` (canonical) stands for `name`: the
// same name, or for a wildcard "*.ZONE" any name below ZONE.
bool Owns(const std::string& owner, const std::string& name) {
  if (owner.starts_with("*.")) {
    const std::string zone = owner.substr(2);
    return name != zone && dns::IsAtOrBelow(name, zone);
  }
  return owner == name;
}

// The plain reply to `query` from the server at `address`: the records for
// the question's name of its type or CNAME; a referral to the NS records of
// the deepest zone above an unknown name; else NXDOMAIN.
dns::Message Answer(const dns::Message& query, const std::string& address,
                    const Config& config) {
  dns::Message reply = testing::ReplyTo(query);
  if (query.question.empty()) {
    reply.header.rcode = 1;  // FORMERR
    return reply;
  }
  const dns::Question& q = query.question.front();
  const std::string name = dns::CanonicalName(q.name);
  bool known = false;
  std::string cut;  // the deepest NS owner above `name`
  for (const ScopedRecord& sr : config.records) {
    if (sr.scope != "*" && sr.scope != address) continue;
    const std::string owner = dns::CanonicalName(sr.record.name);
    if (sr.record.type == dns::kTypeNS && dns::IsAtOrBelow(name, owner) &&
        owner.size() > cut.size())
      cut = owner;
    if (!Owns(owner, name)) continue;
    known = true;
    if (sr.record.type == q.type || sr.record.type == dns::kTypeCNAME) {
      dns::Record rr = sr.record;
      rr.name = q.name;  // a wildcard's records take the asked name
      reply.answer.push_back(std::move(rr));
    }
  }
  if (known) return reply;
  if (cut.empty()) {
    reply.header.rcode = 3;  // NXDOMAIN
    return reply;
  }
  reply.header.aa = false;
  for (const ScopedRecord& sr : config.records) {
    if ((sr.scope == "*" || sr.scope == address) &&
        sr.record.type == dns::kTypeNS &&
        dns::CanonicalName(sr.record.name) == cut)
      reply.authority.push_back(sr.record);
  }
  return reply;
}

// In chain mode, the CNAME from a name whose first label is cN (N > 0) to
// c(N-1) under the same parent; nullopt for any other name.
std::optional<dns::Record> ChainLink(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot < 2 || name[0] != 'c')
    return std::nullopt;
  int n = 0;
  for (std::size_t i = 1; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000) return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  if (n == 0) return std::nullopt;
  return dns::MakeNameRecord(name, dns::kTypeCNAME, kTtl,
                             "c" + std::to_string(n - 1) + name.substr(dot));
}

// In distinct mode, the addresses that follow the server's own for `name`
// (see the modes); none for a name whose first label does not end in a
// number from 1 to 255.
std::vector<dns::Record> DistinctAddresses(const std::string& name, int count) {
  std::size_t end = name.find('.');
  if (end == std::string::npos) return {};
  std::size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == end || end - start > 3) return {};
  const int k = std::stoi(name.substr(start, end - start));
  if (k < 1 || k > 255) return {};
  std::vector<dns::Record> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back(dns::MakeAddressRecord(
        name, kTtl, "198.18." + std::to_string(k) + "." + std::to_string(i)));
  }
  return out;
}

// A name of 253 characters (255 octets on the wire) ending in `zone`.
std::string LongName(const std::string& zone) {
  std::string name = zone == "." ? "" : zone;
  // Each label of n letters adds n + 1 characters; the wire form is the
  // presentation length plus 2.
  while (name.size() < 253) {
    const std::size_t n = std::min<std::size_t>(63, 253 - name.size() - 1);
    if (n == 0) break;
    name = std::string(n, 'f') + "." + name;
  }
  return name;
}

// Fills the additional section of `reply` with address records of one long
// owner name until its compressed wire form is about `limit` octets.
void Fatten(dns::Message* reply, std::size_t limit) {
  const std::string zone =
      reply->question.empty() ? "." : reply->question.front().name;
  const dns::Record rr = dns::MakeAddressRecord(
      LongName(zone.substr(zone.find('.') + 1)), kTtl, "203.0.113.203");
  reply->additional.push_back(rr);
  std::vector<uint8_t> out;
  if (dns::Encode(*reply, &out, /*compress=*/true) || out.size() >= limit)
    return;
  // Each further record: a 2-octet pointer, 10 octets of fields, 4 of RDATA.
  reply->additional.insert(reply->additional.end(), (limit - out.size()) / 16,
                           rr);
}

// Adds address records for the question's name until the reply's wire form
// is over `limit` octets.
void Inflate(dns::Message* reply, std::size_t limit) {
  const std::string owner =
      reply->question.empty() ? "." : reply->question.front().name;
  for (int i = 0; dns::WireSize(*reply) <= limit; ++i) {
    reply->answer.push_back(dns::MakeAddressRecord(
        owner, kTtl, "203.0.113." + std::to_string(i % 256)));
  }
}

std::vector<uint8_t> Wire(const dns::Message& msg, bool compress = false) {
  std::vector<uint8_t> out;
  if (Error err = dns::Encode(msg, &out, compress))
    std::cerr << "fault_responder: " << err.message() << "\n";
  return out;
}

// Whether `query` gets its failure at once, whatever the server's delay.
bool FailsAtOnce(const dns::Message& query, const Listener& listener) {
  return listener.mode == Mode::kAaaaFail && !query.question.empty() &&
         query.question.front().type == dns::kTypeAAAA;
}

// The datagrams to send, in order, in reply to `query`.
std::vector<std::vector<uint8_t>> Replies(const dns::Message& query,
                                          const Listener& listener,
                                          const Config& config) {
  dns::Message reply = Answer(query, listener.address, config);
  const bool chained =
      listener.mode == Mode::kChain || listener.mode == Mode::kAaaaFail;
  if (chained && !query.question.empty()) {
    if (auto link = ChainLink(query.question.front().name)) {
      reply.header.rcode = 0;
      reply.authority.clear();
      reply.answer = {*std::move(link)};
    }
  }
  switch (listener.mode) {
    case Mode::kAnswer:
    case Mode::kGated:
      return {Wire(reply)};
    case Mode::kWrongId: {
      dns::Message other = reply;
      other.header.id ^= 0x5a5a;
      return {Wire(other), Wire(reply)};
    }
    case Mode::kShort: {
      std::vector<uint8_t> out = Wire(reply);
      out.resize(kShortLength);
      return {out};
    }
    case Mode::kChain:
      return {Wire(reply)};
    case Mode::kDistinct:
      if (!query.question.empty() &&
          query.question.front().type == dns::kTypeA) {
        const int more =
            kDistinctAddresses - static_cast<int>(reply.answer.size());
        for (dns::Record& rr :
             DistinctAddresses(query.question.front().name, more)) {
          reply.header.rcode = 0;
          reply.answer.push_back(std::move(rr));
        }
      }
      return {Wire(reply)};
    case Mode::kAaaaFail: {
      std::vector<uint8_t> out = Wire(reply);
      if (FailsAtOnce(query, listener)) out.resize(kShortLength);
      return {out};
    }
    case Mode::kBadId: {
      dns::Message other = reply;
      other.header.id ^= 0x5a5a;
      std::vector<uint8_t> bad = Wire(other);
      // Cut inside the last record (or the question), so it cannot decode.
      bad.resize(std::max<std::size_t>(kShortLength + 1, bad.size() - 3));
      return {bad, Wire(reply)};
    }
    case Mode::kRepeat: {
      std::vector<dns::Record> once = std::move(reply.answer);
      reply.answer.clear();
      for (const dns::Record& rr : once)
        reply.answer.insert(reply.answer.end(), kRepeats, rr);
      return {Wire(reply, /*compress=*/true)};
    }
    case Mode::kFat:
      Fatten(&reply, kFatSize);
      return {Wire(reply, /*compress=*/true)};
    case Mode::kBadRdlength: {
      if (reply.answer.empty()) return {Wire(reply)};
      std::vector<uint8_t> out = Wire(reply);
      // RDLENGTH of the last record stands right before its RDATA.
      std::size_t at = out.size() - reply.answer.back().rdata.size() - 2;
      dns::SetU16(static_cast<uint16_t>(reply.answer.back().rdata.size() + 64),
                  at, &out);
      return {out};
    }
    case Mode::kPointerLoop: {
      reply.answer.clear();
      std::vector<uint8_t> out = Wire(reply);
      // One answer record whose owner name is a pointer to itself.
      std::size_t self = out.size();
      dns::SetU16(1, 6, &out);  // ANCOUNT
      dns::PutU16(static_cast<uint16_t>(0xc000 | self), &out);
      dns::PutU16(dns::kTypeA, &out);
      dns::PutU16(dns::kClassIN, &out);
      dns::PutU32(kTtl, &out);
      dns::PutU16(4, &out);  // RDLENGTH
      out.insert(out.end(), {203, 0, 113, 1});
      return {out};
    }
    case Mode::kCompress:
      return {Wire(reply, /*compress=*/true)};
    case Mode::kTruncated:
      reply.header.tc = true;
      return {Wire(reply)};
    case Mode::kBig:
      Inflate(&reply, 512);
      return {Wire(reply)};
    case Mode::kHuge:
      Inflate(&reply, 4096);
      return {Wire(reply)};
    case Mode::kDrop:
      return {};
  }
  return {};
}

// Binds a UDP socket to port 53 of `address`; -1 after saying why not.
int Bind(const std::string& address) {
  std::optional<net::SocketAddress> local =
      net::ParseSocketAddress(address, 53);
  if (!local) {
    std::cerr << "fault_responder: bad address " << address << "\n";
    return -1;
  }
  int fd = socket(local->family(), SOCK_DGRAM, 0);
  if (fd < 0 || bind(fd, local->get(), local->size) != 0) {
    std::perror(("fault_responder: bind " + address).c_str());
    if (fd >= 0) close(fd);
    return -1;
  }
  // Room for the queries of a whole wide step at once (hundreds to one
  // address); the lab runs as root, so the system's maximum does not bind.
  int room = kReceiveBuffer;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  return fd;
}

// Listens on TCP port 53 of `address`; -1 after saying why not.
int BindTcp(const std::string& address) {
  std::optional<net::SocketAddress> local =
      net::ParseSocketAddress(address, 53);
  int fd = local ? socket(local->family(), SOCK_STREAM, 0) : -1;
  if (fd < 0 || bind(fd, local->get(), local->size) != 0 ||
      listen(fd, 64) != 0) {
    std::perror(("fault_responder: listen " + address).c_str());
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly `out.size()` octets; false on a close or an error.
bool ReadAll(int fd, std::span<uint8_t> out) {
  for (std::size_t have = 0; have < out.size();) {
    const ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

// Answers one query on each TCP connection with the plain reply, behind its
// length, and closes it; one connection at a time.
void ServeTcp(int fd, const Listener& listener, const Config& config) {
  for (;;) {
    const int conn = accept(fd, nullptr, nullptr);
    if (conn < 0) continue;
    uint8_t length[2];
    std::vector<uint8_t> buf;
    dns::Message query;
    if (ReadAll(conn, length)) {
      buf.resize(static_cast<std::size_t>(length[0] << 8 | length[1]));
      if (ReadAll(conn, buf) && !dns::Decode(buf, &query)) {
        const std::vector<uint8_t> reply =
            Wire(Answer(query, listener.address, config));
        std::vector<uint8_t> out = {static_cast<uint8_t>(reply.size() >> 8),
                                    static_cast<uint8_t>(reply.size())};
        out.insert(out.end(), reply.begin(), reply.end());
        [[maybe_unused]] ssize_t n = write(conn, out.data(), out.size());
      }
    }
    close(conn);
  }
}

// Waits until `gate` exists; false when it did not within two seconds.
bool AwaitGate(const std::string& gate) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (access(gate.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Serves one address forever, one query at a time.
void Serve(int fd, const Listener& listener, const Config& config,
           const std::string& gate) {
  std::vector<uint8_t> buf(65535);
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0,
                         reinterpret_cast<sockaddr*>(&peer), &peer_len);
    if (n < 0) continue;
    dns::Message query;
    if (dns::Decode(std::span(buf.data(), static_cast<std::size_t>(n)), &query))
      continue;
    std::vector<std::vector<uint8_t>> replies =
        Replies(query, listener, config);
    if (replies.empty()) continue;
    if (listener.mode == Mode::kGated && !AwaitGate(gate)) continue;
    auto send = [fd, peer, peer_len](
                    std::chrono::milliseconds delay,
                    const std::vector<std::vector<uint8_t>>& datagrams) {
      std::this_thread::sleep_for(delay);
      for (const std::vector<uint8_t>& datagram : datagrams) {
        sendto(fd, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&peer), peer_len);
      }
    };
    const std::chrono::milliseconds delay = FailsAtOnce(query, listener)
                                                ? std::chrono::milliseconds(0)
                                                : listener.delay;
    if (delay.count() == 0) {
      send(delay, replies);
    } else {
      // So that one slow reply does not hold up the queries behind it.
      std::thread(send, delay, std::move(replies)).detach();
    }
  }
}

int Main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zorvik_fault_responder CONFIG READY_FILE\n";
    return 2;
  }
  std::optional<Config> config = ReadConfig(argv[1]);
  if (!config) return 2;
  std::vector<int> fds;
  std::vector<int> tcp_fds;  // -1 for an address that serves no TCP
  for (const Listener& listener : config->listeners) {
    int fd = Bind(listener.address);
    if (fd < 0) return 1;
    fds.push_back(fd);
    tcp_fds.push_back(-1);
    if (listener.mode == Mode::kTruncated) {
      tcp_fds.back() = BindTcp(listener.address);
      if (tcp_fds.back() < 0) return 1;
    }
  }
  const std::string ready = argv[2];
  const std::string gate =
      ready.substr(0, ready.find_last_of('/') + 1) + "gate";
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const Listener& listener = config->listeners[i];
    threads.emplace_back(Serve, fds[i], std::cref(listener), std::cref(*config),
                         std::cref(gate));
    if (tcp_fds[i] >= 0) {
      threads.emplace_back(ServeTcp, tcp_fds[i], std::cref(listener),
                           std::cref(*config));
    }
  }
  std::ofstream(argv[2]) << "ready\n";
  for (std::thread& t : threads) t.join();
  return 0;
}

}  // namespace
}  // namespace zorvik::lab

int main(int argc, char** argv) { return zorvik::lab::Main(argc, argv); }
