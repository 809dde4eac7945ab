// The DNS message model: a header, the question section and three sections
// of resource records. A message is a plain value; copying it is a deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/types.h"  // the kType constants

namespace zorvik::dns {

inline constexpr uint16_t kClassIN = 1;

struct Header {
  uint16_t id = 0;
  bool qr = false;
  uint8_t opcode = 0;  // 4 bits
  bool aa = false;
  bool tc = false;
  bool rd = false;
  bool ra = false;
  bool z = false;
  bool ad = false;
  bool cd = false;
  uint8_t rcode = 0;  // 4 bits; the OPT record carries the upper 8

  friend bool operator==(const Header&, const Header&) = default;
};

struct Question {
  std::string name;  // presentation form
  uint16_t type = 0;
  uint16_t klass = kClassIN;

  friend bool operator==(const Question&, const Question&) = default;
};

struct Record {
  std::string name;  // owner, presentation form, fully qualified
  uint16_t type = 0;
  uint16_t klass = kClassIN;
  uint32_t ttl = 0;
  // RDATA in wire form with every embedded name written out in full (no
  // compression pointers), so its size is the uncompressed RDATA length.
  std::vector<uint8_t> rdata;

  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  Header header;
  std::vector<Question> question;
  std::vector<Record> answer;
  std::vector<Record> authority;
  std::vector<Record> additional;

  // Makes `name`/`type`/IN the one question, draws a fresh random ID from
  // the kernel's secure source and sets RD.
  void SetQuestion(std::string name, uint16_t type);
  // Appends an OPT pseudo-record advertising `payload` octets, with the DO
  // bit when `dnssec_ok`.
  void SetEdns0(uint16_t payload, bool dnssec_ok);
  // Adds an empty NSID option (RFC 5001, code 3) to the last OPT record,
  // asking the server to name itself. Does nothing without an OPT record.
  void RequestNsid();

  friend bool operator==(const Message&, const Message&) = default;
};

// A 16-bit ID from getrandom(2).
uint16_t RandomId();

inline constexpr uint16_t kOptionNsid = 3;

// The data of the NSID option of `msg`'s first OPT record, raw; nullopt
// when there is none or the option list is malformed before it.
std::optional<std::string> Nsid(const Message& msg);

// The target name of an NS or CNAME record in presentation form; nullopt for
// other types or RDATA that is not one whole name.
std::optional<std::string> TargetName(const Record& rr);

// The address of an A or AAAA record as text: dotted IPv4, RFC 5952 IPv6, and
// an IPv4-mapped IPv6 address as dotted IPv4. nullopt for other records or
// RDATA of the wrong length.
std::optional<std::string> AddressText(const Record& rr);

// Builders for records whose RDATA is one address or one name; for tests
// and the lab's servers. `address` must be valid IPv4 (A) or IPv6 (AAAA)
// text and `target` a valid presentation name.
Record MakeAddressRecord(std::string owner, uint32_t ttl,
                         const std::string& address);
Record MakeNameRecord(std::string owner, uint16_t type, uint32_t ttl,
                      const std::string& target);

// Response codes (RFC 1035 section 4.1.1, RFC 2136, RFC 6895) that the
// engine and its judges act on.
inline constexpr unsigned kRcodeNoError = 0;
inline constexpr unsigned kRcodeServFail = 2;
inline constexpr unsigned kRcodeNXDomain = 3;
inline constexpr unsigned kRcodeRefused = 5;
inline constexpr unsigned kRcodeYXDomain = 6;
inline constexpr unsigned kRcodeNotAuth = 9;

// The 12-bit response code of a reply: the header's RCODE, with the
// extended RCODE of the last OPT record (the top octet of its TTL) above it.
unsigned ResponseCode(const Message& msg);

// The mnemonic of an opcode ("QUERY", "NOTIFY", "UPDATE"); empty for one
// without one.
std::string_view OpcodeMnemonic(unsigned opcode);

// The mnemonic of a 12-bit response code ("NOERROR", "NXDOMAIN",
// "BADCOOKIE"); empty for a code without one.
std::string_view RcodeMnemonic(unsigned rcode);

}  // namespace zorvik::dns
