#include "dnssec/dname.h"

#include "dns/message.h"
#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::dnssec {
namespace {

// The one name that `rdata` holds, uncompressed (a DNAME's target, RFC
// 6672 section 2.5); nullopt otherwise.
std::optional<std::string> OneName(const std::vector<uint8_t>& rdata) {
  std::size_t off = 0;
  std::string text;
  if (dns::ReadName(rdata, &off, &text, nullptr) || off != rdata.size()) {
    return std::nullopt;
  }
  return text;
}

// `name` with its suffix `from` replaced by `to`; all canonical, `name`
// below `from`.
std::string Substituted(const std::string& name, const std::string& from,
                        const std::string& to) {
  // The labels above `from`, with the dot that ends the last of them.
  std::string prefix = name.substr(0, name.size() - from.size());
  if (from == ".") prefix += ".";
  return to == "." ? prefix : prefix + to;
}

}  // namespace

const SignedRrset* DnameAbove(const std::vector<SignedRrset>& sets,
                              const SignedRrset& cname) {
  for (const SignedRrset& set : sets) {
    if (set.type == dns::kTypeDNAME &&
        dns::IsAtOrBelow(cname.owner, set.owner) &&
        !dns::NameEqual(cname.owner, set.owner)) {
      return &set;
    }
  }
  return nullptr;
}

std::optional<std::string> SynthesisMismatch(const SignedRrset& cname,
                                             const SignedRrset& dname) {
  const std::string what = "CNAME of " + cname.owner +
                           " is not the synthesis of the DNAME of " +
                           dname.owner;
  if (cname.records.size() != 1 || dname.records.size() != 1) {
    return what + ": not one record each";
  }
  const std::optional<std::string> target = OneName(dname.records[0].rdata);
  const std::optional<std::string> alias = dns::TargetName(cname.records[0]);
  if (!target || !alias) return what + ": malformed";
  const std::string want =
      Substituted(dns::CanonicalName(cname.owner),
                  dns::CanonicalName(dname.owner), dns::CanonicalName(*target));
  if (dns::CanonicalName(*alias) != want) {
    return what + ": its target " + *alias + " is not " + want;
  }
  return std::nullopt;
}

}  // namespace zorvik::dnssec
