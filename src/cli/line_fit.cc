/*
 * Shortens the server names of a report line until it fits. FitLine gets the candidate spellings
 * from NameForms, which builds them with RelativeName and CutName, then has the caller's draw
 * function render them in turn and measures the results with Columns. Once the names are at their
 * shortest, it asks draw for more and more cuts.
 */
#include "cli/line_fit.h"

#include <algorithm>

#include "cli/utf8.h"
#include "dns/name.h"

namespace zorvik::cli {
namespace {

// The position of the `k`th dot of `name` that separates labels (k from
// 1), or the size of `name` when it has fewer.
std::size_t SeparatingDot(std::string_view name, std::size_t k) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    // k is counted down at separating dots alone, as && skips the decrement elsewhere. It must
    // start at 1 or more.
    if (dns::IsSeparatingDot(name, i) && --k == 0) return i;
  }
  return name.size();
}

// The labels of presentation name `name`, relative or fully qualified; the
// root has none.
std::size_t Labels(std::string_view name) {
  if (name.empty() || name == ".") return 0;
  std::size_t n = 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (dns::IsSeparatingDot(name, i)) ++n;
  }
  return n;
}

bool IsRoot(std::string_view zone) { return dns::CanonicalName(zone) == "."; }

// `form` applied to each of `names`.
template <typename Form>
std::vector<std::string> EachName(const std::vector<std::string>& names,
                                  const Form& form) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(form(name));
  return out;
}

}  // namespace

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find('m', i + 2);
      // A sequence without its closing 'm' swallows the rest of the text.
      i = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    i += DecodeUtf8(text.substr(i)).length;
    ++columns;
  }
  return columns;
}

std::string RelativeName(std::string_view name, std::string_view zone) {
  if (IsRoot(zone) || !dns::IsAtOrBelow(name, zone)) return std::string(name);
  if (dns::NameEqual(name, zone)) return "@";
  // At least 1, since the zone itself was handled above. "ns2.example.net." in "example.net."
  // gives 3 - 2 = 1, so the name ends at its first dot: "ns2".
  const std::size_t keep = Labels(name) - Labels(zone);
  return std::string(name.substr(0, SeparatingDot(name, keep)));
}

std::string CutName(std::string_view name, std::size_t labels) {
  if (Labels(name) <= labels) return std::string(name);
  return std::string(name.substr(0, SeparatingDot(name, labels))) + "…";
}

std::vector<std::vector<std::string>> NameForms(
    const std::vector<std::string>& names, std::string_view zone) {
  std::vector<std::vector<std::string>> forms = {names};
  if (!IsRoot(zone)) {
    std::vector<std::string> relative = EachName(
        names,
        [&](const std::string& name) { return RelativeName(name, zone); });
    if (relative != names) forms.push_back(std::move(relative));
  }
  // A copy, because the push_back calls below may move the elements of `forms`.
  const std::vector<std::string> base = forms.back();
  std::size_t most = 0;
  for (const std::string& name : base) most = std::max(most, Labels(name));
  // The test comes before the decrement: with most = 3 the body sees k = 2, then 1, and with 0 or
  // 1 it does not run.
  for (std::size_t k = most; k-- > 1;) {
    forms.push_back(EachName(
        base, [&](const std::string& name) { return CutName(name, k); }));
  }
  return forms;
}

std::string FitLine(const std::vector<std::string>& names,
                    std::string_view zone, int cuts, const DrawLine& draw) {
  const std::vector<std::vector<std::string>> forms = NameForms(names, zone);
  for (const std::vector<std::string>& form : forms) {
    std::string line = draw(form, 0);
    if (Columns(line) <= kLineColumns) return line;
  }
  std::string line;
  for (int cut = 1; cut <= cuts; ++cut) {
    line = draw(forms.back(), cut);
    if (Columns(line) <= kLineColumns) return line;
  }
  // Without cuts the loop above drew nothing and `line` is empty, so the shortest form is drawn
  // again.
  return cuts > 0 ? line : draw(forms.back(), 0);
}

}  // namespace zorvik::cli
