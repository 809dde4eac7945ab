#include "dnssec/name_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dns/name.h"

namespace zorvik::dnssec {
std::optional<Labels> CanonicalLabels(std::string_view name) {
  std::vector<uint8_t> wire;
  if (dns::AppendWireName(dns::CanonicalName(name), &wire)) return std::nullopt;
  Labels labels;
  for (std::size_t i = 0; i < wire.size() && wire[i] != 0; i += 1 + wire[i]) {
    std::string label(
        wire.begin() + static_cast<std::ptrdiff_t>(i + 1),
        wire.begin() + static_cast<std::ptrdiff_t>(i + 1 + wire[i]));
    labels.push_back(std::move(label));
  }
  return labels;
}

int CompareLabels(std::span<const std::string> a,
                  std::span<const std::string> b) {
  auto ia = a.rbegin();
  auto ib = b.rbegin();
  for (; ia != a.rend() && ib != b.rend(); ++ia, ++ib) {
    // std::string compares its chars as unsigned octets (char_traits).
    int c = ia->compare(*ib);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool HasSuffix(std::span<const std::string> name,
               std::span<const std::string> suffix) {
  if (suffix.size() > name.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

int CanonicalCompare(std::string_view a, std::string_view b) {
  std::optional<Labels> la = CanonicalLabels(a);
  std::optional<Labels> lb = CanonicalLabels(b);
  if (la && lb) return CompareLabels(*la, *lb);
  if (la || lb) return la ? 1 : -1;
  int c = a.compare(b);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

std::string LabelsText(std::span<const std::string> labels) {
  if (labels.empty()) return ".";
  std::string out;
  for (const std::string& label : labels) {
    dns::AppendLabelText(
        std::span(reinterpret_cast<const uint8_t*>(label.data()), label.size()),
        &out);
    out.push_back('.');
  }
  return out;
}

int LabelCount(std::string_view name) {
  std::optional<Labels> labels = CanonicalLabels(name);
  return labels ? static_cast<int>(labels->size()) : 0;
}

std::vector<std::string> Ancestors(std::string_view name,
                                   std::string_view zone) {
  std::optional<Labels> n = CanonicalLabels(name);
  std::optional<Labels> z = CanonicalLabels(zone);
  std::vector<std::string> out;
  if (!n || !z || !HasSuffix(*n, *z)) return out;
  for (std::size_t skip = 0; skip + z->size() <= n->size(); ++skip) {
    out.push_back(LabelsText(std::span(*n).subspan(skip)));
  }
  return out;
}

std::string WildcardOf(std::string_view name) {
  std::string canonical = dns::CanonicalName(name);
  return canonical == "." ? "*." : "*." + canonical;
}

Labels WildcardLabels(std::span<const std::string> labels) {
  Labels out{"*"};
  out.insert(out.end(), labels.begin(), labels.end());
  return out;
}

}  // namespace zorvik::dnssec
