#include "cli/check_text.h"

#include "cli/format.h"

namespace zorvik::cli {
namespace {

// "1 finding", "3 findings".
std::string Count(int n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

std::string FindingsText(const check::StepFindings& findings,
                         const ColorWrap& colorWrap) {
  std::string text;
  for (const check::Finding& f : findings.findings) {
    text += check::IsFault(f.kind) ? colorWrap("  ! " + f.text + "\n", kYellow)
                                   : colorWrap("  i " + f.text + "\n", kBlue);
  }
  return text;
}

std::string SummaryLine(const check::Totals& t) {
  std::string line = ";; Check: ";
  line += t.faults == 0
              ? "no findings"
              : Count(t.faults, "finding") + " in " + Count(t.zones, "zone");
  if (t.notes > 0) line += ", " + Count(t.notes, "note");
  return line;
}

}  // namespace zorvik::cli
