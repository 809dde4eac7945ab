// The record type and class mnemonic tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::dns {

// The mnemonic of `type` from the 88-row table, or "" when it has none.
std::string_view TypeMnemonic(uint16_t type);
// The type whose mnemonic is exactly `word` (letter case counts).
std::optional<uint16_t> TypeFromMnemonic(std::string_view word);
// The mnemonic, or "TYPE" and the number.
std::string TypeText(uint16_t type);
// IN, CS, CH, HS, NONE by mnemonic; every other class (255 too) as CLASSnnn.
std::string ClassText(uint16_t klass);

}  // namespace zorvik::dns
