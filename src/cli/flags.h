// A small command-line flag parser for boolean, duration, number and other
// value flags.
//
// Flags come first and are read from the left: a word longer than one
// character that begins with "-" is a flag, with one or two hyphens and an
// optional "=value". Reading stops at the first other word, which begins
// the positional words, or at "--", which is consumed. A boolean flag never
// takes the next word as its value; any other flag without "=value" takes
// the next word, whatever it is. A repeated flag is read again each time.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::cli {

class FlagSet {
 public:
  enum class Outcome {
    kParsed,  // all flags read; Args() holds the positional words
    kHelp,    // -h or -help: the usage hook ran
    kError,   // a message and the usage text went to the output
  };

  // Messages and the usage text go to `output`.
  explicit FlagSet(FILE* output);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defines the boolean flag `name`, stored in `*target` (which must outlive
  // the set); its current value is the default shown in the listing.
  void Bool(const std::string& name, bool* target, std::string help);

  // Defines the flag `name` taking a positive duration of at most `max`
  // (ParseDuration's syntax), stored in `*target` (which must outlive the
  // set); its current value is the default shown in the listing.
  void PositiveDuration(const std::string& name,
                        std::chrono::nanoseconds* target,
                        std::chrono::nanoseconds max, std::string help);

  // Defines the flag `name` taking a whole number from `min` to `max`,
  // written in decimal digits only, stored in `*target` (which must outlive
  // the set); its current value is the default shown in the listing.
  void Number(const std::string& name, unsigned* target, unsigned min,
              unsigned max, std::string help);

  // Defines the flag `name` taking a value of kind `kind` ("file", "time"),
  // with no default. `set` stores a value and returns "", or for a bad
  // value returns the cause of the error.
  void Value(const std::string& name, std::string kind, std::string help,
             std::function<std::string(std::string_view value)> set);

  // Replaces the usage hook, which runs on a help request and after every
  // error message. The default hook writes the flag listing.
  void SetUsage(std::function<void()> usage);

  // Writes one entry per flag, sorted by name: "  -name", for a flag that
  // takes a value " " and the value's kind ("duration"), then a tab when
  // that part has at most four characters and "\n    \t" otherwise, the
  // help text, " (default <value>)" unless the default is false or zero,
  // and "\n".
  void PrintDefaults() const;

  // Reads the flags at the front of `args` (the words after the program
  // name). Errors: "flag provided but not defined: -<name>", "invalid
  // boolean value <quoted value> for -<name>: parse error", "invalid value
  // <quoted value> for flag -<name>: parse error" (not a duration),
  // "...: not positive" or "...: more than <max>" (DurationText), for a
  // number "...: parse error", "...: less than <min>" or "...: more than
  // <max>",
  // "flag needs an argument: -<name>", "bad flag syntax: <word>".
  Outcome Parse(std::span<const std::string> args);

  // Where messages and the usage text go.
  FILE* output() const { return output_; }

  // The positional words left after Parse.
  std::span<const std::string> Args() const { return args_; }

 private:
  struct Flag {
    std::string kind;          // "" for a boolean flag, else the value's kind
    std::string default_text;  // "" when the default is false or zero
    std::string help;
    // Stores the value; returns "" or, for a bad value, the cause.
    std::function<std::string(std::string_view value)> set;
  };

  // Reads the flag at the front of args_. Returns false when there is none
  // left, with `*outcome` kParsed, or when reading failed.
  bool ParseOne(Outcome* outcome);
  Outcome Fail(const std::string& message);

  FILE* output_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::function<void()> usage_;
  std::span<const std::string> args_;
};

// Reads a boolean flag value: 1 t T TRUE true True, 0 f F FALSE false False.
// Returns false for any other text.
bool ParseBool(std::string_view text, bool* value);

}  // namespace zorvik::cli
