// Text forms shown to the user: the colour wrapper and durations.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/types.h"

namespace zorvik::cli {

// SGR colour codes of the output.
inline constexpr int kRed = 31;
inline constexpr int kGreen = 32;
inline constexpr int kYellow = 33;
inline constexpr int kBlue = 34;
inline constexpr int kWhite = 37;
inline constexpr int kGrey = 90;

// When `enabled`, `value` between the start sequence of SGR `code`
// ("\x1b[<code>m") and the reset sequence "\x1b[0m"; otherwise `value`.
// A whole line wrapped this way, line breaks included, carries its reset
// sequence after its last line break.
std::string colorize(std::string_view value, int code, bool enabled);

// `colorize` bound to the run's colour switch: (value, code) -> text.
using ColorWrap = std::function<std::string(std::string_view value, int code)>;

// The text form of a duration: "0s"; below one second the whole count in
// ns, µs or ms with up to 0, 3 or 6 fraction digits; otherwise h, m and s
// with up to nine fraction digits of the seconds, trailing zeros dropped;
// a negative duration as its magnitude with a leading "-".
std::string DurationText(client::Duration d);

// Reads a duration as DurationText writes it and as users type it ("300ms",
// "1.5s", "1m30s", "-2s"): an optional sign, then one or more numbers with
// an optional fraction, each followed by a unit (ns, us, \u00b5s, \u03bcs, ms,
// s, m, h); a lone "0" is zero. Fraction digits below a nanosecond are
// dropped. nullopt for any other text and for more than about 292 years.
std::optional<client::Duration> ParseDuration(std::string_view text);

// `ns` nanoseconds as milliseconds with two decimals ("12.35").
std::string Milliseconds(client::Duration ns);

// Writes `text` to `out` as it is; a failure to write is ignored.
void Write(FILE* out, std::string_view text);

}  // namespace zorvik::cli
