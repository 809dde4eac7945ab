#include "cli/question.h"

#include <cstdio>
#include <vector>

#include "client/names.h"
#include "dns/message.h"
#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::cli {
namespace {

// `word` made fully qualified: a dot is appended unless it already ends in an
// unescaped dot. The empty word becomes the root.
std::string FullyQualified(const std::string& word) {
  return client::IsFullyQualified(word) ? word : word + ".";
}

}  // namespace

std::optional<Question> ReadQuestion(std::span<const std::string> words) {
  Question question{"", dns::kTypeA};
  bool named = false;
  for (const std::string& word : words) {
    if (const auto type = dns::TypeFromMnemonic(word)) {
      question.type = *type;
      continue;
    }
    if (named) return std::nullopt;
    question.name = PresentationName(FullyQualified(word));
    named = true;
  }
  if (!named) return std::nullopt;
  return question;
}

std::string PresentationName(const std::string& name) {
  std::vector<uint8_t> wire;
  if (dns::AppendWireName(name, &wire).ok()) {
    std::size_t offset = 0;
    std::string text;
    if (dns::ReadName(wire, &offset, &text, nullptr).ok()) return text;
  }
  // \DDD stands for the octet itself, so the text still means the same.
  std::string text;
  for (const char c : name) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet >= 0x20 && octet < 0x7f) {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03u", octet);
      text += escaped;
    }
  }
  return text;
}

}  // namespace zorvik::cli
