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

namespace {

// "bogus at <zone>", "insecure from <zone> down", "indeterminate at
// <zone>" or the state alone: the verdict of the best replies.
std::string FastestText(dnssec::Security security, const std::string& zone) {
  std::string text(SecurityText(security));
  if (security == dnssec::Security::kInsecure)
    return text + " from " + zone + " down";
  if (zone.empty() || security == dnssec::Security::kSecure) return text;
  return text + " at " + zone;
}

std::string BogusText(const dnssec::BogusZone& zone) {
  std::string text = " at " + zone.zone + ": " +
                     std::to_string(zone.bogus_servers) + " of " +
                     std::to_string(zone.servers) + " servers";
  if (zone.reason) text += " (" + ReasonText(*zone.reason) + ")";
  return text;
}

}  // namespace

std::string RunVerdictLine(const dnssec::RunVerdict& verdict,
                           const ColorWrap& colorWrap) {
  std::string text = ";; DNSSEC: ";
  text += SecurityText(verdict.security);
  if (verdict.security == dnssec::Security::kInsecure &&
      !verdict.proof.empty()) {
    text += " at " + verdict.zone + ": " + verdict.proof;
  } else if (verdict.security == dnssec::Security::kInsecure) {
    text += " from " + verdict.zone + " down";
  } else if (verdict.security == dnssec::Security::kBogus &&
             verdict.bogus.empty()) {
    text += BogusText(dnssec::BogusZone{verdict.zone, verdict.bogus_servers,
                                        verdict.servers, verdict.reason});
  } else if (verdict.security == dnssec::Security::kBogus) {
    for (std::size_t i = 0; i < verdict.bogus.size(); ++i) {
      if (i > 0) text += ",";
      text += BogusText(verdict.bogus[i]);
    }
    text += "; fastest: " + FastestText(verdict.fastest, verdict.fastest_zone);
  } else if (verdict.security == dnssec::Security::kIndeterminate &&
             !verdict.zone.empty()) {
    text += " at " + verdict.zone + ": its CNAME is not checked";
  }
  return colorWrap(text, ColorOf(verdict.security)) + "\n";
}

}  // namespace zorvik::cli
