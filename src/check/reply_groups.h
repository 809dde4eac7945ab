// Where the replies of a step's servers differ from each other: the
// error-free replies grouped by content, each group that differs from the
// most common one a finding.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check/findings.h"
#include "client/step.h"
#include "dns/message.h"

namespace zorvik::check {

// One record as the comparison sees it: the section, the owner and every
// name in the data in canonical form (lower-cased, fully qualified), the
// TTL left out.
struct RecordKey {
  int section = 0;  // 0 answer, 1 authority, 2 additional
  std::string owner;
  uint16_t type = 0;
  uint16_t klass = 0;
  std::vector<uint8_t> rdata;

  friend auto operator<=>(const RecordKey&, const RecordKey&) = default;
};

// What two replies must share to count as the same: the 12-bit response
// code, AA, TC and the records of the answer section as a set, and for any
// reply but a positive answer (NOERROR with records in the answer) those of
// the authority and additional sections too: a positive answer's other
// sections are optional (a server may send minimal responses), while the
// SOA of a denial and the NS set of a referral are what it says. Record
// order, TTLs, the letter case of names, RRSIG and OPT records do not
// count.
struct ReplyContent {
  unsigned rcode = 0;
  bool aa = false;
  bool tc = false;
  bool positive = false;        // NOERROR with records in the answer
  std::set<RecordKey> records;  // of the sections compared

  friend bool operator==(const ReplyContent&, const ReplyContent&) = default;
};

ReplyContent ContentOf(const dns::Message& reply);

// The record of `key` as text without TTL: owner, class unless IN, type and
// data ("www.example.com. A 198.51.100.7").
std::string KeyText(const RecordKey& key);

// One kDiffers finding per group of the step's error-free replies whose
// content differs from the largest group's, in the order of their first
// exchanges; a tie goes to an authoritative group, then to the group of the
// step's best response, then to one with an answer, then to the group whose
// first server comes first (ExchangeLess). Replies with a lame status
// (IsLameStatus) are left out: lame findings name them.
std::vector<Finding> CompareReplies(const client::Step& step);

// The same for the replies to the side query for the zone's DNSKEY set
// (-dnssec asks it), lame statuses included: a server without the set, with
// an error status or without AA while the others have it. None without
// that side query.
std::vector<Finding> CompareKeyReplies(const client::Step& step);

}  // namespace zorvik::check
