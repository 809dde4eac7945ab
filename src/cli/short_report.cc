#include "cli/short_report.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "check/findings.h"
#include "cli/dnssec_text.h"
#include "cli/line_fit.h"
#include "dns/name.h"
#include "dns/types.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {
namespace {

// The cuts of a step line, in the order the width rule makes them; each
// one keeps those before it.
enum StepCut {
  kLookupTime = 1,  // the best cost without its lookup time
  kRecordCount,     // the answer's status without its record count
  kNotes,           // the findings without their notes
  kCauses,          // the counts as "<a>/<n> ok"
  kSlowestCause,    // the slowest exchange without its error's cause
  kSlowestTime,     // the slowest server without its time
  kSlowest,         // no slowest server
  kChild,  // the referral's zone or CNAME target relative to the zone asked
  kChildLabel,  // that name cut to its first label (the answer names it whole)
  kStepCuts = kChildLabel,
};

// The cut of a lookup line: its sub-traces without their paths.
constexpr int kLookupCuts = 1;

// `d` rounded half up: in whole microseconds under a millisecond ("41µs"),
// in milliseconds with one decimal from there ("6.6ms").
std::string ShortDuration(client::Duration d) {
  if (d.count() < 0) return "-" + ShortDuration(-d);
  const auto micros = (d.count() + 500) / 1'000;
  if (micros < 1'000) return std::to_string(micros) + "µs";
  const auto tenths = (d.count() + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "ms";
}

// The words of the short view for the causes met most often.
constexpr std::pair<std::string_view, std::string_view> kShortCauses[] = {
    {"i/o timeout", "timeout"},
    {"no route to host", "no route"},
    {"network is unreachable", "unreachable"},
    {"connection refused", "refused"},
    {"connection reset by peer", "reset"},
    {"address family not supported by protocol", "unsupported"},
};

// A failure's cause as the short view words it: without the system call it
// came from ("connect: no route to host" is "no route to host"), then in
// the words of kShortCauses ("no route").
std::string ShortCause(const Error& err) {
  std::string_view cause = err.cause();
  if (const std::size_t colon = cause.rfind(": ");
      colon != std::string_view::npos) {
    cause.remove_prefix(colon + 2);
  }
  for (const auto& [full, word] : kShortCauses) {
    if (cause == full) return std::string(word);
  }
  return std::string(cause);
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
  std::stable_sort(
      causes.begin(), causes.end(),
      [](const auto& a, const auto& b) { return a.second > b.second; });
  return causes;
}

// A part of a line: its full form, the form it takes once the width rule
// has made cut `at`, and when `further_at` is set, the shorter one it takes
// from that cut on.
struct Part {
  std::string full;
  std::string cut;
  int at = 0;
  std::string further{};
  int further_at = 0;
  const std::string& At(int cuts) const {
    if (further_at > 0 && cuts >= further_at) return further;
    return cuts >= at ? cut : full;
  }
};

// An outcome that names `name`: "<before><name><after>", cut to the name
// relative to the zone asked, then to its first label.
Part NamingOutcome(const std::string& before, const std::string& name,
                   const std::string& after, const std::string& zone) {
  const std::string relative = RelativeName(name, zone);
  return {before + name + after, before + relative + after, kChild,
          before + CutName(relative, 1) + after, kChildLabel};
}

// What the step made of its best reply: "> <zone> <k> NS" or "CNAME
// <target>" (the name cut relative to the zone asked, then to one label),
// "<STATUS> <k> RR" (the count cut), or "no reply".
Part Outcome(const client::Step& step) {
  if (!step.best) return {"no reply", "no reply"};
  if (step.delegation) {
    const std::string servers =
        " " + std::to_string(step.delegation->servers.size()) + " NS";
    return NamingOutcome("> ", step.delegation->zone, servers, step.zone);
  }
  if (step.type == client::ResponseTypeCNAME) {
    return NamingOutcome("CNAME ", step.target, "", step.zone);
  }
  const dns::Message& reply = *step.Best().Msg;
  const std::string status(StatusText(reply));
  if (reply.answer.empty() && status != "NOERROR") return {status, status};
  return {status + " " + std::to_string(reply.answer.size()) + " RR", status,
          kRecordCount};
}

// "<a> ok[, <k> <cause>]...[, <u> not sent]", failures red; cut, "<a>/<n>
// ok" (red when some failed) for <a> of the <n> exchanges sent.
Part Counts(const client::Step& step, const ColorWrap& colorWrap) {
  const std::vector<client::Response>& responses = step.responses;
  std::size_t failed = 0;
  std::string causes;
  for (const auto& [cause, count] : FailuresByCause(responses)) {
    failed += count;
    if (!causes.empty()) causes += ", ";
    causes += std::to_string(count) + " " + cause;
  }
  const std::size_t ok = responses.size() - failed;
  Part counts{std::to_string(ok) + " ok", std::to_string(ok) + " ok", kCauses};
  if (failed > 0) {
    counts.full += ", " + colorWrap(causes, kRed);
    counts.cut = colorWrap(
        std::to_string(ok) + "/" + std::to_string(responses.size()) + " ok",
        kRed);
  }
  std::size_t unsent = 0;
  for (const client::Skipped& n : step.not_sent) unsent += n.count;
  if (unsent > 0) {
    const std::string text =
        ", " + colorWrap(std::to_string(unsent) + " not sent", kRed);
    counts.full += text;
    counts.cut += text;
  }
  return counts;
}

// The best reply's cost, "<cost>[ (<lookup> lookup)]", the lookup cut.
Part BestCost(const client::Response& best) {
  const std::string cost = ShortDuration(best.Cost());
  if (AddressSource(*best.Server) != "lookup") return {cost, cost};
  return {cost + " (" + ShortDuration(best.Server->LookupRTT) + " lookup)",
          cost, kLookupTime};
}

// The exchange with the longest round-trip time, unless it is the best one.
const client::Response* Slowest(const client::Step& step) {
  const auto slowest =
      std::max_element(step.responses.begin(), step.responses.end(),
                       [](const client::Response& a,
                          const client::Response& b) { return a.RTT < b.RTT; });
  if (slowest == step.responses.end()) return nullptr;
  if (step.best && &*slowest == &step.Best()) return nullptr;
  return &*slowest;
}

// "; <state>" of the DNSSEC verdict (bogus red) and "; <findings>" of the
// check (yellow with faults), as the check summary counts them; the notes
// cut.
Part Judged(const StepVerdicts& verdicts, const ColorWrap& colorWrap) {
  std::string state;
  if (verdicts.dnssec) {
    const dnssec::Security security = verdicts.dnssec->step.security;
    const std::string text(SecurityText(security));
    state = "; " + (security == dnssec::Security::kBogus ? colorWrap(text, kRed)
                                                         : text);
  }
  if (!verdicts.check) return {state, state};
  const int faults = check::CountFaults(*verdicts.check);
  const auto notes = static_cast<int>(verdicts.check->findings.size()) - faults;
  const std::string findings = faults == 0 ? "no findings"
                               : faults == 1
                                   ? "1 finding"
                                   : std::to_string(faults) + " findings";
  const std::string noted = notes == 0
                                ? findings
                                : findings + ", " + std::to_string(notes) +
                                      (notes == 1 ? " note" : " notes");
  const auto paint = [&](const std::string& text) {
    return "; " + (faults > 0 ? colorWrap(text, kYellow) : text);
  };
  return {state + paint(noted), state + paint(findings), kNotes};
}

// The parts of a step line, drawn with its server names in a form of the
// width rule and some of its cuts made.
class StepLine {
 public:
  StepLine(const client::Step& step, const ColorWrap& colorWrap,
           const StepVerdicts& verdicts)
      : head_(std::to_string(step.number) + " " + step.zone + " "),
        outcome_(Outcome(step)),
        counts_(Counts(step, colorWrap)),
        judged_(Judged(verdicts, colorWrap)) {
    if (step.best) {
      best_ = step.Best().Server->Name;
      best_cost_ = BestCost(step.Best());
    }
    if (const client::Response* slowest = Slowest(step)) {
      slowest_ = slowest->Server->Name;
      slowest_time_ = " " + ShortDuration(slowest->RTT);
      if (slowest->Err) {
        slowest_cause_ = " (" + colorWrap(ShortCause(slowest->Err), kRed) + ")";
      }
    }
  }

  // The server names the line shows: the best's, then the slowest's.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (!best_.empty()) names.push_back(best_);
    if (!slowest_.empty()) names.push_back(slowest_);
    return names;
  }

  std::string Draw(const std::vector<std::string>& names, int cuts) const {
    std::string line = head_ + outcome_.At(cuts) + ": " + counts_.At(cuts);
    std::size_t name = 0;
    if (!best_.empty()) {
      line += "; best " + names[name++] + " " + best_cost_.At(cuts);
    }
    if (!slowest_.empty() && cuts < kSlowest) {
      line += (best_.empty() ? "; slowest " : ", slowest ") + names[name];
      if (cuts < kSlowestTime) line += slowest_time_;
      if (cuts < kSlowestCause) line += slowest_cause_;
    }
    return line + judged_.At(cuts);
  }

 private:
  std::string head_;
  Part outcome_;
  Part counts_;
  Part judged_;
  std::string best_;  // empty without a best reply
  Part best_cost_;
  std::string slowest_;  // empty when the best is the slowest
  std::string slowest_time_;
  std::string slowest_cause_;  // empty without an error
};

// The sub-traces of `subs` that step `step` started for `server`.
std::vector<const SubTracePath*> SubsOf(const std::vector<SubTracePath>& subs,
                                        int step,
                                        const client::Server& server) {
  std::vector<const SubTracePath*> mine;
  for (const SubTracePath& sub : subs) {
    if (sub.parent == 0 && sub.parent_step == step &&
        client::domainEqual(sub.host, server.Name)) {
      mine.push_back(&sub);
    }
  }
  return mine;
}

// The zones a sub-trace's steps asked, in order: "<zone> > <zone> ...".
std::string PathText(const SubTracePath& sub) {
  std::string path;
  for (const auto& [number, zone] : sub.zones) {
    if (!path.empty()) path += " > ";
    path += zone;
  }
  return path;
}

// ": <TYPE> <time>[ via <path>], ..." of a server's sub-traces, the path
// written once for a run of sub-traces that took the same one; without the
// paths when `paths` is false.
std::string SubTraceTexts(const std::vector<const SubTracePath*>& subs,
                          bool paths) {
  std::string text;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    text += (i == 0 ? ": " : ", ") +
            std::string(dns::TypeMnemonic(subs[i]->qtype)) + " " +
            (subs[i]->total ? ShortDuration(*subs[i]->total) : "unfinished");
    const std::string path = PathText(*subs[i]);
    const bool shared = i + 1 < subs.size() && PathText(*subs[i + 1]) == path;
    if (paths && !shared && !path.empty()) text += " via " + path;
  }
  return text;
}

}  // namespace

std::string ShortStepLine(const client::Step& step, const ColorWrap& colorWrap,
                          const StepVerdicts& verdicts) {
  const StepLine line(step, colorWrap, verdicts);
  return FitLine(line.Names(), step.zone, kStepCuts,
                 [&](const std::vector<std::string>& names, int cuts) {
                   return line.Draw(names, cuts);
                 }) +
         "\n";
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
    const std::vector<const SubTracePath*> mine =
        SubsOf(subs, step.number, *server);
    const std::string time = " " + ShortDuration(server->LookupRTT);
    lines += FitLine({server->Name}, step.zone, kLookupCuts,
                     [&](const std::vector<std::string>& names, int cuts) {
                       return "  lookup " + names[0] + time +
                              SubTraceTexts(mine, cuts < kLookupCuts);
                     }) +
             "\n";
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
