// Trust anchors: the zones whose keys are trusted without a parent's DS,
// and the DS or DNSKEY records that name those keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dns/message.h"

namespace zorvik::dnssec {

// The anchor of one zone: the DS and DNSKEY records owned by it.
struct TrustAnchor {
  std::string zone;  // canonical presentation name
  std::vector<dns::Record> ds;
  std::vector<dns::Record> dnskey;
};

struct TrustAnchors {
  // One per zone, in the order their first records came.
  std::vector<TrustAnchor> zones;

  // The anchor of the closest zone at or above `name`, whose keys a chain
  // to `name` starts from; nullptr when no anchor is at or above it.
  const TrustAnchor* Closest(std::string_view name) const;
};

// Reads trust anchors from master-file text, one record per line: owner,
// optional TTL and class IN (either order), type DS or DNSKEY, and the
// RDATA: "key-tag algorithm digest-type hex-digest" or "flags protocol
// algorithm base64-key", the digest and key possibly split by blanks.
// ";" starts a comment; blank lines are skipped. Records of one owner
// make one zone's anchor, wherever they stand in the text. Errors are
// "<file>:<line>: <what>", and "<file>: no trust anchor records" for text
// without any; `*out` is then unspecified.
Error ParseTrustAnchors(std::string_view text, std::string_view file,
                        TrustAnchors* out);

// The root zone's key-signing keys as DS records: 20326 and 38696, both
// RSASHA256 with SHA-256 digests.
TrustAnchors BuiltInAnchors();

}  // namespace zorvik::dnssec
