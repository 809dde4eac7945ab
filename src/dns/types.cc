/*
 * Expands the record-type table into a constexpr array sorted by number and answers the lookups
 * over it. A search by number is a binary search, while a search by mnemonic or by class walks its
 * rows in turn. A second array, filtered at compile time, keeps the lines that have fields. The
 * spans, pointers and type mnemonic views handed out refer to static constants, so they stay valid
 * for the whole run.
 */
#include "dns/types.h"

#include <algorithm>
#include <array>

namespace zorvik::dns {
namespace {

// The mnemonic spelled by a table identifier: '_' stands for '-'.
template <std::size_t N>
struct MnemonicText {
  // N counts the literal's closing NUL, which is dropped: "NSAP_PTR" has N = 9 and gives the 8
  // characters NSAP-PTR.
  std::array<char, N - 1> chars{};
  constexpr explicit MnemonicText(const char (&id)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i)
      chars[i] = id[i] == '_' ? '-' : id[i];
  }
  constexpr std::string_view view() const {
    return {chars.data(), chars.size()};
  }
};

// Each text needs a named constant of its own, because the rows of kTypes keep views into it;
// views into temporaries would dangle.
#define ZORVIK_MNEMONIC(id, ...) constexpr MnemonicText kMnemonic##id{#id};
ZORVIK_RECORD_TYPES(ZORVIK_MNEMONIC)
#undef ZORVIK_MNEMONIC

using enum Kind;
using enum Compression;

constexpr TypeDecl kTypes[] = {
#define ZORVIK_ROW(id, number, compression, ...) \
  {number, kMnemonic##id.view(), compression, {{__VA_ARGS__}}},
    ZORVIK_RECORD_TYPES(ZORVIK_ROW)
#undef ZORVIK_ROW
};

static_assert(std::adjacent_find(std::begin(kTypes), std::end(kTypes),
                                 [](const TypeDecl& a, const TypeDecl& b) {
                                   // With >= a repeated number fails the build too. The binary
                                   // search in FindLine depends on this order.
                                   return a.type >= b.type;
                                 }) == std::end(kTypes),
              "the table must be in strictly ascending order of number");

// The lines with fields, in the table's order.
constexpr std::size_t kDeclaredCount =
    std::count_if(std::begin(kTypes), std::end(kTypes),
                  [](const TypeDecl& d) { return !d.opaque(); });
constexpr std::array<TypeDecl, kDeclaredCount> kDeclared = [] {
  std::array<TypeDecl, kDeclaredCount> out{};
  std::copy_if(std::begin(kTypes), std::end(kTypes), out.begin(),
               [](const TypeDecl& d) { return !d.opaque(); });
  return out;
}();

const TypeDecl* FindLine(uint16_t type) {
  auto it = std::lower_bound(
      std::begin(kTypes), std::end(kTypes), type,
      [](const TypeDecl& d, uint16_t n) { return d.type < n; });
  // For a number that is not in the table, such as 11, the search stops at the next higher line or
  // at the end, so both checks are needed.
  if (it == std::end(kTypes) || it->type != type) return nullptr;
  return &*it;
}

struct ClassRow {
  std::string_view mnemonic;
  uint16_t number;
};

// ANY (255) is left out on purpose: it is also a type mnemonic, so class 255
// is always shown as CLASS255.
constexpr std::array<ClassRow, 5> kClasses = {{
    {"IN", 1},
    {"CS", 2},
    {"CH", 3},
    {"HS", 4},
    {"NONE", 254},
}};

}  // namespace

std::span<const TypeDecl> AllTypes() { return kTypes; }

std::span<const TypeDecl> AllTypeDecls() { return kDeclared; }

const TypeDecl* FindTypeDecl(uint16_t type) {
  const TypeDecl* line = FindLine(type);
  return line && !line->opaque() ? line : nullptr;
}

std::string_view TypeMnemonic(uint16_t type) {
  const TypeDecl* line = FindLine(type);
  return line ? line->mnemonic : std::string_view();
}

std::optional<uint16_t> TypeFromMnemonic(std::string_view word) {
  for (const TypeDecl& line : kTypes) {
    if (line.mnemonic == word) return line.type;
  }
  return std::nullopt;
}

std::string TypeText(uint16_t type) {
  std::string_view m = TypeMnemonic(type);
  if (!m.empty()) return std::string(m);
  return "TYPE" + std::to_string(type);
}

std::string ClassText(uint16_t klass) {
  for (const ClassRow& row : kClasses) {
    if (row.number == klass) return std::string(row.mnemonic);
  }
  return "CLASS" + std::to_string(klass);
}

}  // namespace zorvik::dns
