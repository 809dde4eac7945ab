#include "check/findings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::check {
namespace {

TEST(ExchangesTextTest, AddressesPerServerAndLongListsShortened) {
  const struct {
    std::vector<std::string> servers, addresses;
    std::string text;
  } rows[] = {
      {{}, {}, ""},
      {{"ns1.example.com."}, {"192.0.2.1"}, "ns1.example.com.(192.0.2.1)"},
      {{"ns1.example.com.", "ns2.example.com.", "ns1.example.com."},
       {"192.0.2.1", "192.0.2.2", "2001:db8::1"},
       "ns1.example.com.(192.0.2.1,2001:db8::1), ns2.example.com.(192.0.2.2)"},
      {{"a.", "b.", "c.", "d.", "e.", "b."},
       {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5",
        "192.0.2.6"},
       "a.(192.0.2.1), b.(192.0.2.2,192.0.2.6), c.(192.0.2.3) and 2 more"},
  };
  for (const auto& row : rows) {
    Finding f;
    f.servers = row.servers;
    f.addresses = row.addresses;
    EXPECT_EQ(ExchangesText(f), row.text);
  }
}

TEST(ShortListTest, FirstItemsThenHowManyMore) {
  EXPECT_EQ(ShortList({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(ShortList({"a", "b", "c", "d"}), "a, b, c and 1 more");
  EXPECT_EQ(ShortList({"a", "b", "c", "d"}, 1), "a and 3 more");
  EXPECT_EQ(ShortList({}), "");
}

// The words of the roff macro lines of `text` (".B", ".BR", ".RB" and
// the like), without the macro, quotes and punctuation.
std::vector<std::string> MacroWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '.') continue;
    std::istringstream tokens(line);
    std::string token;
    tokens >> token;  // the macro
    while (tokens >> token) {
      std::string word;
      for (const char c : token) {
        if ((c >= 'a' && c <= 'z') || c == '_') word += c;
      }
      if (!word.empty()) words.push_back(word);
    }
  }
  return words;
}

// What the manual's JSON schema says of the kinds: their names, and the
// severity of each.
struct ManualKinds {
  std::set<std::string> names;
  std::string fault;  // the severity of every kind not listed as a note
  std::string note;
  std::set<std::string> notes;
};

ManualKinds ReadManual() {
  const char* path = std::getenv("ZORVIK_MANUAL");
  EXPECT_NE(path, nullptr) << "ZORVIK_MANUAL names the manual page";
  std::ifstream in(path == nullptr ? "" : path);
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const std::size_t kind = text.find("\n.B kind\n(one of\n");
  const std::size_t severity = text.find("\n.B severity\n", kind);
  const std::size_t zone = text.find("\n.BR zone ,", severity);
  ManualKinds m;
  if (kind == std::string::npos || severity == std::string::npos ||
      zone == std::string::npos) {
    ADD_FAILURE() << "no kinds and severities in the manual's schema";
    return m;
  }
  for (const std::string& w : MacroWords(text.substr(kind, severity - kind))) {
    if (w != "kind") m.names.insert(w);
  }
  // ".B severity", ".RB ( fault ,", "or", ".B note", "for", ".BR kind ),".
  const std::vector<std::string> words =
      MacroWords(text.substr(severity, zone - severity));
  if (words.size() < 4) {
    ADD_FAILURE() << "severities in the manual's schema unreadable";
    return m;
  }
  m.fault = words[1];
  m.note = words[2];
  m.notes.insert(words.begin() + 3, words.end());
  return m;
}

// Each kind's name and severity are the ones the manual's JSON schema
// documents, and the manual documents no kind the code lacks.
TEST(KindTest, TheManualsKindsAndSeverities) {
  const ManualKinds manual = ReadManual();
  EXPECT_EQ(manual.fault, SeverityName(Severity::kFault));
  EXPECT_EQ(manual.note, SeverityName(Severity::kNote));
  std::set<std::string> names;
  StepFindings step;
  int faults = 0;
  for (const KindRow& row : KindTable()) {
    const std::string name(row.name);
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    EXPECT_EQ(RowOf(row.kind).name, row.name);
    EXPECT_EQ(KindName(row.kind), row.name);
    const bool note = manual.notes.contains(name);
    EXPECT_EQ(SeverityOf(row.kind), note ? Severity::kNote : Severity::kFault)
        << name;
    EXPECT_EQ(IsFault(row.kind), !note) << name;
    step.findings.push_back(
        Finding{row.kind, "example.com.", {}, {}, "", "", name});
    faults += note ? 0 : 1;
    EXPECT_EQ(CountFaults(step), faults) << name;
  }
  EXPECT_EQ(names, manual.names);
  for (const std::string& note : manual.notes) {
    EXPECT_TRUE(manual.names.contains(note)) << note;
  }
}

// Exchanges stay in the order of their servers' names, letter case aside,
// then of their addresses: IPv4 before IPv6, each in numeric order.
TEST(AddExchangeTest, ServersThenAddressesInOrder) {
  Finding f;
  const struct {
    const char* server;
    const char* address;
  } added[] = {
      {"ns2.example.com.", "2001:db8::2"}, {"NS2.example.com.", "192.0.2.10"},
      {"ns1.example.com.", "192.0.2.9"},   {"ns2.example.com.", "192.0.2.2"},
      {"ns10.example.com.", "192.0.2.1"},  {"ns2.example.com.", "2001:db8::10"},
  };
  for (const auto& a : added) AddExchange(f, a.server, a.address);
  EXPECT_EQ(f.servers,
            (std::vector<std::string>{"ns1.example.com.", "ns10.example.com.",
                                      "ns2.example.com.", "NS2.example.com.",
                                      "ns2.example.com.", "ns2.example.com."}));
  // One server, however its name is spelt.
  EXPECT_EQ(ExchangesText(f),
            "ns1.example.com.(192.0.2.9), ns10.example.com.(192.0.2.1), "
            "ns2.example.com.(192.0.2.2,192.0.2.10,2001:db8::2,2001:db8::10)");
  EXPECT_EQ(f.addresses, (std::vector<std::string>{
                             "192.0.2.9", "192.0.2.1", "192.0.2.2",
                             "192.0.2.10", "2001:db8::2", "2001:db8::10"}));
}

TEST(RcodeTextTest, MnemonicOrNumber) {
  EXPECT_EQ(RcodeText(0), "NOERROR");
  EXPECT_EQ(RcodeText(5), "REFUSED");
  EXPECT_EQ(RcodeText(9), "NOTAUTH");
  EXPECT_EQ(RcodeText(16), "BADSIG");
  EXPECT_EQ(RcodeText(12), "RCODE12");
}

}  // namespace
}  // namespace zorvik::check
