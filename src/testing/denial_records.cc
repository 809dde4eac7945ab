#include "testing/denial_records.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/types.h"
#include "testing/dns_builders.h"

namespace zorvik::testing {
namespace {

[[noreturn]] void Abort(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: cannot read \"%.*s\"\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::vector<std::string> Words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<uint8_t> BitmapOf(const std::vector<std::string>& mnemonics) {
  std::map<int, std::vector<uint8_t>> windows;
  for (const std::string& mnemonic : mnemonics) {
    std::optional<uint16_t> type = dns::TypeFromMnemonic(mnemonic);
    if (!type) Abort("TypeBitmap", mnemonic);
    std::vector<uint8_t>& octets = windows[*type >> 8];
    std::size_t octet = (*type & 0xff) / 8;
    if (octets.size() <= octet) octets.resize(octet + 1);
    octets[octet] |= static_cast<uint8_t>(0x80 >> (*type % 8));
  }
  std::vector<uint8_t> out;
  for (const auto& [window, octets] : windows) {
    out.push_back(static_cast<uint8_t>(window));
    out.push_back(static_cast<uint8_t>(octets.size()));
    out.insert(out.end(), octets.begin(), octets.end());
  }
  return out;
}

}  // namespace

std::vector<uint8_t> TypeBitmap(std::string_view types) {
  return BitmapOf(Words(types));
}

std::vector<uint8_t> Base32Hex(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'v') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'V') value = c - 'A' + 10;
    if (value < 0) Abort("Base32Hex", text);
    bits = (bits << 5) | static_cast<uint32_t>(value);
    count += 5;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

dns::Record NsecRecord(std::string owner, std::string_view next,
                       std::string_view types) {
  dns::Record rr{std::move(owner), dns::kTypeNSEC, dns::kClassIN, 3600, {}};
  if (dns::AppendWireName(next, &rr.rdata)) Abort("NsecRecord", next);
  std::vector<uint8_t> bitmap = TypeBitmap(types);
  rr.rdata.insert(rr.rdata.end(), bitmap.begin(), bitmap.end());
  return rr;
}

dns::Record Nsec3Record(std::string owner, std::string_view rdata) {
  std::vector<std::string> words = Words(rdata);
  if (words.size() < 5) Abort("Nsec3Record", rdata);
  dns::Record rr{std::move(owner), dns::kTypeNSEC3, dns::kClassIN, 3600, {}};
  rr.rdata.push_back(static_cast<uint8_t>(std::stoi(words[0])));
  rr.rdata.push_back(static_cast<uint8_t>(std::stoi(words[1])));
  dns::PutU16(static_cast<uint16_t>(std::stoi(words[2])), &rr.rdata);
  std::vector<uint8_t> salt =
      words[3] == "-" ? std::vector<uint8_t>{} : Hex(words[3]);
  rr.rdata.push_back(static_cast<uint8_t>(salt.size()));
  rr.rdata.insert(rr.rdata.end(), salt.begin(), salt.end());
  std::vector<uint8_t> next = Base32Hex(words[4]);
  rr.rdata.push_back(static_cast<uint8_t>(next.size()));
  rr.rdata.insert(rr.rdata.end(), next.begin(), next.end());
  std::vector<uint8_t> bitmap =
      BitmapOf(std::vector<std::string>(words.begin() + 5, words.end()));
  rr.rdata.insert(rr.rdata.end(), bitmap.begin(), bitmap.end());
  return rr;
}

}  // namespace zorvik::testing
