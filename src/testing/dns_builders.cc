#include "testing/dns_builders.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "dns/base_encoding.h"
#include "dns/coding.h"
#include "dns/message.h"

namespace zorvik::testing {

std::vector<uint8_t> Hex(std::string_view hex) {
  std::optional<std::vector<uint8_t>> octets = dns::ParseHex(hex);
  if (!octets) {
    std::fprintf(stderr, "Hex: not hex: \"%.*s\"\n",
                 static_cast<int>(hex.size()), hex.data());
    std::abort();
  }
  return *std::move(octets);
}

std::string ToHex(std::span<const uint8_t> octets) {
  return dns::HexText(octets);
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
  dns::PutU16(v, &bytes_);
  return *this;
}

Packet& Packet::U32(uint32_t v) {
  dns::PutU32(v, &bytes_);
  return *this;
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
