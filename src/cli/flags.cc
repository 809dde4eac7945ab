#include "cli/flags.h"

#include <array>
#include <utility>

#include "cli/format.h"
#include "cli/quote.h"

namespace zorvik::cli {

FlagSet::FlagSet(FILE* output)
    : output_(output), usage_([this] { PrintDefaults(); }) {}

void FlagSet::Bool(const std::string& name, bool* target, std::string help) {
  flags_[name] = Flag{target, *target, std::move(help)};
}

void FlagSet::SetUsage(std::function<void()> usage) {
  usage_ = std::move(usage);
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    // A short flag part takes its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += flag.help;
    if (flag.default_value) line += " (default true)";
    line += "\n";
    Write(output_, line);
  }
}

FlagSet::Outcome FlagSet::Parse(std::span<const std::string> args) {
  args_ = args;
  Outcome outcome = Outcome::kParsed;
  while (ParseOne(&outcome)) {
  }
  return outcome;
}

bool FlagSet::ParseOne(Outcome* outcome) {
  *outcome = Outcome::kParsed;
  if (args_.empty()) return false;
  const std::string& word = args_.front();
  if (word.size() < 2 || word[0] != '-') return false;
  std::size_t hyphens = 1;
  if (word[1] == '-') {
    hyphens = 2;
    if (word.size() == 2) {  // "--" ends the flags and is consumed
      args_ = args_.subspan(1);
      return false;
    }
  }
  std::string_view name = std::string_view(word).substr(hyphens);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    *outcome = Fail("bad flag syntax: " + word);
    return false;
  }
  args_ = args_.subspan(1);

  std::string_view value;
  // The name is never empty, so "=" at its start is not a separator.
  const std::size_t eq = name.find('=', 1);
  const bool has_value = eq != std::string_view::npos;
  if (has_value) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }

  const auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "h" || name == "help") {
      usage_();
      *outcome = Outcome::kHelp;
      return false;
    }
    *outcome = Fail("flag provided but not defined: -" + std::string(name));
    return false;
  }
  if (!has_value) {
    *it->second.target = true;
  } else if (!ParseBool(value, it->second.target)) {
    *outcome = Fail("invalid boolean value " + Quote(value) + " for -" +
                    std::string(name) + ": parse error");
    return false;
  }
  return true;
}

FlagSet::Outcome FlagSet::Fail(const std::string& message) {
  Write(output_, message + "\n");
  usage_();
  return Outcome::kError;
}

bool ParseBool(std::string_view text, bool* value) {
  static constexpr std::array<std::string_view, 6> kTrue = {
      "1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {
      "0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) {
      *value = true;
      return true;
    }
  }
  for (std::string_view word : kFalse) {
    if (text == word) {
      *value = false;
      return true;
    }
  }
  return false;
}

}  // namespace zorvik::cli
