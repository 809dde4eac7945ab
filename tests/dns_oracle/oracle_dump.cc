// Reads datagrams as hex, one per line, from standard input and prints what
// the decoder made of each, for the differential check against another
// DNS library:
//   ok                           or   error <decoder message>
//   q <name> <type> <class>      for each question
//   rr <section> <owner> <type> <class> <ttl> <rdata hex> <rdata text>
// (fields separated by tabs; sections 1 to 3 are answer, authority and
// additional), then a line "end".
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dns/rdata.h"
#include "dns/wire.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(const std::string& line, std::vector<uint8_t>* out) {
  if (line.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < line.size(); i += 2) {
    int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::string ToHex(const std::vector<uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 0xF]);
  }
  return s;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<uint8_t> datagram;
    if (!FromHex(line, &datagram)) {
      std::fprintf(stderr, "oracle_dump: not hex: %s\n", line.c_str());
      return 2;
    }
    zorvik::dns::Message msg;
    zorvik::Error err = zorvik::dns::Decode(datagram, &msg);
    if (err) {
      std::cout << "error " << err.message() << "\n";
    } else {
      std::cout << "ok\n";
      for (const zorvik::dns::Question& q : msg.question)
        std::cout << "q\t" << q.name << "\t" << q.type << "\t" << q.klass
                  << "\n";
      int section = 1;
      for (const auto* records :
           {&msg.answer, &msg.authority, &msg.additional}) {
        for (const zorvik::dns::Record& rr : *records) {
          std::cout << "rr\t" << section << "\t" << rr.name << "\t" << rr.type
                    << "\t" << rr.klass << "\t" << rr.ttl << "\t"
                    << ToHex(rr.rdata) << "\t" << zorvik::dns::RdataText(rr)
                    << "\n";
        }
        ++section;
      }
    }
    std::cout << "end\n";
  }
  return 0;
}
