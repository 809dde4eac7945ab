#include "testing/dns_builders.h"

#include <cstdio>
#include <cstdlib>

#include "dns/message.h"

namespace zorvik::testing {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    int d = HexDigit(c);
    if (d < 0) {
      std::fprintf(stderr, "Hex: bad digit '%c' in \"%.*s\"\n", c,
                   static_cast<int>(hex.size()), hex.data());
      std::abort();
    }
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) {
    std::fprintf(stderr, "Hex: odd digit count in \"%.*s\"\n",
                 static_cast<int>(hex.size()), hex.data());
    std::abort();
  }
  return out;
}

std::string ToHex(std::span<const uint8_t> octets) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : octets) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

Packet& Packet::Header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an,
                       uint16_t ns, uint16_t ar) {
  return U16(id).U16(flags).U16(qd).U16(an).U16(ns).U16(ar);
}

Packet& Packet::Name(std::string_view dotted) {
  while (!dotted.empty() && dotted != ".") {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    bytes_.push_back(static_cast<uint8_t>(label.size()));
    bytes_.insert(bytes_.end(), label.begin(), label.end());
    dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
  }
  bytes_.push_back(0);
  return *this;
}

Packet& Packet::Pointer(uint16_t offset) { return U16(0xC000 | offset); }

Packet& Packet::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

Packet& Packet::U16(uint16_t v) {
  return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v));
}

Packet& Packet::U32(uint32_t v) {
  return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v));
}

Packet& Packet::Raw(std::string_view hex) {
  std::vector<uint8_t> b = Hex(hex);
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Packet& Packet::Record(std::string_view owner, uint16_t type, uint16_t klass,
                       uint32_t ttl, std::string_view rdata_hex) {
  std::vector<uint8_t> rdata = Hex(rdata_hex);
  Name(owner).U16(type).U16(klass).U32(ttl);
  U16(static_cast<uint16_t>(rdata.size()));
  bytes_.insert(bytes_.end(), rdata.begin(), rdata.end());
  return *this;
}

}  // namespace zorvik::testing

namespace zorvik::dns {

void PrintTo(const Record& rr, std::ostream* os) {
  *os << rr.name << " type " << rr.type << " class " << rr.klass << " ttl "
      << rr.ttl << " rdata " << testing::ToHex(rr.rdata);
}

void PrintTo(const Message& msg, std::ostream* os) {
  const Header& h = msg.header;
  *os << "{id " << h.id << " qr " << h.qr << " opcode " << int{h.opcode}
      << " aa " << h.aa << " tc " << h.tc << " rd " << h.rd << " ra " << h.ra
      << " z " << h.z << " ad " << h.ad << " cd " << h.cd << " rcode "
      << int{h.rcode};
  for (const Question& q : msg.question)
    *os << "\n question " << q.name << " type " << q.type << " class "
        << q.klass;
  const char* names[] = {"answer", "authority", "additional"};
  int i = 0;
  for (const auto* section : {&msg.answer, &msg.authority, &msg.additional}) {
    for (const Record& rr : *section) {
      *os << "\n " << names[i] << " ";
      PrintTo(rr, os);
    }
    ++i;
  }
  *os << "}";
}

}  // namespace zorvik::dns
