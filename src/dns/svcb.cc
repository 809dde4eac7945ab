#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "dns/address.h"
#include "dns/base_encoding.h"
#include "dns/coding.h"
#include "dns/rdata_fields.h"

namespace zorvik::dns {
namespace {

enum Key : uint16_t {
  kMandatory = 0,
  kAlpn = 1,
  kNoDefaultAlpn = 2,
  kPort = 3,
  kIPv4Hint = 4,
  kEch = 5,
  kIPv6Hint = 6,
};

constexpr std::array<std::string_view, 7> kKeyNames = {
    "mandatory", "alpn", "no-default-alpn", "port",
    "ipv4hint",  "ech",  "ipv6hint"};

struct Param {
  uint16_t key;
  std::span<const uint8_t> value;
};

void AppendKey(uint16_t key, std::string* out) {
  if (key < kKeyNames.size()) {
    out->append(kKeyNames[key]);
  } else {
    out->append("key" + std::to_string(key));
  }
}

// Splits `data` into parameters; false unless every length fits and the
// keys strictly ascend.
bool Split(std::span<const uint8_t> data, std::vector<Param>* params) {
  Reader in(data);
  while (in.left() > 0) {
    uint16_t key = in.U16();
    std::span<const uint8_t> value = in.Bytes(in.U16());
    if (!in.ok()) return false;
    if (!params->empty() && key <= params->back().key) return false;
    params->push_back({key, value});
  }
  return true;
}

bool Has(const std::vector<Param>& params, uint16_t key) {
  return std::any_of(params.begin(), params.end(),
                     [key](const Param& p) { return p.key == key; });
}

// mandatory="key,key": ascending keys, present in the record, not itself.
bool AppendMandatory(std::span<const uint8_t> v,
                     const std::vector<Param>& params, std::string* out) {
  if (v.empty() || v.size() % 2 != 0) return false;
  out->push_back('"');
  int last = -1;
  for (Reader in(v); in.left() > 0;) {
    if (last >= 0) out->push_back(',');
    uint16_t key = in.U16();
    if (key == kMandatory || key <= last || !Has(params, key)) return false;
    AppendKey(key, out);
    last = key;
  }
  out->push_back('"');
  return true;
}

// alpn="id,id": each id escaped for the list (',' too), then the whole value
// escaped once more as a quoted string.
bool AppendAlpn(std::span<const uint8_t> v, std::string* out) {
  if (v.empty()) return false;
  std::string list;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t length = v[i];
    if (length == 0 || i + 1 + length > v.size()) return false;
    if (i > 0) list.push_back(',');
    // Commas and backslashes inside an id are escaped for the list; the
    // quoting below escapes the list once more as a character-string.
    for (uint8_t c : v.subspan(i + 1, length)) {
      if (c == ',' || c == '\\') list.push_back('\\');
      list.push_back(static_cast<char>(c));
    }
    i += 1 + length;
  }
  AppendQuoted(std::span<const uint8_t>(
                   reinterpret_cast<const uint8_t*>(list.data()), list.size()),
               out);
  return true;
}

template <std::size_t N, typename Text>
bool AppendAddresses(std::span<const uint8_t> v, Text text, std::string* out) {
  if (v.empty() || v.size() % N != 0) return false;
  out->push_back('"');
  for (std::size_t i = 0; i < v.size(); i += N) {
    if (i > 0) out->push_back(',');
    out->append(text(v.subspan(i).template first<N>()));
  }
  out->push_back('"');
  return true;
}

bool AppendValue(const Param& p, const std::vector<Param>& params,
                 std::string* out) {
  const auto& v = p.value;
  switch (p.key) {
    case kMandatory:
      return AppendMandatory(v, params, out);
    case kAlpn:
      return AppendAlpn(v, out);
    case kPort:
      if (v.size() != 2) return false;
      out->append("\"" + std::to_string(Reader(v).U16()) + "\"");
      return true;
    case kIPv4Hint:
      return AppendAddresses<4>(
          v, [](std::span<const uint8_t, 4> a) { return IPv4Text(a); }, out);
    case kEch:
      if (v.empty()) return false;
      out->push_back('"');
      AppendBase64(v, out);
      out->push_back('"');
      return true;
    case kIPv6Hint:
      return AppendAddresses<16>(
          v, [](std::span<const uint8_t, 16> a) { return IPv6Text(a); }, out);
    default:
      AppendQuoted(v, out);
      return true;
  }
}

}  // namespace

bool SvcParamsText(std::span<const uint8_t> data, std::string* out) {
  std::vector<Param> params;
  if (!Split(data, &params)) return false;
  if (Has(params, kNoDefaultAlpn) && !Has(params, kAlpn)) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    if (i > 0) out->push_back(' ');
    AppendKey(p.key, out);
    // no-default-alpn never has a value; other keys without a value are
    // written bare only when their format allows it (unknown keys).
    if (p.key == kNoDefaultAlpn) {
      if (!p.value.empty()) return false;
      continue;
    }
    if (p.value.empty() && p.key >= kKeyNames.size()) continue;
    out->push_back('=');
    if (!AppendValue(p, params, out)) return false;
  }
  return true;
}

}  // namespace zorvik::dns
