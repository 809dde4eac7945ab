#include "cli/short_report.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "check/findings.h"
#include "cli/dnssec_text.h"
#include "dns/types.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {
namespace {

// What the step made of its best reply.
std::string Outcome(const client::Step& step) {
  if (!step.best) return "no reply";
  if (step.delegation) {
    const std::size_t n = step.delegation->servers.size();
    return "referral to " + step.delegation->zone + " (" + std::to_string(n) +
           (n == 1 ? " server)" : " servers)");
  }
  if (step.type == client::ResponseTypeCNAME) {
    return "CNAME " + step.alias + " -> " + step.target;
  }
  const dns::Message& reply = *step.Best().Msg;
  const std::size_t n = reply.answer.size();
  return "answer " + std::string(StatusText(reply)) + ", " + std::to_string(n) +
         (n == 1 ? " record" : " records");
}

// A failure's cause without the system call it came from ("connect: no
// route to host" is "no route to host"), to keep the line short.
std::string ShortCause(const Error& err) {
  const std::string cause(err.cause());
  const std::size_t colon = cause.rfind(": ");
  return colon == std::string::npos ? cause : cause.substr(colon + 2);
}

// The exchanges that failed, counted by their short cause: the most
// frequent first, then in the order met.
std::vector<std::pair<std::string, std::size_t>> FailuresByCause(
    const std::vector<client::Response>& responses) {
  std::vector<std::pair<std::string, std::size_t>> causes;
  for (const client::Response& r : responses) {
    if (!r.Err) continue;
    const std::string cause = ShortCause(r.Err);
    auto it = std::find_if(causes.begin(), causes.end(),
                           [&](const auto& c) { return c.first == cause; });
    if (it == causes.end()) {
      causes.emplace_back(cause, 1);
    } else {
      ++it->second;
    }
  }
  // The most frequent first, then in the order met: one stable pass of
  // insertion, as the list holds a few causes at most.
  for (std::size_t i = 1; i < causes.size(); ++i) {
    for (std::size_t j = i; j > 0 && causes[j].second > causes[j - 1].second;
         --j) {
      std::swap(causes[j], causes[j - 1]);
    }
  }
  return causes;
}

// "<a> answered[, <f> failed (...)][, <u> not sent]".
std::string Counts(const client::Step& step, const ColorWrap& colorWrap) {
  const std::vector<client::Response>& responses = step.responses;
  const auto causes = FailuresByCause(responses);
  std::size_t failed = 0;
  std::string detail;
  for (const auto& [cause, count] : causes) {
    failed += count;
    if (!detail.empty()) detail += ", ";
    detail += std::to_string(count) + " " + cause;
  }
  std::string text = std::to_string(responses.size() - failed) + " answered";
  if (failed > 0) {
    text +=
        ", " +
        colorWrap(std::to_string(failed) + " failed (" + detail + ")", kRed);
  }
  std::size_t unsent = 0;
  for (const client::Skipped& n : step.not_sent) unsent += n.count;
  if (unsent > 0) {
    text += ", " + colorWrap(std::to_string(unsent) + " not sent", kRed);
  }
  return text;
}

std::string BestPart(const client::Step& step) {
  if (!step.best) return "";
  const client::Response& best = step.Best();
  std::string text =
      "; best " + best.Server->Name + " " + Milliseconds(best.RTT) + "ms";
  if (AddressSource(*best.Server) == "lookup") {
    text += " + " + Milliseconds(best.Server->LookupRTT) + "ms lookup";
  }
  return text;
}

std::string SlowestPart(const client::Step& step, const ColorWrap& colorWrap) {
  const auto slowest =
      std::max_element(step.responses.begin(), step.responses.end(),
                       [](const client::Response& a,
                          const client::Response& b) { return a.RTT < b.RTT; });
  if (slowest == step.responses.end()) return "";
  std::string text = "; slowest " + slowest->Server->Name + " " +
                     Milliseconds(slowest->RTT) + "ms";
  if (slowest->Err) text += ": " + colorWrap(ShortCause(slowest->Err), kRed);
  return text;
}

std::string JudgedPart(const StepVerdicts& verdicts,
                       const ColorWrap& colorWrap) {
  std::string text;
  if (verdicts.dnssec) {
    const dnssec::Security security = verdicts.dnssec->step.security;
    const std::string state = "dnssec " + std::string(SecurityText(security));
    text +=
        "; " +
        (security == dnssec::Security::kBogus ? colorWrap(state, kRed) : state);
  }
  if (verdicts.check) {
    const int faults = check::CountFaults(*verdicts.check);
    const auto notes =
        static_cast<int>(verdicts.check->findings.size()) - faults;
    std::string findings = faults == 0   ? "no findings"
                           : faults == 1 ? "1 finding"
                                         : std::to_string(faults) + " findings";
    if (notes > 0) {
      findings +=
          ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
    }
    text += "; " + (faults > 0 ? colorWrap(findings, kYellow) : findings);
  }
  return text;
}

}  // namespace

std::string ShortStepLine(const client::Step& step, const ColorWrap& colorWrap,
                          const StepVerdicts& verdicts) {
  return std::to_string(step.number) + " " + step.zone + " " + Outcome(step) +
         ": " + Counts(step, colorWrap) + BestPart(step) +
         SlowestPart(step, colorWrap) + JudgedPart(verdicts, colorWrap) + "\n";
}

std::string ShortLookupLines(const client::Step& step,
                             const std::vector<SubTracePath>& subs) {
  std::string lines;
  std::vector<const client::Server*> seen;
  for (const client::Response& r : step.responses) {
    const client::Server* server = r.Server.get();
    if (AddressSource(*server) != "lookup" ||
        std::find(seen.begin(), seen.end(), server) != seen.end()) {
      continue;
    }
    seen.push_back(server);
    const std::size_t n = server->Addrs.size();
    lines += "    lookup " + server->Name + " " +
             Milliseconds(server->LookupRTT) + "ms: " + std::to_string(n) +
             (n == 1 ? " address" : " addresses");
    for (const SubTracePath& sub : subs) {
      if (sub.parent != 0 || sub.parent_step != step.number ||
          !client::domainEqual(sub.host, server->Name)) {
        continue;
      }
      lines += "; " + std::string(dns::TypeMnemonic(sub.qtype)) + " " +
               (sub.total ? Milliseconds(*sub.total) + "ms" : "unfinished") +
               " via ";
      const char* separator = "";
      for (const auto& [number, zone] : sub.zones) {
        lines += separator + zone;
        separator = " > ";
      }
    }
    lines += "\n";
  }
  return lines;
}

ShortReport::ShortReport(FILE* out, ColorWrap colorWrap)
    : TextReport(out, colorWrap), out_(out), colorWrap_(std::move(colorWrap)) {}

void ShortReport::Step(const JudgedStep& judged) {
  std::vector<SubTracePath> subs;
  for (const auto& [id, sub] : subs_) subs.push_back(sub);
  Write(out_, ShortStepLine(judged.step, colorWrap_, judged.verdicts) +
                  ShortLookupLines(judged.step, subs));
  std::fflush(out_);
}

void ShortReport::SubTraceStarted(const client::SubTraceStart& start) {
  subs_[start.id] =
      SubTracePath{start.parent, start.parent_step, start.host, start.qtype,
                   {},           std::nullopt};
}

void ShortReport::SubTraceStep(int id, const client::Step& step) {
  // Steps may be told after the sub-trace's end.
  if (auto it = subs_.find(id); it != subs_.end()) {
    it->second.zones[step.number] = step.zone;
  }
}

void ShortReport::SubTraceEnded(int id, const client::TraceResult& result) {
  if (auto it = subs_.find(id); it != subs_.end())
    it->second.total = result.total;
}

}  // namespace zorvik::cli
