// The width rule of the short report: a line of at most 80 columns, reached
// by shortening its server names step by step, then by cutting the line's
// other parts in an order of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::cli {

// The columns a short line may take, whatever the terminal.
inline constexpr std::size_t kLineColumns = 80;

// The columns `text` takes: one per code point (an invalid byte counts as
// one), SGR sequences ("\x1b[" ... "m") none.
std::size_t Columns(std::string_view text);

// Presentation name `name` as a zone file with origin `zone` writes it: "@"
// for the zone itself, the labels above the zone without a final dot for a
// name below it ("ns2" for "ns2.example.net." in "example.net."), `name`
// itself otherwise and whenever `zone` is the root.
std::string RelativeName(std::string_view name, std::string_view zone);

// Presentation name `name` cut to its first `labels` labels followed by
// "…" ("L.root-servers…" for "L.root-servers.net." and 2), or `name` itself
// when it has no more labels than that. The cut falls on a dot that
// separates labels, so an escape (\. or \DDD) or a UTF-8 sequence is never
// split.
std::string CutName(std::string_view name, std::size_t labels);

// The forms a line's server names take as it is shortened, the fullest
// first, each shorter than the one before: `names` as they are; then, unless
// `zone` is the root, those at or below `zone` written relative to it; then
// every name of more than k labels cut to k, for k from one less than the
// most labels down to 1, alike for all names.
std::vector<std::vector<std::string>> NameForms(
    const std::vector<std::string>& names, std::string_view zone);

// A line, without its line break, drawn with its server names in a given
// form (the order of `names` of FitLine) and with its first `cuts` cuts made.
using DrawLine =
    std::function<std::string(const std::vector<std::string>& names, int cuts)>;

// The first line that fits kLineColumns of: `draw` with each form of
// NameForms(names, zone) and no cut, then with the shortest form and 1, 2,
// ... `cuts` cuts. When none fits, the last: what `draw` never shortens
// (the zone asked) may leave a line wider.
std::string FitLine(const std::vector<std::string>& names,
                    std::string_view zone, int cuts, const DrawLine& draw);

}  // namespace zorvik::cli
