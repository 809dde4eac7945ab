// Reads datagrams as hex, one per line, from standard input and prints what
// the decoder made of each, for the differential check against another
// DNS library:
//   ok                           or   error <decoder message>
//   q <name> <type> <class>      for each question
//   rr <section> <owner> <type> <class> <ttl> <rdata hex> <rdata text>
// (fields separated by tabs; sections 1 to 3 are answer, authority and
// additional), then a line "end".
// With --types, prints the record-type table instead: "<mnemonic>\t<number>"
// per line, in ascending order of number.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/base_encoding.h"
#include "dns/message.h"
#include "dns/rdata.h"
#include "dns/types.h"
#include "dns/wire.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--types") {
    for (const zorvik::dns::TypeDecl& line : zorvik::dns::AllTypes())
      std::cout << line.mnemonic << "\t" << line.type << "\n";
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: oracle_dump [--types] < hex datagrams\n");
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::optional<std::vector<uint8_t>> datagram = zorvik::dns::ParseHex(line);
    if (!datagram) {
      std::fprintf(stderr, "oracle_dump: not hex: %s\n", line.c_str());
      return 2;
    }
    zorvik::dns::Message msg;
    zorvik::Error err = zorvik::dns::Decode(*datagram, &msg);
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
                    << zorvik::dns::HexText(rr.rdata) << "\t"
                    << zorvik::dns::RdataText(rr) << "\n";
        }
        ++section;
      }
    }
    std::cout << "end\n";
  }
  return 0;
}
