// CNAME records synthesized from a DNAME (RFC 6672): a server that answers
// through a DNAME adds the CNAME it synthesized, unsigned; a validator
// trusts it through the signed DNAME when it is exactly that synthesis
// (section 5.3.1).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dnssec/rrsets.h"

namespace zorvik::dnssec {

// The DNAME RRset of `sets` whose owner lies above `cname`'s: the one the
// CNAME may be synthesized from; nullptr when there is none.
const SignedRrset* DnameAbove(const std::vector<SignedRrset>& sets,
                              const SignedRrset& cname);

// Why `cname` is not the CNAME that `dname` synthesizes for its owner (one
// record whose target is the owner with the DNAME's owner replaced by its
// target, RFC 6672 section 2.2); nullopt when it is. `dname` must be above
// `cname`'s owner.
std::optional<std::string> SynthesisMismatch(const SignedRrset& cname,
                                             const SignedRrset& dname);

}  // namespace zorvik::dnssec
