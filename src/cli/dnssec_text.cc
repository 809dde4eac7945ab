#include "cli/dnssec_text.h"

namespace zorvik::cli {
namespace {

int ColorOf(dnssec::Security security) {
  switch (security) {
    case dnssec::Security::kSecure:
      return kGreen;
    case dnssec::Security::kInsecure:
      return kYellow;
    case dnssec::Security::kBogus:
      return kRed;
    case dnssec::Security::kIndeterminate:
      break;
  }
  return kGrey;
}

std::string ReasonText(const dnssec::Reason& reason) {
  return reason.text + " (EDE " +
         std::to_string(static_cast<int>(reason.code)) + ")";
}

}  // namespace

std::string_view SecurityText(dnssec::Security security) {
  switch (security) {
    case dnssec::Security::kSecure:
      return "secure";
    case dnssec::Security::kInsecure:
      return "insecure";
    case dnssec::Security::kBogus:
      return "bogus";
    case dnssec::Security::kIndeterminate:
      break;
  }
  return "indeterminate";
}

std::string VerdictSuffix(const std::optional<dnssec::ServerVerdict>& verdict,
                          const ColorWrap& colorWrap) {
  if (!verdict) return "";
  std::string text(SecurityText(verdict->security));
  if (verdict->reason) text += ": " + ReasonText(*verdict->reason);
  return " " + colorWrap("[" + text + "]", ColorOf(verdict->security));
}

std::string LinkLine(const dnssec::StepVerdict& verdict,
                     const ColorWrap& colorWrap) {
  std::string text = "  + dnssec ";
  text += SecurityText(verdict.step.security);
  text += ": " + verdict.link;
  if (verdict.step.reason) text += ": " + ReasonText(*verdict.step.reason);
  return colorWrap(text, ColorOf(verdict.step.security)) + "\n";
}

std::string RunVerdictLine(const dnssec::RunVerdict& verdict,
                           const ColorWrap& colorWrap) {
  std::string text = ";; DNSSEC: ";
  text += SecurityText(verdict.security);
  if (verdict.security == dnssec::Security::kInsecure) {
    text += " from " + verdict.zone + " down";
  } else if (verdict.security == dnssec::Security::kBogus) {
    text += " at " + verdict.zone + ": " +
            std::to_string(verdict.bogus_servers) + " of " +
            std::to_string(verdict.servers) + " servers";
    if (verdict.reason) text += " (" + ReasonText(*verdict.reason) + ")";
  } else if (verdict.security == dnssec::Security::kIndeterminate &&
             !verdict.zone.empty()) {
    text += " at " + verdict.zone + ": its CNAME is not checked";
  }
  return colorWrap(text, ColorOf(verdict.security)) + "\n";
}

}  // namespace zorvik::cli
