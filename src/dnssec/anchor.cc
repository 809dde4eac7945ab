#include "dnssec/anchor.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "dns/base_encoding.h"
#include "dns/coding.h"
#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::dnssec {
namespace {

// The blank-separated words of a line, up to a ";" comment.
std::vector<std::string_view> Words(std::string_view line) {
  line = line.substr(0, line.find(';'));
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t\r", at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool AllDigits(std::string_view word) {
  return !word.empty() &&
         word.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsClassIn(std::string_view word) {
  return word.size() == 2 && (word[0] == 'I' || word[0] == 'i') &&
         (word[1] == 'N' || word[1] == 'n');
}

std::string Upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The decimal number `word` if it is at most `max`.
std::optional<uint32_t> Number(std::string_view word, uint32_t max) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size() || v > max)
    return std::nullopt;
  return v;
}

std::string Joined(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view w : words) out += w;
  return out;
}

// The RDATA of a DS or DNSKEY from its words: three numbers of 16, 8 and 8
// bits (`names` names them for errors) and the digest or key in `decode`'s
// encoding. Sets `*error` on failure.
template <typename Decode>
std::vector<uint8_t> Rdata(std::span<const std::string_view> words,
                           const std::array<const char*, 4>& names,
                           const Decode& decode, std::string* error) {
  std::vector<uint8_t> rdata;
  if (words.size() < 4) {
    *error = std::string("missing ") + names[words.size()];
    return rdata;
  }
  constexpr uint32_t kMax[] = {0xFFFF, 0xFF, 0xFF};
  for (std::size_t i = 0; i < 3; ++i) {
    std::optional<uint32_t> v = Number(words[i], kMax[i]);
    if (!v) {
      *error =
          std::string("bad ") + names[i] + " \"" + std::string(words[i]) + "\"";
      return rdata;
    }
    dns::PutUint(*v, i == 0 ? 2 : 1, &rdata);
  }
  std::optional<std::vector<uint8_t>> tail = decode(Joined(words.subspan(3)));
  if (!tail || tail->empty()) {
    *error = std::string("bad ") + names[3];
    return rdata;
  }
  rdata.insert(rdata.end(), tail->begin(), tail->end());
  return rdata;
}

// The record of one line's words; sets `*error` on failure.
dns::Record ParseRecord(std::span<const std::string_view> words,
                        std::string* error) {
  dns::Record rr;
  rr.name = dns::CanonicalName(words[0]);
  std::vector<uint8_t> wire;
  if (dns::AppendWireName(rr.name, &wire)) {
    *error = "bad owner \"" + std::string(words[0]) + "\"";
    return rr;
  }
  std::size_t at = 1;
  bool ttl_seen = false, class_seen = false;
  for (; at < words.size(); ++at) {
    if (!ttl_seen && AllDigits(words[at])) {
      std::optional<uint32_t> ttl = Number(words[at], 0x7FFFFFFF);
      if (!ttl) {
        *error = "bad ttl \"" + std::string(words[at]) + "\"";
        return rr;
      }
      rr.ttl = *ttl;
      ttl_seen = true;
    } else if (!class_seen && IsClassIn(words[at])) {
      class_seen = true;
    } else {
      break;
    }
  }
  if (at == words.size()) {
    *error = "missing type";
    return rr;
  }
  const std::string type = Upper(words[at]);
  std::span<const std::string_view> rdata = words.subspan(at + 1);
  if (type == "DS") {
    rr.type = dns::kTypeDS;
    rr.rdata = Rdata(rdata, {"key tag", "algorithm", "digest type", "digest"},
                     dns::ParseHex, error);
  } else if (type == "DNSKEY") {
    rr.type = dns::kTypeDNSKEY;
    rr.rdata = Rdata(rdata, {"flags", "protocol", "algorithm", "key"},
                     dns::ParseBase64, error);
  } else {
    *error = "unknown type \"" + std::string(words[at]) + "\"";
  }
  return rr;
}

// The anchor of `zone` (canonical) in `anchors`, added when new.
TrustAnchor& AnchorOf(const std::string& zone, TrustAnchors* anchors) {
  for (TrustAnchor& anchor : anchors->zones) {
    if (anchor.zone == zone) return anchor;
  }
  anchors->zones.push_back(TrustAnchor{zone, {}, {}});
  return anchors->zones.back();
}

}  // namespace

Error ParseTrustAnchors(std::string_view text, std::string_view file,
                        TrustAnchors* out) {
  *out = TrustAnchors();
  int line_number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    ++line_number;
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    std::string error;
    dns::Record rr = ParseRecord(words, &error);
    if (!error.empty())
      return Error(std::string(file) + ":" + std::to_string(line_number) +
                   ": " + error);
    TrustAnchor& anchor = AnchorOf(rr.name, out);
    (rr.type == dns::kTypeDS ? anchor.ds : anchor.dnskey)
        .push_back(std::move(rr));
  }
  if (out->zones.empty())
    return Error(std::string(file) + ": no trust anchor records");
  return Error();
}

const TrustAnchor* TrustAnchors::Closest(std::string_view name) const {
  const TrustAnchor* closest = nullptr;
  for (const TrustAnchor& anchor : zones) {
    if (!dns::IsAtOrBelow(name, anchor.zone)) continue;
    if (closest == nullptr || dns::IsAtOrBelow(anchor.zone, closest->zone)) {
      closest = &anchor;
    }
  }
  return closest;
}

TrustAnchors BuiltInAnchors() {
  // The root zone's KSK-2017 and KSK-2024 (IANA's root-anchors.xml).
  constexpr std::string_view kRoot =
      ". IN DS 20326 8 2 "
      "E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8EC8D\n"
      ". IN DS 38696 8 2 "
      "683D2D0ACB8C9B712A1948B27F741219298D0A450D612C483AF444A4C0FB2B16\n";
  TrustAnchors anchors;
  // The text above always parses; a test holds it to that.
  (void)ParseTrustAnchors(kRoot, "built-in", &anchors);
  return anchors;
}

}  // namespace zorvik::dnssec
