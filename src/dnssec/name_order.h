// Names as DNSSEC orders and relates them: the canonical order of RFC 4034
// section 6.1, label counts, ancestors and wildcards. Names are given in
// presentation form; escapes (\. and \DDD) stand for the octets they encode.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::dnssec {

// The labels of a name, leftmost first, as dns::CanonicalName writes them
// (escapes decoded, A-Z lower-cased: RFC 4034 section 6.2); the root has
// none.
using Labels = std::vector<std::string>;

// The labels of presentation name `name` ("" and "." are the root); nullopt
// when the name does not parse (a label over 63 octets, an empty label, a
// bad escape, over 255 wire octets).
std::optional<Labels> CanonicalLabels(std::string_view name);

// Compares labels right to left, each as an unsigned octet string, a
// shorter label or name first when it is a prefix of the other: negative
// when `a` sorts before `b`, 0 when equal, positive after.
int CompareLabels(std::span<const std::string> a,
                  std::span<const std::string> b);

// True when the last labels of `name` are `suffix`: `name` is at or below
// the name whose labels `suffix` holds.
bool HasSuffix(std::span<const std::string> name,
               std::span<const std::string> suffix);

// The canonical order of RFC 4034 section 6.1 over presentation names, by
// CompareLabels. A name that does not parse sorts before every name that
// does; two such names compare by their text.
int CanonicalCompare(std::string_view a, std::string_view b);

// The presentation form of `labels`, fully qualified; "." for none.
std::string LabelsText(std::span<const std::string> labels);

// The number of labels of `name`, the root not counted: 0 for the root and
// for a name that does not parse. A leading "*" counts as a label here,
// unlike the labels field of an RRSIG (RFC 4034 section 3.1.3).
int LabelCount(std::string_view name);

// `name` and its ancestors down to `zone`, longest first, lower-cased and
// fully qualified: for "a.b.example." in "example." the names
// "a.b.example.", "b.example.", "example.". Empty unless `name` is at or
// below `zone`. These are the candidates for the closest encloser.
std::vector<std::string> Ancestors(std::string_view name,
                                   std::string_view zone);

// The wildcard directly below `name`: "*." followed by its canonical text
// ("*." for the root).
std::string WildcardOf(std::string_view name);

// The labels of the wildcard directly below the name of `labels`.
Labels WildcardLabels(std::span<const std::string> labels);

}  // namespace zorvik::dnssec
