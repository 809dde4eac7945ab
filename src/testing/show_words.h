// For tests: a command line as a readable test-case label.
#pragma once

#include <string>
#include <vector>

namespace zorvik::testing {

// The words joined with blanks, the empty word as '', and every byte that
// is not printable ASCII or that test runners give a meaning as '?'; no
// words at all as "no-words".
inline std::string ShowWords(const std::vector<std::string>& words) {
  if (words.empty()) return "no-words";
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    if (word.empty()) text += "''";
    for (const char c : word) {
      const bool plain = c > ' ' && c < 0x7f && c != '"' && c != '\\' &&
                         c != ';' && c != '[' && c != ']' && c != '$';
      text += plain ? c : '?';
    }
  }
  return text;
}

}  // namespace zorvik::testing
