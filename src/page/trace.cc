#include "page/trace.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace zorvik::page {
namespace {

using Json = nlohmann::json;

// The member `key` of `object` when it is a string, else "".
std::string Text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The member `key` of `object` when it is an integer, else `otherwise`.
int64_t Number(const Json& object, const char* key, int64_t otherwise = 0) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>()
                                                       : otherwise;
}

bool Has(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// The member `key` of `object` when it is an array, else an empty one.
const Json& List(const Json& object, const char* key) {
  static const Json kEmpty = Json::array();
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

Exchange ReadExchange(const Json& r) {
  Exchange x;
  x.server = Text(r, "server");
  x.address = Text(r, "address");
  x.size = Number(r, "size");
  x.sent_ns = Number(r, "sent_ns");
  x.rtt_ns = Number(r, "rtt_ns");
  x.lookup_ns = Number(r, "lookup_ns");
  x.source = Text(r, "source");
  x.error = Text(r, "error");
  x.status = Text(r, "status");
  x.transport = Text(r, "transport");
  x.connect_ns = Number(r, "connect_ns");
  if (const auto it = r.find("truncated"); it != r.end() && it->is_object()) {
    x.truncated = Exchange::Leg{Number(*it, "sent_ns"), Number(*it, "rtt_ns"),
                                Number(*it, "size")};
  }
  if (const auto it = r.find("dnssec"); it != r.end() && it->is_object()) {
    x.dnssec = Text(*it, "security");
    x.dnssec_reason = Text(*it, "reason");
  }
  return x;
}

std::vector<NotSent> ReadCounts(const Json& list) {
  std::vector<NotSent> counts;
  for (const Json& n : list) {
    if (n.is_object())
      counts.push_back({Number(n, "count"), Text(n, "reason")});
  }
  return counts;
}

Fanout ReadFanout(const Json& object, std::string label) {
  Fanout fanout;
  fanout.label = std::move(label);
  for (const Json& r : List(object, "responses")) {
    if (r.is_object()) fanout.exchanges.push_back(ReadExchange(r));
  }
  fanout.not_sent = ReadCounts(List(object, "not_sent"));
  return fanout;
}

std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> out;
  for (const Json& s : list) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

void ReadJudged(const Json& s, Step* step) {
  for (const Json& side : List(s, "side")) {
    if (!side.is_object()) continue;
    step->side.push_back(
        ReadFanout(side, Text(side, "qtype") + " " + Text(side, "name")));
  }
  if (const auto it = s.find("dnssec"); it != s.end() && it->is_object()) {
    step->dnssec = Text(*it, "security");
    step->dnssec_link = Text(*it, "link");
  }
  for (const Json& f : List(s, "check")) {
    if (!f.is_object()) continue;
    step->findings.push_back(
        {Text(f, "kind"), Text(f, "text"), Text(f, "severity") == "note",
         Strings(List(f, "servers")), Strings(List(f, "addresses"))});
  }
}

Step ReadStep(const Json& s) {
  Step step;
  step.number = static_cast<int>(Number(s, "step"));
  step.name = Text(s, "name");
  step.qtype = Text(s, "qtype");
  step.zone = Text(s, "zone");
  step.kind = Text(s, "kind");
  if (const auto it = s.find("header"); it != s.end() && it->is_object()) {
    step.status = Text(*it, "status");
  }
  step.asked = ReadFanout(s, "");
  const int64_t best = Number(s, "best", -1);
  if (best >= 0 &&
      static_cast<std::size_t>(best) < step.asked.exchanges.size()) {
    step.best = static_cast<std::size_t>(best);
  }
  if (Has(s, "decided_ns")) step.decided_ns = Number(s, "decided_ns");
  step.not_queried = ReadCounts(List(s, "not_queried"));
  ReadJudged(s, &step);
  return step;
}

void ReadResult(const Json& r, Trace* trace) {
  trace->cold_best_path_ns = Number(r, "cold_best_path_ns");
  if (const auto it = r.find("dnssec"); it != r.end() && it->is_object()) {
    trace->dnssec = Text(*it, "security");
    if (Has(*it, "zone")) trace->dnssec += " at " + Text(*it, "zone");
  }
  if (const auto it = r.find("check"); it != r.end() && it->is_object()) {
    trace->check = std::to_string(Number(*it, "findings")) + " findings, " +
                   std::to_string(Number(*it, "notes")) + " notes";
  }
  for (const Json& rr : List(r, "answer")) {
    if (rr.is_object()) trace->answer.push_back(Text(rr, "text"));
  }
}

// The sub-trace `id`, or null before its "lookup" line.
SubTrace* FindLookup(Trace* trace, int64_t id) {
  for (SubTrace& sub : trace->lookups) {
    if (sub.id == id) return &sub;
  }
  return nullptr;
}

// The step `number` of `sub`, made when its first line comes.
Step& LookupStep(SubTrace& sub, const Json& line) {
  const int number = static_cast<int>(Number(line, "step"));
  for (Step& step : sub.steps) {
    if (step.number == number) return step;
  }
  Step& step = sub.steps.emplace_back();
  step.number = number;
  step.zone = Text(line, "zone");
  step.name = Text(line, "name");
  step.qtype = Text(line, "qtype");
  return step;
}

// The lines of the address lookups' sub-traces.
void ApplyLookup(const std::string& type, const Json& line, Trace* trace) {
  if (type == "lookup") {
    SubTrace& sub = trace->lookups.emplace_back();
    sub.id = static_cast<int>(Number(line, "lookup"));
    sub.name = Text(line, "name");
    sub.qtype = Text(line, "qtype");
    sub.parent = static_cast<int>(Number(line, "parent"));
    sub.parent_step = static_cast<int>(Number(line, "parent_step"));
    sub.start_ns = Number(line, "start_ns");
    return;
  }
  SubTrace* sub = FindLookup(trace, Number(line, "lookup", -1));
  if (sub == nullptr) return;
  if (type == "lookup_end") {
    sub->total_ns = Number(line, "total_ns");
    sub->error = Text(line, "error");
    return;
  }
  Step& step = LookupStep(*sub, line);
  if (Has(line, "decided_ns")) step.decided_ns = Number(line, "decided_ns");
  if (type == "not_sent") {
    step.asked.not_sent.push_back(
        {Number(line, "count"), Text(line, "reason")});
    return;
  }
  const auto response = line.find("response");
  if (response == line.end() || !response->is_object()) return;
  const auto best = line.find("best");
  if (best != line.end() && best->is_boolean() && best->get<bool>()) {
    step.best = step.asked.exchanges.size();
  }
  step.asked.exchanges.push_back(ReadExchange(*response));
}

// Applies one event line to `trace`.
void Apply(const Json& line, Trace* trace) {
  const std::string type = Text(line, "type");
  if (type == "start") {
    trace->name = Text(line, "name");
    trace->qtype = Text(line, "qtype");
    trace->timeout_ns = Number(line, "timeout_ns");
  } else if (type == "step") {
    trace->steps.push_back(ReadStep(line));
  } else if (type == "delegation" && !trace->steps.empty()) {
    trace->steps.back().referral = Text(line, "zone");
  } else if (type == "cname" && !trace->steps.empty()) {
    trace->steps.back().cname =
        Text(line, "alias") + " -> " + Text(line, "target");
  } else if (type == "result") {
    ReadResult(line, trace);
  } else if (type == "error") {
    trace->error = Text(line, "error");
  } else if (type == "lookup" || type == "exchange" || type == "not_sent" ||
             type == "lookup_end") {
    ApplyLookup(type, line, trace);
  }
}

}  // namespace

Error ReadTrace(std::string_view lines, Trace* trace) {
  *trace = Trace();
  std::size_t number = 0;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view line = lines.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const Json event = Json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
      return Error("line " + std::to_string(number) + ": not a JSON object");
    }
    Apply(event, trace);
  }
  return Error();
}

}  // namespace zorvik::page
