/*
 * Checks the rules that the whole type table has to keep, then the lookups built on it. The
 * table-wide tests walk AllTypes() and so cover new lines without being edited, with SCOPED_TRACE
 * naming the line that broke a rule. The remaining tests use fixed lists of numbers and words,
 * chosen around gaps in the table, letter case and the fallback forms TYPEnnn and CLASSnnn.
 */
#include "dns/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::dns {
namespace {

// The table's invariants; its lines themselves are written once, in
// type_table.h, and each declared type has a row in rdata_test.cc.

bool IsMnemonicCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-';
}

TEST(TypesTest, EveryLineMapsBothWays) {
  std::set<std::string_view> mnemonics;
  // A signed start below zero lets type 0, the first number a table can hold, pass the "greater
  // than previous" check.
  int previous = -1;
  for (const TypeDecl& line : AllTypes()) {
    SCOPED_TRACE(line.type);
    EXPECT_GT(line.type, previous) << "numbers ascend and are unique";
    previous = line.type;
    EXPECT_TRUE(mnemonics.insert(line.mnemonic).second) << "unique mnemonic";
    ASSERT_FALSE(line.mnemonic.empty());
    EXPECT_TRUE(std::all_of(line.mnemonic.begin(), line.mnemonic.end(),
                            IsMnemonicCharacter))
        << line.mnemonic;
    // A mnemonic must not read as the TYPEnnn form of another number.
    EXPECT_FALSE(line.mnemonic.starts_with("TYPE") &&
                 line.mnemonic.size() > 4 &&
                 std::isdigit(static_cast<unsigned char>(line.mnemonic[4])));
    EXPECT_EQ(TypeMnemonic(line.type), line.mnemonic);
    EXPECT_EQ(TypeFromMnemonic(line.mnemonic), line.type);
    EXPECT_EQ(TypeText(line.type), line.mnemonic);
  }
}

TEST(TypesTest, NumbersOutsideTheTableHaveNoMnemonic) {
  std::size_t with_mnemonic = 0;
  // The counter is wider than the type number: a uint16_t would wrap from 0xffff to 0 and the loop
  // would never end.
  for (uint32_t n = 0; n <= 0xffff; ++n) {
    if (!TypeMnemonic(static_cast<uint16_t>(n)).empty()) ++with_mnemonic;
  }
  // Each line is known to have a mnemonic from the test above, so equal counts mean that no number
  // outside the table has one.
  EXPECT_EQ(with_mnemonic, AllTypes().size());
}

TEST(TypesTest, FieldListsAreWellFormed) {
  for (const TypeDecl& line : AllTypes()) {
    SCOPED_TRACE(line.mnemonic);
    bool ended = false;
    for (const FieldDecl& field : line.fields) {
      if (field.kind == Kind::kEnd) {
        ended = true;
        EXPECT_TRUE(field.name.empty());
        // The loop goes on after the first kEnd so that a field placed behind the end marker is
        // caught; readers of the list would stop before it.
        continue;
      }
      EXPECT_FALSE(ended) << "a field after the end of the list";
      EXPECT_FALSE(field.name.empty());
    }
  }
}

TEST(TypesTest, DeclaredTypesAreTheLinesWithFields) {
  std::vector<uint16_t> with_fields, declared;
  for (const TypeDecl& line : AllTypes()) {
    SCOPED_TRACE(line.mnemonic);
    if (line.opaque()) {
      EXPECT_EQ(FindTypeDecl(line.type), nullptr);
      continue;
    }
    with_fields.push_back(line.type);
    // This has to be an ASSERT, since the next line dereferences the result.
    ASSERT_NE(FindTypeDecl(line.type), nullptr);
    EXPECT_EQ(FindTypeDecl(line.type)->mnemonic, line.mnemonic);
  }
  for (const TypeDecl& decl : AllTypeDecls()) declared.push_back(decl.type);
  // Comparing whole vectors checks the order as well as the content.
  EXPECT_EQ(declared, with_fields);
}

// RFC 3597 section 4: only the types of RFC 1035 may have their names
// compressed, and a compressible type must have a name to compress.
TEST(TypesTest, OnlyRfc1035TypesWithNamesCompress) {
  for (const TypeDecl& line : AllTypes()) {
    if (line.compression != Compression::kCompress) continue;
    SCOPED_TRACE(line.mnemonic);
    EXPECT_GE(line.type, 1);
    EXPECT_LE(line.type, 16);
    EXPECT_TRUE(
        std::any_of(line.fields.begin(), line.fields.end(),
                    [](const FieldDecl& f) { return f.kind == Kind::kName; }));
  }
}

// The constants take their names from the table's identifiers.
TEST(TypesTest, ConstantsNameTheirMnemonics) {
  // The constant keeps the identifier's underscore, as in kTypeNSAP_PTR, while the mnemonic has a
  // hyphen.
  const std::vector<std::pair<uint16_t, std::string_view>> cases = {
      {kTypeNone, "None"},         {kTypeA, "A"},
      {kTypeNULL, "NULL"},         {kTypeMX, "MX"},
      {kTypeNSAP_PTR, "NSAP-PTR"}, {kTypeRRSIG, "RRSIG"},
      {kTypeReserved, "Reserved"},
  };
  for (const auto& [type, mnemonic] : cases)
    EXPECT_EQ(TypeMnemonic(type), mnemonic);
}

TEST(TypesTest, TypeText) {
  // Covers both ends of the number range, which have mnemonics, and numbers from gaps between the
  // lines, which fall back to TYPEnnn.
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "None"},          {11, "TYPE11"},       {22, "TYPE22"},
      {40, "TYPE40"},       {54, "TYPE54"},       {259, "TYPE259"},
      {32767, "TYPE32767"}, {65534, "TYPE65534"}, {65535, "Reserved"},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(TypeText(type), text);
}

TEST(TypesTest, FromMnemonicIsExact) {
  // Besides wrong case and stray spaces, the list holds the generated form TYPE1, which TypeText
  // can print for unknown numbers but this lookup does not parse, and the class words IN and
  // CLASS1.
  const std::vector<std::string> not_mnemonics = {
      "mx",       "Mx",       "none",      "NONE", "reserved",
      "RESERVED", "TYPE1",    "A ",        " A",   "",
      "nsap-ptr", "NSAP_PTR", "TYPE65535", "IN",   "CLASS1"};
  for (const auto& word : not_mnemonics) {
    EXPECT_EQ(TypeFromMnemonic(word), std::nullopt) << '"' << word << '"';
  }
}

TEST(TypesTest, ClassText) {
  // 253 and 255 lie on either side of NONE and must both fall back to the numeric form.
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "CLASS0"},
      {1, "IN"},
      {2, "CS"},
      {3, "CH"},
      {4, "HS"},
      {5, "CLASS5"},
      {253, "CLASS253"},
      {254, "NONE"},
      {255, "CLASS255"},
      {4096, "CLASS4096"},
      {65535, "CLASS65535"},
  };
  for (const auto& [klass, text] : cases) EXPECT_EQ(ClassText(klass), text);
}

}  // namespace
}  // namespace zorvik::dns
