// Placeholder until the mnemonic tables land.
#include "dns/types.h"

namespace zorvik::dns {

std::string_view TypeMnemonic(uint16_t) { return ""; }
std::optional<uint16_t> TypeFromMnemonic(std::string_view) { return std::nullopt; }
std::string TypeText(uint16_t type) { return "TYPE" + std::to_string(type); }
std::string ClassText(uint16_t klass) { return "CLASS" + std::to_string(klass); }

}  // namespace zorvik::dns
