// The record-type table (type_table.h) as data: the kType constants, the
// mnemonic lookups in both directions and each type's RDATA layout; and the
// class mnemonics.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dns/rdata_kinds.h"
#include "dns/type_table.h"

namespace zorvik::dns {

// kTypeA = 1, kTypeNS = 2, ... one constant per line of the table.
#define ZORVIK_TYPE_CONSTANT(id, number, ...) \
  inline constexpr uint16_t kType##id = number;
ZORVIK_RECORD_TYPES(ZORVIK_TYPE_CONSTANT)
#undef ZORVIK_TYPE_CONSTANT

// Whether a writer may compress the names in a type's RDATA.
enum class Compression : bool { kNoCompress, kCompress };

// One line of the table.
struct TypeDecl {
  uint16_t type = 0;
  std::string_view mnemonic;
  Compression compression = Compression::kNoCompress;
  std::array<FieldDecl, kMaxFields> fields;  // ends at the first kEnd

  // True for a type without fields, whose RDATA stays opaque.
  constexpr bool opaque() const { return fields[0].kind == Kind::kEnd; }
};

// Every line of the table, in ascending order of type number.
std::span<const TypeDecl> AllTypes();
// The lines with fields (the types the decoder lays out), ascending.
std::span<const TypeDecl> AllTypeDecls();
// The line of `type` when it has fields; null for types whose RDATA is
// opaque, in the table or not.
const TypeDecl* FindTypeDecl(uint16_t type);

// The mnemonic of `type` from the table, or "" when it has none.
std::string_view TypeMnemonic(uint16_t type);
// The type whose mnemonic is exactly `word` (letter case counts).
std::optional<uint16_t> TypeFromMnemonic(std::string_view word);
// The mnemonic, or "TYPE" and the number.
std::string TypeText(uint16_t type);
// IN, CS, CH, HS, NONE by mnemonic; every other class (255 too) as CLASSnnn.
std::string ClassText(uint16_t klass);

}  // namespace zorvik::dns
