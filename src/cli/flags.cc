#include "cli/flags.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cli/format.h"
#include "cli/quote.h"

namespace zorvik::cli {

FlagSet::FlagSet(FILE* output)
    : output_(output), usage_([this] { PrintDefaults(); }) {}

void FlagSet::Bool(const std::string& name, bool* target, std::string help) {
  flags_[name] = Flag{"", *target ? "true" : "", std::move(help),
                      [target](std::string_view value) {
                        return ParseBool(value, target) ? "" : "parse error";
                      }};
}

void FlagSet::PositiveDuration(const std::string& name,
                               std::chrono::nanoseconds* target,
                               std::chrono::nanoseconds max, std::string help) {
  const std::string shown = target->count() == 0 ? "" : DurationText(*target);
  flags_[name] = Flag{"duration", shown, std::move(help),
                      [target, max](std::string_view value) -> std::string {
                        const std::optional<client::Duration> d =
                            ParseDuration(value);
                        if (!d) return "parse error";
                        if (d->count() <= 0) return "not positive";
                        if (*d > max) return "more than " + DurationText(max);
                        *target = *d;
                        return "";
                      }};
}

void FlagSet::Number(const std::string& name, unsigned* target, unsigned min,
                     unsigned max, std::string help) {
  const std::string shown = *target == 0 ? "" : std::to_string(*target);
  flags_[name] =
      Flag{"number", shown, std::move(help),
           [target, min, max](std::string_view value) -> std::string {
             if (value.empty() || value.size() > 10) return "parse error";
             uint64_t n = 0;
             for (const char c : value) {
               if (c < '0' || c > '9') return "parse error";
               n = n * 10 + static_cast<uint64_t>(c - '0');
             }
             if (n < min) return "less than " + std::to_string(min);
             if (n > max) return "more than " + std::to_string(max);
             *target = static_cast<unsigned>(n);
             return "";
           }};
}

void FlagSet::Value(const std::string& name, std::string kind, std::string help,
                    std::function<std::string(std::string_view value)> set) {
  flags_[name] = Flag{std::move(kind), "", std::move(help), std::move(set)};
}

void FlagSet::SetUsage(std::function<void()> usage) {
  usage_ = std::move(usage);
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    if (!flag.kind.empty()) line += " " + flag.kind;
    // A short flag part takes its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += flag.help;
    if (!flag.default_text.empty()) {
      line += " (default " + flag.default_text + ")";
    }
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
  const Flag& flag = it->second;
  const bool boolean = flag.kind.empty();
  if (!has_value) {
    if (boolean) {
      value = "true";
    } else if (args_.empty()) {
      *outcome = Fail("flag needs an argument: -" + std::string(name));
      return false;
    } else {
      value = args_.front();
      args_ = args_.subspan(1);
    }
  }
  if (const std::string cause = flag.set(value); !cause.empty()) {
    *outcome = Fail((boolean ? "invalid boolean value " : "invalid value ") +
                    Quote(value) + (boolean ? " for -" : " for flag -") +
                    std::string(name) + ": " + cause);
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
