#include "dns/message.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dns/address.h"
#include "dns/coding.h"
#include "dns/name.h"

namespace zorvik::dns {

uint16_t RandomId() {
  uint8_t b[2];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    // EINTR: try again; the call never fails otherwise for two octets.
  }
  return Reader(b).U16();
}

void Message::SetQuestion(std::string name, uint16_t type) {
  header.id = RandomId();
  header.rd = true;
  question.assign(1, Question{std::move(name), type, kClassIN});
}

void Message::SetEdns0(uint16_t payload, bool dnssec_ok) {
  Record opt;
  opt.name = ".";
  opt.type = kTypeOPT;
  opt.klass = payload;
  opt.ttl = dnssec_ok ? 0x8000 : 0;
  additional.push_back(std::move(opt));
}

void Message::RequestNsid() {
  for (auto it = additional.rbegin(); it != additional.rend(); ++it) {
    if (it->type != kTypeOPT) continue;
    // Code, then a length of zero.
    it->rdata.insert(it->rdata.end(),
                     {0, static_cast<uint8_t>(kOptionNsid), 0, 0});
    return;
  }
}

std::optional<std::string> Nsid(const Message& msg) {
  const auto opt =
      std::find_if(msg.additional.begin(), msg.additional.end(),
                   [](const Record& rr) { return rr.type == kTypeOPT; });
  if (opt == msg.additional.end()) return std::nullopt;
  // Options: code (2 octets), length (2 octets), data.
  Reader in(opt->rdata);
  while (in.left() > 0) {
    const uint16_t code = in.U16();
    const std::span<const uint8_t> data = in.Bytes(in.U16());
    if (!in.ok()) return std::nullopt;
    // An option of length 0 gives "", which is not the same as none.
    if (code == kOptionNsid) return std::string(data.begin(), data.end());
  }
  return std::nullopt;
}

std::optional<std::string> TargetName(const Record& rr) {
  if (rr.type != kTypeNS && rr.type != kTypeCNAME) return std::nullopt;
  std::size_t off = 0;
  std::string text;
  if (ReadName(rr.rdata, &off, &text, nullptr) || off != rr.rdata.size())
    return std::nullopt;
  return text;
}

std::optional<std::string> AddressText(const Record& rr) {
  if (rr.type == kTypeA && rr.rdata.size() == 4)
    return IPv4Text(std::span<const uint8_t, 4>(rr.rdata.data(), 4));
  if (rr.type == kTypeAAAA && rr.rdata.size() == 16)
    return AddressText16(std::span<const uint8_t, 16>(rr.rdata.data(), 16));
  return std::nullopt;
}

Record MakeAddressRecord(std::string owner, uint32_t ttl,
                         const std::string& address) {
  Record rr{std::move(owner), kTypeA, kClassIN, ttl, {}};
  uint8_t buf[16];
  if (inet_pton(AF_INET, address.c_str(), buf) == 1) {
    rr.rdata.assign(buf, buf + 4);
  } else if (inet_pton(AF_INET6, address.c_str(), buf) == 1) {
    rr.type = kTypeAAAA;
    rr.rdata.assign(buf, buf + 16);
  }
  return rr;
}

Record MakeNameRecord(std::string owner, uint16_t type, uint32_t ttl,
                      const std::string& target) {
  Record rr{std::move(owner), type, kClassIN, ttl, {}};
  (void)AppendWireName(target, &rr.rdata);
  return rr;
}

namespace {

constexpr std::array<std::string_view, 6> kOpcodeMnemonics = {
    "QUERY", "IQUERY", "STATUS", "", "NOTIFY", "UPDATE"};

constexpr std::array<std::string_view, 24> kRcodeMnemonics = {
    "NOERROR",  "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP",   "REFUSED",
    "YXDOMAIN", "YXRRSET", "NXRRSET",  "NOTAUTH",  "NOTZONE",  "DSOTYPENI",
    "",         "",        "",         "",         "BADSIG",   "BADKEY",
    "BADTIME",  "BADMODE", "BADNAME",  "BADALG",   "BADTRUNC", "BADCOOKIE"};

}  // namespace

std::string_view OpcodeMnemonic(unsigned opcode) {
  return opcode < kOpcodeMnemonics.size() ? kOpcodeMnemonics[opcode]
                                          : std::string_view();
}

std::string_view RcodeMnemonic(unsigned rcode) {
  return rcode < kRcodeMnemonics.size() ? kRcodeMnemonics[rcode]
                                        : std::string_view();
}

unsigned ResponseCode(const Message& msg) {
  unsigned code = msg.header.rcode & 0xfU;
  for (auto it = msg.additional.rbegin(); it != msg.additional.rend(); ++it) {
    if (it->type == kTypeOPT) return code | (it->ttl >> 24) << 4;
  }
  return code;
}

}  // namespace zorvik::dns
