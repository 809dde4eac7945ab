#include "check/findings.h"

#include <utility>

#include "dns/message.h"

namespace zorvik::check {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kDiffers:
      return "differs";
    case Kind::kLame:
      return "lame";
    case Kind::kNsParentOnly:
      return "ns_parent_only";
    case Kind::kNsChildOnly:
      return "ns_child_only";
    case Kind::kGlueParentOnly:
      return "glue_parent_only";
    case Kind::kAddressChildOnly:
      return "address_child_only";
    case Kind::kSerial:
      return "serial";
    case Kind::kNsTtl:
      break;
  }
  return "ns_ttl";
}

bool IsFault(Kind kind) { return kind != Kind::kNsTtl; }

int CountFaults(const StepFindings& step) {
  int faults = 0;
  for (const Finding& f : step.findings) faults += IsFault(f.kind) ? 1 : 0;
  return faults;
}

void AddExchange(Finding& finding, const client::Response& response) {
  finding.servers.push_back(response.Server ? response.Server->Name : "");
  finding.addresses.push_back(response.Addr);
}

std::string ExchangesText(const Finding& finding) {
  // Per server in order of first mention: its name and its addresses.
  std::vector<std::pair<std::string, std::string>> servers;
  for (std::size_t i = 0; i < finding.servers.size(); ++i) {
    const std::string& addr =
        i < finding.addresses.size() ? finding.addresses[i] : "";
    auto it = servers.begin();
    while (it != servers.end() && it->first != finding.servers[i]) ++it;
    if (it == servers.end()) {
      servers.emplace_back(finding.servers[i], addr);
    } else if (!addr.empty()) {
      it->second += (it->second.empty() ? "" : ",") + addr;
    }
  }
  std::vector<std::string> items;
  items.reserve(servers.size());
  for (const auto& [name, addrs] : servers) {
    items.push_back(name + "(" + addrs + ")");
  }
  return ShortList(items);
}

std::string ShortList(const std::vector<std::string>& items,
                      std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  if (items.size() > shown) {
    text += " and " + std::to_string(items.size() - shown) + " more";
  }
  return text;
}

std::string RcodeText(unsigned rcode) {
  const std::string_view mnemonic = dns::RcodeMnemonic(rcode);
  if (!mnemonic.empty()) return std::string(mnemonic);
  return "RCODE" + std::to_string(rcode);
}

}  // namespace zorvik::check
