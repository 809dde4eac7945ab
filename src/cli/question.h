// The question a command line asks: its positional words read as an
// optional type mnemonic and a name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::cli {

struct Question {
  std::string name;  // presentation form, fully qualified
  uint16_t type = 0;
};

// Reads the positional words: exact type mnemonics (the last one wins, A
// when there is none) and one name. nullopt when there is no name or a
// second one. The name is made fully qualified (the empty word is the
// root) and put in the presentation form of names from the network (see
// PresentationName).
std::optional<Question> ReadQuestion(std::span<const std::string> words);

// `name`, a presentation name as typed, in the form names from the network
// are shown in: octets outside printable ASCII as \DDD and the specials
// escaped, with the same wire form. A name that has no wire form (an empty
// label, a label over 63 octets) keeps its text, with every octet outside
// printable ASCII written as \DDD. Nothing raw (ESC, BEL, newline) is left.
std::string PresentationName(const std::string& name);

}  // namespace zorvik::cli
