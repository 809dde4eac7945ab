// The RRsets of a message section, each with the signatures that cover it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dns/message.h"

namespace zorvik::dnssec {

struct SignedRrset {
  std::string owner;  // as the first record spells it
  uint16_t type = 0;
  std::vector<dns::Record> records;
  std::vector<dns::Record> signatures;  // RRSIGs of the same owner covering it
};

// The RRsets of `section` in order of first appearance, RRSIG and OPT
// records aside; records of one owner (compared case-insensitively), type
// and class form one set. Signatures covering no RRset of the section are
// dropped.
std::vector<SignedRrset> SignedRrsets(const std::vector<dns::Record>& section);

// The RRset of `owner` and `type` in `section`; empty records when none.
SignedRrset FindRrset(const std::vector<dns::Record>& section,
                      const std::string& owner, uint16_t type);

}  // namespace zorvik::dnssec
