/*
 * Turns a Trace into one self-contained HTML page and returns it as a string. RenderPage first
 * derives a Scale from the times in the trace, because bars, ticks and marks are placed as
 * percentages of that span. It then fills the set of lit sub-traces, which StepGroup reads to tell
 * the best path from the rest, and appends one group per step. StepGroup and LookupGroup call each
 * other, so a step contains the lookups it started, whose sub-traces contain steps again. The
 * helpers keep no state and return markup fragments, and text taken from the trace goes through
 * Escape where it enters the markup.
 */
#include "page/page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::page {
namespace {

// Groups with more rows than this start collapsed to their summary row.
constexpr std::size_t kOpenRows = 12;

// The style of the page; the Content-Security-Policy allows this one inline
// style element and nothing else.
constexpr char kStyle[] = R"css(
body{font:13px/1.35 system-ui,sans-serif;margin:1em;color:#222;background:#fff}
h1{font-size:16px;margin:0 0 .3em}
p.sum{margin:.2em 0}
.row{display:grid;grid-template-columns:34em 1fr;align-items:center;min-height:15px}
.label{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;font-family:ui-monospace,monospace;font-size:12px}
svg.lane{width:100%;height:14px;display:block}
svg.axis{width:100%;height:18px;display:block}
details{margin:0}
summary{cursor:pointer;list-style-position:inside}
summary.row{display:grid}
details.step{border-top:1px solid #ddd;padding:2px 0}
.d1 .label,.d1>.label{padding-left:1.5em}
.d2 .label,.d2>.label{padding-left:3em}
.d3 .label,.d3>.label{padding-left:4.5em}
.d4 .label,.d4>.label{padding-left:6em}
.d5 .label,.d5>.label{padding-left:7.5em}
:is(rect.bar,rect.key){fill:#2a7ab0;stroke:none}
.v6 :is(rect.bar,rect.key){fill:#8a4fbf}
.timeout :is(rect.bar,rect.key){fill:none;stroke:#c0392b;stroke-dasharray:4 3}
.icmp :is(rect.bar,rect.key),.error :is(rect.bar,rect.key){fill:#c0392b}
.malformed :is(rect.bar,rect.key){fill:#e67e22}
line.cap{stroke:#c0392b;stroke-width:2}
.reply line.cap{stroke:#2a7ab0}
rect.lk{fill:#999}
rect.udp{fill:#f5cba7;stroke:#e67e22;stroke-width:1}
rect.conn{fill:#fff;opacity:.55}
.dim{opacity:.35}
.lit :is(rect.bar,rect.key){stroke:#111;stroke-width:1}
.lit .label{font-weight:bold}
rect.env{fill:#ccc}
rect.best{fill:#111}
line.decided{stroke:#111;stroke-width:2}
line.unsent{stroke:#c0392b;stroke-width:2;stroke-dasharray:2 2}
circle.secure{fill:#27ae60}
circle.insecure{fill:#f1c40f}
circle.bogus{fill:#c0392b}
circle.indeterminate{fill:#999}
text.flag{fill:#d35400;font-weight:bold;font-size:12px}
text.tick{font-size:10px;fill:#555}
line.tick{stroke:#ccc}
.finding .label{color:#d35400}
text.note{fill:#2471a3;font-weight:bold;font-size:12px}
.note .label{color:#2471a3}
.legend span{margin-right:1.2em;white-space:nowrap}
.legend svg{width:2.2em;height:10px;vertical-align:middle}
)css";

// Where times fall on the page: percentages of the run's span.
class Scale {
 public:
  // The span is at least 1 ns, so Percent never divides by zero, even for a trace with no exchange
  // at all, where start and end are both 0.
  Scale(int64_t start, int64_t end)
      : start_(start), span_(std::max<int64_t>(end - start, 1)) {}
  // The position of moment `t` (ns since the start of the run).
  std::string At(int64_t t) const { return Percent(t - start_); }
  // The width of a duration.
  std::string Width(int64_t d) const {
    // A negative duration becomes width 0, since SVG does not accept negative widths. At() has no
    // such clamp: a moment before the start yields a negative percentage and lies left of the
    // lane.
    return Percent(std::max<int64_t>(d, 0));
  }
  int64_t start() const { return start_; }
  int64_t span() const { return span_; }

 private:
  // With a span of 200,000,000 ns, d = 50,000,000 gives "25.0000%". Four decimals resolve a
  // millionth of the span, so short bars in a long run keep distinct positions.
  std::string Percent(int64_t d) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%",
                  100.0 * static_cast<double>(d) / static_cast<double>(span_));
    return text;
  }
  int64_t start_;
  int64_t span_;
};

// Nanoseconds as milliseconds with two decimals: 1,234,567 becomes "1.23ms", and anything below
// 5,000 ns reads "0.00ms". The exact figures are kept in the data-*-ns attributes where a row has
// them.
std::string Ms(int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fms", static_cast<double>(ns) / 1e6);
  return text;
}

// Expects a bare address. A colon appears in every IPv6 text form and in no dotted IPv4 one, but
// an IPv4 address with a port appended would be taken for IPv6.
bool IsV6(const std::string& address) {
  return address.find(':') != std::string::npos;
}

// Calls `f` for every exchange of a step, its side queries included.
template <typename F>
void ForEachExchange(const Step& step, F&& f) {
  // Visits the step's own fan-out before the side queries. Entries in not_sent are not visited, as
  // they have no times.
  for (const Exchange& x : step.asked.exchanges) f(x);
  for (const Fanout& side : step.side) {
    for (const Exchange& x : side.exchanges) f(x);
  }
}

template <typename F>
void ForEachExchange(const Trace& trace, F&& f) {
  // The lookups are one flat list in which nested sub-traces name their parent by id, so two loops
  // reach all depths without recursion.
  for (const Step& step : trace.steps) ForEachExchange(step, f);
  for (const SubTrace& sub : trace.lookups) {
    for (const Step& step : sub.steps) ForEachExchange(step, f);
  }
}

// The run's span: from the first send to the last end, deadline or
// decision.
Scale ScaleOf(const Trace& trace) {
  // INT64_MAX stands for "no exchange seen" until the first one lowers it.
  int64_t first = INT64_MAX;
  int64_t last = 0;
  ForEachExchange(trace, [&](const Exchange& x) {
    // The address lookup comes before the send and has its own bar, so the exchange begins at
    // sent_ns - lookup_ns: sent at 30 ms after a 20 ms lookup, it begins at 10 ms.
    first = std::min(first, x.sent_ns - x.lookup_ns);
    last = std::max(last, x.End());
  });
  // A decision can fall after the last exchange has ended. Counting it here keeps the "decided"
  // line within the lane.
  const auto decided = [&](const Step& step) {
    if (step.decided_ns) last = std::max(last, *step.decided_ns);
  };
  for (const Step& step : trace.steps) decided(step);
  for (const SubTrace& sub : trace.lookups) {
    for (const Step& step : sub.steps) decided(step);
  }
  // With no exchange the span starts at 0 and reaches to the latest decision, if there is one.
  if (first == INT64_MAX) first = 0;
  // A lookup longer than the time before its send would start the page before the run: sent at 5
  // ms with an 8 ms lookup gives -3 ms. The start is held at 0, and that lookup's bar then begins
  // left of the lane.
  return Scale(std::max<int64_t>(first, 0), last);
}

// The lines of an exchange's hover text.
std::string Details(const Exchange& x, const std::string& label) {
  // The result is plain text with line breaks, not markup, so the caller has to pass it through
  // Escape, as ExchangeRow does.
  std::string text = (label.empty() ? "" : label + ": ") + x.server + "(" +
                     x.address + ")" +
                     (x.transport.empty() ? "" : " " + x.transport);
  text += "\nsent " + Ms(x.sent_ns) + " into the run, RTT " + Ms(x.rtt_ns) +
          ", " + std::to_string(x.size) + " bytes";
  text += "\nlookup " + Ms(x.lookup_ns) +
          (x.source.empty() ? "" : " (" + x.source + ")");
  if (x.transport == "tcp") {
    text += "\nover TCP, connect " + Ms(x.connect_ns);
    if (x.truncated) {
      text += ", after a truncated UDP reply of " +
              std::to_string(x.truncated->size) + " bytes in " +
              Ms(x.truncated->rtt_ns);
    }
  }
  if (!x.status.empty()) text += "\nstatus " + x.status;
  if (!x.error.empty()) text += "\nerror: " + x.error;
  if (!x.dnssec.empty()) {
    text += "\ndnssec " + x.dnssec +
            (x.dnssec_reason.empty() ? "" : ": " + x.dnssec_reason);
  }
  return text;
}

// The findings of `step` about exchange `x`.
std::vector<const Finding*> FindingsOf(const Step& step, const Exchange& x) {
  // The pointers refer to elements of step.findings and hold only while that vector is unchanged.
  std::vector<const Finding*> found;
  for (const Finding& f : step.findings) {
    // servers and addresses are parallel lists: entry i of both names one exchange. The shorter
    // list bounds the scan, so lists of unequal length are not read past their end.
    for (std::size_t i = 0; i < f.servers.size() && i < f.addresses.size();
         ++i) {
      if (f.servers[i] == x.server && f.addresses[i] == x.address) {
        found.push_back(&f);
        // One match is enough; without the break, a finding that lists the same pair twice would
        // be marked twice.
        break;
      }
    }
  }
  return found;
}

// Returns the class with a leading space, ready to append to a class list, and nothing for depth
// 0. The style sheet defines d1 to d5, so deeper levels share the last indent: depth 7 gives "
// d5".
std::string Depth(int depth) {
  return depth > 0 ? " d" + std::to_string(std::min(depth, 5)) : "";
}

// The marks at the end of an exchange's bar: its DNSSEC verdict and the
// findings about it.
std::string Marks(const Exchange& x, const Step& step, const Scale& scale) {
  std::string marks;
  // The marks share the x of the bar's end. The dot is centred there with radius 3.5 and the
  // letter is shifted by dx=5, so the two stay apart.
  const std::string end = scale.At(x.End());
  if (!x.dnssec.empty()) {
    // The verdict doubles as the class that picks the dot's colour from kStyle; a verdict without
    // a rule there gets SVG's default black fill.
    marks += "<circle class=\"" + Escape(x.dnssec) + "\" cx=\"" + end +
             "\" cy=\"7\" r=\"3.5\"><title>dnssec " + Escape(x.dnssec) +
             (x.dnssec_reason.empty() ? "" : ": " + Escape(x.dnssec_reason)) +
             "</title></circle>";
  }
  for (const Finding* f : FindingsOf(step, x)) {
    marks += std::string("<text class=\"") + (f->note ? "note" : "flag") +
             "\" x=\"" + end + "\" dx=\"5\" y=\"11\">" + (f->note ? "i" : "!") +
             "<title>" + Escape(f->text) + "</title></text>";
  }
  return marks;
}

// One exchange's row.
std::string ExchangeRow(const Exchange& x, const Step& step,
                        const std::string& label, bool lit, int depth,
                        const Scale& scale, int owner = 0) {
  // The ending's name becomes a class of the row, and kStyle colours the bar by it. "connect" has
  // no bar rule of its own, so such a bar keeps the address family's colour and is told apart by
  // its red cap.
  const Ending ending = EndingOf(x.error);
  std::string row =
      "<div class=\"row x " + std::string(EndingName(ending)) +
      (IsV6(x.address) ? " v6" : " v4") + (lit ? " lit" : " dim") +
      (x.transport == "tcp" ? " tcp" : "") + Depth(depth) + "\" data-step=\"" +
      std::to_string(step.number) + "\" data-server=\"" + Escape(x.server) +
      "\" data-address=\"" + Escape(x.address) + "\"" +
      (label.empty() ? "" : " data-side=\"" + Escape(label) + "\"") +
      (owner > 0 ? " data-lookup=\"" + std::to_string(owner) + "\"" : "") +
      "><span class=\"label\">" +
      Escape((label.empty() ? "" : label + ": ") + x.server + "(" + x.address +
             ")" + (x.transport == "tcp" ? " TCP" : "")) +
      "</span><svg class=\"lane\">";
  // SVG paints in document order, so the sequence of the parts below matters: lookup, truncated
  // UDP try, bar, cap, connect, marks. A later part covers an earlier one where they overlap.
  if (x.lookup_ns > 0) {
    row += "<rect class=\"lk\" x=\"" + scale.At(x.sent_ns - x.lookup_ns) +
           "\" width=\"" + scale.Width(x.lookup_ns) +
           "\" y=\"5\" height=\"4\"><title>lookup " + Ms(x.lookup_ns) +
           "</title></rect>";
  }
  // The earlier UDP try is drawn from its own send time and RTT, not from those of the TCP
  // exchange that followed, which has the main bar.
  if (x.truncated) {
    row += "<rect class=\"udp\" x=\"" + scale.At(x.truncated->sent_ns) +
           "\" width=\"" + scale.Width(x.truncated->rtt_ns) +
           "\" y=\"2\" height=\"10\" data-sent-ns=\"" +
           std::to_string(x.truncated->sent_ns) + "\" data-rtt-ns=\"" +
           std::to_string(x.truncated->rtt_ns) + "\"><title>" +
           Escape("UDP: " + std::to_string(x.truncated->size) +
                  " bytes, truncated, in " + Ms(x.truncated->rtt_ns) +
                  "; asked again over TCP") +
           "</title></rect>";
  }
  const std::string title = "<title>" + Escape(Details(x, label)) + "</title>";
  row += "<rect class=\"bar\" x=\"" + scale.At(x.sent_ns) + "\" width=\"" +
         scale.Width(x.rtt_ns) + "\" y=\"2\" height=\"10\" data-sent-ns=\"" +
         std::to_string(x.sent_ns) + "\" data-rtt-ns=\"" +
         std::to_string(x.rtt_ns) + "\">" + title + "</rect>";
  // A bar too short to see, as an exchange that failed at once, gets a cap.
  if (ending == Ending::kConnect || x.rtt_ns * 500 < scale.span()) {
    // The limit is 1/500 of the span: in a run of 1 s, an RTT below 2 ms gets a cap and one of
    // exactly 2 ms does not. A failed connect or socket gets the cap whatever its length. The
    // title is repeated because the cap covers the spot one would hover over.
    const std::string at = scale.At(x.End());
    row += "<line class=\"cap\" x1=\"" + at + "\" x2=\"" + at +
           "\" y1=\"1\" y2=\"13\">" + title + "</line>";
  }
  // The handshake is a half-transparent white strip over the first part of the bar, so it has to
  // come after the bar; drawn earlier, it would be hidden beneath it.
  if (x.connect_ns > 0) {
    row += "<rect class=\"conn\" x=\"" + scale.At(x.sent_ns) + "\" width=\"" +
           scale.Width(x.connect_ns) +
           "\" y=\"5\" height=\"4\"><title>connect " + Ms(x.connect_ns) +
           "</title></rect>";
  }
  row += Marks(x, step, scale);
  return row + "</svg></div>\n";
}

// The rows of the exchanges not sent: a mark at the step's first send.
std::string NotSentRows(const std::vector<NotSent>& unsent,
                        const std::string& label, int64_t at, int depth,
                        const Scale& scale) {
  // One row per entry, not per exchange left out: an entry with count 40 gives a single row
  // reading "40 exchanges not sent". The reason appears only in the hover text of the mark.
  std::string rows;
  for (const NotSent& n : unsent) {
    const std::string x = scale.At(at);
    const std::string text = (label.empty() ? "" : label + ": ") +
                             std::to_string(n.count) + " exchanges not sent";
    rows += "<div class=\"row unsent" + Depth(depth) +
            "\"><span class=\"label\">" + Escape(text) +
            "</span><svg class=\"lane\"><line class=\"unsent\" x1=\"" + x +
            "\" x2=\"" + x + "\" y1=\"1\" y2=\"13\"><title>" +
            Escape(text + ": " + n.reason) + "</title></line></svg></div>\n";
  }
  return rows;
}

// Side queries count too. A step that sent nothing falls back to its decision time, or to 0
// without one, so the result is always a usable position and never the INT64_MAX marker.
int64_t FirstSend(const Step& step) {
  int64_t first = INT64_MAX;
  ForEachExchange(
      step, [&](const Exchange& x) { first = std::min(first, x.sent_ns); });
  return first == INT64_MAX ? step.decided_ns.value_or(0) : first;
}

std::string Outcome(const Step& step) {
  // The order decides when several fields are set: no best reply comes first, then a referral,
  // then a CNAME, and only then the kind and status. best is an index into asked.exchanges and has
  // to be within it.
  if (!step.best) return "no reply";
  if (!step.referral.empty()) return "referral to " + step.referral;
  if (!step.cname.empty()) return "CNAME " + step.cname;
  // A lookup's step: its lines tell the best reply's status, not its kind.
  if (step.kind.empty()) {
    return "reply " + step.asked.exchanges[*step.best].status;
  }
  return "answer " + step.status;
}

// The text of a step's summary row.
std::string StepTitle(const Step& step) {
  std::size_t failed = 0;
  // Adds 1 for each exchange with an error text. Failures among side queries are not counted, and
  // neither are side queries in the total that follows.
  for (const Exchange& x : step.asked.exchanges) failed += !x.error.empty();
  std::string text = std::to_string(step.number) + " " + step.zone + " " +
                     Outcome(step) + ": " +
                     std::to_string(step.asked.exchanges.size()) + " exchanges";
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  if (step.best) {
    const Exchange& best = step.asked.exchanges[*step.best];
    text += "; best " + best.server + " " + Ms(best.Cost());
  }
  if (!step.dnssec.empty()) text += "; dnssec " + step.dnssec;
  const auto notes = std::count_if(step.findings.begin(), step.findings.end(),
                                   [](const Finding& f) { return f.note; });
  // The list holds faults and notes together, so faults are what remains: 5 entries with 2 notes
  // read "; 3 findings; 2 notes". The cast to a signed type keeps the subtraction from mixing
  // signed and unsigned values.
  const auto faults = static_cast<long>(step.findings.size()) - notes;
  if (faults > 0) text += "; " + std::to_string(faults) + " findings";
  if (notes > 0) text += "; " + std::to_string(notes) + " notes";
  return text;
}

// The summary row of a step: its extent, its best bar and its decision.
std::string StepHead(const Step& step, int depth, const Scale& scale) {
  // The envelope spans the step's side queries as well, and runs from the first send to the last
  // end. Unlike in ScaleOf, the lookup time before a send is left out.
  int64_t first = INT64_MAX, last = 0;
  ForEachExchange(step, [&](const Exchange& x) {
    first = std::min(first, x.sent_ns);
    last = std::max(last, x.End());
  });
  std::string head = "<summary class=\"row head" + Depth(depth) +
                     "\"><span class=\"label\" title=\"" +
                     Escape(StepTitle(step)) + "\">" + Escape(StepTitle(step)) +
                     "</span><svg class=\"lane\">";
  // Without any exchange first is still INT64_MAX, and no envelope is drawn.
  if (first != INT64_MAX) {
    head += "<rect class=\"env\" x=\"" + scale.At(first) + "\" width=\"" +
            scale.Width(last - first) + "\" y=\"4\" height=\"6\"><title>" +
            Escape("first send " + Ms(first) + ", last end " + Ms(last)) +
            "</title></rect>";
  }
  if (step.best) {
    const Exchange& best = step.asked.exchanges[*step.best];
    // Drawn after the envelope and a little taller (8 against 6), so the best exchange stands out
    // on top of it. Only its round trip is drawn, while the title gives its whole cost.
    head += "<rect class=\"best\" x=\"" + scale.At(best.sent_ns) +
            "\" width=\"" + scale.Width(best.rtt_ns) +
            "\" y=\"3\" height=\"8\"><title>" +
            Escape("best " + best.server + "(" + best.address + ") " +
                   Ms(best.Cost())) +
            "</title></rect>";
  }
  if (step.decided_ns) {
    const std::string at = scale.At(*step.decided_ns);
    head += "<line class=\"decided\" x1=\"" + at + "\" x2=\"" + at +
            "\" y1=\"0\" y2=\"14\" data-decided-ns=\"" +
            std::to_string(*step.decided_ns) + "\"><title>" +
            Escape("decided " + Ms(*step.decided_ns) + " into the run" +
                   (step.dnssec_link.empty() ? ""
                                             : "\ndnssec " + step.dnssec +
                                                   ": " + step.dnssec_link)) +
            "</title></line>";
  }
  return head + "</svg></summary>\n";
}

// A boolean HTML attribute works by being present, whatever its value, so a closed group must omit
// it altogether.
std::string Open(bool open) { return open ? " open=\"\"" : ""; }

// A nested group of a side query's rows.
std::string SideGroup(const Fanout& side, const Step& step, int depth,
                      const Scale& scale) {
  // A fan-out of up to kOpenRows exchanges starts open: 12 rows are shown, 13 are folded. The
  // limit is tested per group, so a step and its side queries fold independently.
  std::string group =
      "<details class=\"side" + Depth(depth) + "\"" +
      Open(side.exchanges.size() <= kOpenRows) + "><summary class=\"row head" +
      Depth(depth) + "\"><span class=\"label\">" +
      Escape(side.label + ": " + std::to_string(side.exchanges.size()) +
             " exchanges") +
      "</span><svg class=\"lane\"/></summary>\n";
  for (const Exchange& x : side.exchanges) {
    // Side queries are never on the best path, so lit is false and their rows are always dimmed.
    group += ExchangeRow(x, step, side.label, false, depth + 1, scale);
  }
  group +=
      NotSentRows(side.not_sent, side.label, FirstSend(step), depth + 1, scale);
  return group + "</details>\n";
}

// The label is cut with an ellipsis when it is too wide, so the full text is repeated in the title
// attribute.
std::string FindingRows(const Step& step, int depth) {
  std::string rows;
  for (const Finding& f : step.findings) {
    rows += std::string("<div class=\"row ") + (f.note ? "note" : "finding") +
            Depth(depth) + "\"><span class=\"label\" title=\"" +
            Escape(f.text) + "\">" + Escape((f.note ? "i " : "! ") + f.text) +
            "</span><svg class=\"lane\"/></div>\n";
  }
  return rows;
}

// What the page draws from: the trace, its scale, and the sub-traces on
// the cold best path (those that set a lit exchange's lookup time).
struct Drawing {
  // trace and scale are references, so a Drawing must not outlive them; RenderPage keeps all three
  // on its stack. lit holds sub-trace ids. The trace itself is owner 0 and is not entered, as
  // StepGroup treats it as lit in any case.
  const Trace& trace;
  const Scale& scale;
  std::set<int> lit;
};

// DNS names compare without regard to ASCII case. A trailing dot still counts, so "a.example." and
// "a.example" differ. The casts matter because tolower is undefined for negative values, which a
// plain char can hold.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The sub-traces that step `number` of `owner` (0: the trace) started for
// `server`.
std::vector<const SubTrace*> LookupsOf(const Trace& trace, int owner,
                                       int number, std::string_view server) {
  // The pointers refer into trace.lookups and keep its order. Owner and step number are both
  // needed to name a step, since a number is looked up within one owner.
  std::vector<const SubTrace*> subs;
  for (const SubTrace& sub : trace.lookups) {
    if (sub.parent == owner && sub.parent_step == number &&
        SameName(sub.name, server)) {
      subs.push_back(&sub);
    }
  }
  return subs;
}

// Adds to `lit` the sub-traces on the cold best path below the steps of
// `owner`: for each step's best exchange, the lookup of its server that
// took longest, since the address lookup waits for both of its traces.
void LightLookups(const Trace& trace, int owner, const std::vector<Step>& steps,
                  std::set<int>* lit) {
  for (const Step& step : steps) {
    if (!step.best) continue;
    const Exchange& best = step.asked.exchanges[*step.best];
    // An address that did not come from a lookup has no sub-trace to light.
    if (best.source != "lookup") continue;
    const SubTrace* longest = nullptr;
    for (const SubTrace* sub :
         LookupsOf(trace, owner, step.number, best.server)) {
      // A sub-trace without a total counts as 0, and a tie keeps the earlier one. With A at 12 ms
      // and AAAA at 30 ms, AAAA is lit, since it set the length of the wait.
      if (!longest ||
          sub->total_ns.value_or(0) > longest->total_ns.value_or(0)) {
        longest = sub;
      }
    }
    // insert reports whether the id is new. Descending only then means no sub-trace is walked
    // twice, and the recursion ends even if the parent links formed a loop.
    if (longest && lit->insert(longest->id).second) {
      LightLookups(trace, longest->id, longest->steps, lit);
    }
  }
}

// Declared ahead because LookupGroup calls it and it calls LookupGroup.
std::string StepGroup(const Drawing& d, const Step& step, int owner, int depth);

std::string SubTraceTitle(const SubTrace& sub) {
  std::string text = sub.qtype + " " + sub.name + ": started " +
                     Ms(sub.start_ns) + " into the run";
  if (sub.total_ns) text += ", cold best path " + Ms(*sub.total_ns);
  if (!sub.error.empty()) text += ", " + sub.error;
  return text;
}

// The lookups that step `number` of `owner` waited for to reach `server`:
// one group, one part per sub-trace.
std::string LookupGroup(const Drawing& d, int owner, int number,
                        const std::string& server, int depth) {
  const std::vector<const SubTrace*> subs =
      LookupsOf(d.trace, owner, number, server);
  // An empty result lets callers append the group for any server without checking first whether it
  // was looked up.
  if (subs.empty()) return "";
  std::string title = "lookup of " + server;
  for (const SubTrace* sub : subs) {
    title += "; " + sub->qtype + " " +
             (sub->total_ns ? Ms(*sub->total_ns) : std::string("unfinished"));
  }
  // Starts open only directly under a step of the trace itself (owner 0) and with at most two
  // sub-traces, such as one for A and one for AAAA. Deeper lookups start folded.
  std::string group =
      "<details class=\"lookup" + Depth(depth) + "\" data-parent=\"" +
      std::to_string(owner) + "\" data-step=\"" + std::to_string(number) +
      "\" data-server=\"" + Escape(server) + "\"" +
      Open(subs.size() <= 2 && owner == 0) + "><summary class=\"row head" +
      Depth(depth) + "\"><span class=\"label\" title=\"" + Escape(title) +
      "\">" + Escape(title) + "</span><svg class=\"lane\"/></summary>\n";
  for (const SubTrace* sub : subs) {
    group += "<div class=\"sub\" data-lookup=\"" + std::to_string(sub->id) +
             "\" data-qtype=\"" + Escape(sub->qtype) +
             "\"><div class=\"row head" + Depth(depth + 1) +
             "\"><span class=\"label\">" + Escape(SubTraceTitle(*sub)) +
             "</span><svg class=\"lane\"/></div>\n";
    for (const Step& step : sub->steps) {
      // The sub-trace's id becomes the owner of its steps, and so the key by which their own
      // lookups are found. Ids therefore have to be unique and above 0, as 0 means the trace
      // itself.
      group += StepGroup(d, step, sub->id, depth + 1);
    }
    group += "</div>\n";
  }
  return group + "</details>\n";
}

// The lookups of the step's servers that it then did not ask (a bound of
// the step left them out), after its rows.
std::string UnaskedLookups(const Drawing& d, const Step& step, int owner,
                           int depth) {
  std::string groups;
  // The views point at names inside the trace, which outlives this call.
  std::vector<std::string_view> seen;
  for (const SubTrace& sub : d.trace.lookups) {
    if (sub.parent != owner || sub.parent_step != step.number) continue;
    const auto same = [&](std::string_view name) {
      return SameName(name, sub.name);
    };
    const bool asked =
        std::any_of(step.asked.exchanges.begin(), step.asked.exchanges.end(),
                    [&](const Exchange& x) { return same(x.server); });
    // LookupGroup gathers all sub-traces for a name, so the A and AAAA lookups of one server must
    // lead to one call, not two. Servers that were asked are skipped because StepGroup has already
    // placed their group behind their rows.
    if (asked || std::any_of(seen.begin(), seen.end(), same)) continue;
    seen.push_back(sub.name);
    groups += LookupGroup(d, owner, step.number, sub.name, depth);
  }
  return groups;
}

std::string StepGroup(const Drawing& d, const Step& step, int owner,
                      int depth) {
  // A step's best exchange is lit only if its owner is on the cold best path; the best of any
  // other lookup is drawn dim.
  const bool lit_path = owner == 0 || d.lit.count(owner) > 0;
  std::string group = "<details class=\"step" + Depth(depth) +
                      "\" data-step=\"" + std::to_string(step.number) + "\"" +
                      Open(step.asked.exchanges.size() <= kOpenRows) + ">\n" +
                      StepHead(step, depth, d.scale);
  const std::vector<Exchange>& xs = step.asked.exchanges;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // best is an optional, and an empty one equals no index, so a step without a best reply has no
    // lit row.
    group += ExchangeRow(xs[i], step, "", lit_path && step.best == i, depth + 1,
                         d.scale, owner);
    // A server's lookups follow its last row.
    const bool last_of_server = std::none_of(
        xs.begin() + static_cast<std::ptrdiff_t>(i) + 1, xs.end(),
        [&](const Exchange& x) { return x.server == xs[i].server; });
    if (last_of_server) {
      group += LookupGroup(d, owner, step.number, xs[i].server, depth + 1);
    }
  }
  group +=
      NotSentRows(step.asked.not_sent, "", FirstSend(step), depth + 1, d.scale);
  group += UnaskedLookups(d, step, owner, depth + 1);
  for (const Fanout& side : step.side) {
    group += SideGroup(side, step, depth + 1, d.scale);
  }
  group += FindingRows(step, depth + 1);
  return group + "</details>\n";
}

// A step of at least `d` on a 1-2-5 ladder giving about eight ticks.
int64_t TickStep(int64_t span) {
  // Takes the first step that fits at most 8 times into the span. For 100 ms, 10 ms fits 10 times
  // and is refused, 20 ms fits 5 times and is taken. The finest step is 1 µs. The loop ends for
  // any int64_t span before the decade could overflow.
  int64_t step = 1000;  // 1 µs
  const int64_t ladder[] = {1, 2, 5};
  for (int64_t decade = 1000;; decade *= 10) {
    for (const int64_t m : ladder) {
      step = m * decade;
      if (span / step <= 8) return step;
    }
  }
}

std::string Axis(const Scale& scale) {
  std::string axis =
      "<div class=\"row\"><span class=\"label\">ms from the "
      "first send</span><svg class=\"axis\">";
  const int64_t step = TickStep(scale.span());
  // t counts from the start of the scale, while At expects a moment of the run, hence the added
  // start. A tick at 0 is always drawn, so there can be nine. "%g" drops trailing zeros: 500,000
  // ns is labelled "0.5".
  for (int64_t t = 0; t <= scale.span(); t += step) {
    const std::string x = scale.At(scale.start() + t);
    char label[32];
    std::snprintf(label, sizeof label, "%g", static_cast<double>(t) / 1e6);
    axis += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x +
            "\" y1=\"0\" y2=\"6\"/><text class=\"tick\" x=\"" + x +
            "\" y=\"16\">" + label + "</text>";
  }
  return axis + "</svg></div>\n";
}

// The sum of the lit exchanges' costs: the cold best path as drawn.
int64_t LitTotal(const Trace& trace) {
  // Only the trace's own steps are added. The time spent in sub-traces already shows as lookup
  // time of the exchange that waited for them, and adding their steps would count it twice.
  int64_t total = 0;
  for (const Step& step : trace.steps) {
    if (step.best) total += step.asked.exchanges[*step.best].Cost();
  }
  return total;
}

// Both arguments go into the markup unescaped, so pass fixed text only. The classes are those of
// the rows, and rect.key shares its rules with rect.bar, so the legend follows when a bar colour
// changes.
std::string Swatch(const std::string& classes, const std::string& text) {
  return "<span class=\"" + classes +
         "\"><svg><rect class=\"key\" x=\"0\" y=\"1\" width=\"100%\" "
         "height=\"8\"/></svg> " +
         text + "</span>";
}

std::string Summary(const Trace& trace) {
  std::string text = "<h1>" +
                     Escape("zorvik " + trace.qtype + " " + trace.name) +
                     "</h1>\n<p class=\"sum\">";
  // cold_best_path_ns only decides whether the line appears. The figure shown is the sum of the
  // lit bars, so it agrees with the drawing.
  if (trace.cold_best_path_ns) {
    text += "Cold best path time: <b class=\"total\" data-total-ns=\"" +
            std::to_string(LitTotal(trace)) + "\">" + Ms(LitTotal(trace)) +
            "</b> (the lit bars: lookup plus round trip of each step's best)";
  }
  if (!trace.error.empty()) text += "Error: " + Escape(trace.error);
  if (!trace.dnssec.empty()) text += "; DNSSEC " + Escape(trace.dnssec);
  if (!trace.check.empty()) text += "; check: " + Escape(trace.check);
  text += "</p>\n";
  for (const std::string& rr : trace.answer) {
    text += "<p class=\"sum label\">" + Escape(rr) + "</p>\n";
  }
  text +=
      "<p class=\"legend\">" + Swatch("reply v4", "IPv4 reply") +
      Swatch("reply v6", "IPv6 reply") + Swatch("timeout", "timeout") +
      Swatch("icmp", "ICMP error") + Swatch("malformed", "bad reply") +
      "<span><svg><rect class=\"udp\" x=\"0\" y=\"1\" width=\"100%\" "
      "height=\"8\"/></svg> truncated, asked again over TCP</span>" +
      Swatch("dim", "off the best path") +
      "<span>| decided, ! finding, i note, dots: DNSSEC verdict, grey: address "
      "lookup</span></p>\n";
  return text;
}

}  // namespace

Ending EndingOf(std::string_view error) {
  if (error.empty()) return Ending::kReply;
  // Tested first and anywhere in the text, so "read: i/o timeout" is a timeout and not an ICMP
  // error. The tests below look at the start only: an error that still has a "dial udp ..." part
  // in front would end as kOther.
  if (error.find("i/o timeout") != std::string_view::npos) {
    return Ending::kTimeout;
  }
  if (error.starts_with("connect:") || error.starts_with("socket:")) {
    return Ending::kConnect;
  }
  if (error.starts_with("read:") || error.starts_with("write:")) {
    return Ending::kIcmp;
  }
  if (error.starts_with("dns:")) return Ending::kMalformed;
  return Ending::kOther;
}

// The names are used as class names by ExchangeRow, so renaming one means changing kStyle and the
// Swatch calls too. kOther, and any value outside the enumeration, gives "error".
std::string_view EndingName(Ending ending) {
  switch (ending) {
    case Ending::kReply:
      return "reply";
    case Ending::kTimeout:
      return "timeout";
    case Ending::kConnect:
      return "connect";
    case Ending::kIcmp:
      return "icmp";
    case Ending::kMalformed:
      return "malformed";
    case Ending::kOther:
      break;
  }
  return "error";
}

// Fits element text as well as attribute values in either kind of quote. It works in one pass over
// the input, so the ampersand of an entity it has written is not escaped again. Calling it twice
// on the same text would do that.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        // Written as a character reference, so the lines of Details stay separate in the hover
        // text while the markup remains on one line.
        out += "&#10;";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        // The cast keeps bytes from 0x80 up out of this branch. Where char is signed they would
        // compare below 0x20, and every multi-byte UTF-8 character would be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          // These are the UTF-8 bytes of U+FFFD, the replacement character, matching the charset
          // the page declares. Bytes from 0x80 up are copied unchecked.
          out += "\xef\xbf\xbd";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string RenderPage(const Trace& trace) {
  const Scale scale = ScaleOf(trace);
  // kStyle goes in unescaped, as entities are not decoded inside a style element; it must not
  // contain a closing style tag. The start and span on the body let a reader of the page turn
  // percentages back into nanoseconds.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'\"/>"
      "<meta name=\"viewport\" content=\"width=device-width\"/><title>" +
      Escape("zorvik " + trace.qtype + " " + trace.name) + "</title><style>" +
      kStyle + "</style></head>\n<body data-start-ns=\"" +
      std::to_string(scale.start()) + "\" data-span-ns=\"" +
      std::to_string(scale.span()) + "\">\n" + Summary(trace) + Axis(scale);
  Drawing drawing{trace, scale, {}};
  // Has to run before the groups are built: StepGroup only reads the set, and with it still empty
  // all rows of sub-traces would come out dim.
  LightLookups(trace, 0, trace.steps, &drawing.lit);
  for (const Step& step : trace.steps) page += StepGroup(drawing, step, 0, 0);
  return page + "</body></html>\n";
}

}  // namespace zorvik::page
