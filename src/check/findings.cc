#include "check/findings.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>
#include <tuple>
#include <utility>

#include "dns/message.h"
#include "dns/name.h"

namespace zorvik::check {

namespace {

constexpr KindRow kKinds[] = {
    {Kind::kNoReply, "no_reply", Severity::kFault},
    {Kind::kDiffers, "differs", Severity::kFault},
    {Kind::kLame, "lame", Severity::kFault},
    {Kind::kNoSoa, "no_soa", Severity::kFault},
    {Kind::kNsParentOnly, "ns_parent_only", Severity::kFault},
    {Kind::kNsChildOnly, "ns_child_only", Severity::kFault},
    {Kind::kGlueParentOnly, "glue_parent_only", Severity::kFault},
    {Kind::kAddressChildOnly, "address_child_only", Severity::kFault},
    {Kind::kSerial, "serial", Severity::kFault},
    {Kind::kNsTtl, "ns_ttl", Severity::kNote},
    {Kind::kTcp, "tcp", Severity::kFault},
};

// The sort key of an address: its family, then its octets; text that is no
// address sorts after every address, by itself.
std::tuple<int, std::array<unsigned char, 16>, std::string> AddressKey(
    const std::string& address) {
  std::array<unsigned char, 16> octets{};
  if (inet_pton(AF_INET, address.c_str(), octets.data()) == 1) {
    return {4, octets, ""};
  }
  if (inet_pton(AF_INET6, address.c_str(), octets.data()) == 1) {
    return {6, octets, ""};
  }
  return {7, octets, address};
}

}  // namespace

std::span<const KindRow> KindTable() { return kKinds; }

const KindRow& RowOf(Kind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kKinds[0];  // unreachable: every kind has its row
}

std::string_view KindName(Kind kind) { return RowOf(kind).name; }

Severity SeverityOf(Kind kind) { return RowOf(kind).severity; }

std::string_view SeverityName(Severity severity) {
  return severity == Severity::kFault ? "fault" : "note";
}

bool IsFault(Kind kind) { return SeverityOf(kind) == Severity::kFault; }

int CountFaults(const StepFindings& step) {
  int faults = 0;
  for (const Finding& f : step.findings) faults += IsFault(f.kind) ? 1 : 0;
  return faults;
}

bool ExchangeLess(const std::string& server_a, const std::string& address_a,
                  const std::string& server_b, const std::string& address_b) {
  const std::string a = dns::CanonicalName(server_a);
  const std::string b = dns::CanonicalName(server_b);
  if (a != b) return a < b;
  return AddressKey(address_a) < AddressKey(address_b);
}

void AddExchange(Finding& finding, const std::string& server,
                 const std::string& address) {
  std::size_t at = finding.servers.size();
  while (at > 0 && ExchangeLess(server, address, finding.servers[at - 1],
                                at - 1 < finding.addresses.size()
                                    ? finding.addresses[at - 1]
                                    : std::string())) {
    --at;
  }
  finding.servers.insert(finding.servers.begin() + static_cast<long>(at),
                         server);
  finding.addresses.insert(finding.addresses.begin() + static_cast<long>(at),
                           address);
}

void AddExchange(Finding& finding, const client::Response& response) {
  AddExchange(finding, response.Server ? response.Server->Name : "",
              response.Addr);
}

bool FirstExchangeLess(const Finding& a, const Finding& b) {
  if (b.servers.empty()) return false;
  if (a.servers.empty()) return true;
  return ExchangeLess(a.servers[0], a.addresses.empty() ? "" : a.addresses[0],
                      b.servers[0], b.addresses.empty() ? "" : b.addresses[0]);
}

std::string ExchangesText(const Finding& finding) {
  // Per server in order of first mention (the exchanges are in order, so
  // each server's are together): its name and its addresses.
  std::vector<std::pair<std::string, std::string>> servers;
  for (std::size_t i = 0; i < finding.servers.size(); ++i) {
    const std::string& addr =
        i < finding.addresses.size() ? finding.addresses[i] : "";
    auto it = servers.begin();
    while (it != servers.end() &&
           !dns::NameEqual(it->first, finding.servers[i])) {
      ++it;
    }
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
