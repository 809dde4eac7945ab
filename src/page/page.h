// The waterfall page of a run: one self-contained HTML file drawing every
// exchange of the trace on one time axis.
#pragma once

#include <string>
#include <string_view>

#include "page/trace.h"

namespace zorvik::page {

// How an exchange ended, as the page tells it apart.
enum class Ending {
  kReply,      // a reply came
  kTimeout,    // none came by the deadline
  kConnect,    // the connection failed at once (no route, unreachable)
  kIcmp,       // the network answered with an error (refused, unreachable)
  kMalformed,  // a reply that did not decode
  kOther,      // any other error
};

// The ending of an exchange with error text `error` ("" for none), and its
// class name on the page: "reply", "timeout", "connect", "icmp",
// "malformed", "error".
Ending EndingOf(std::string_view error);
std::string_view EndingName(Ending ending);

// `text` with & < > " ' as character references and control characters as
// U+FFFD, so that it stays text in an element or a quoted attribute.
std::string Escape(std::string_view text);

// The page of `trace`: a function of the trace's values only. It fetches
// nothing (a Content-Security-Policy forbids every fetch), needs no script,
// and is also well-formed XML, so that a test can read it as such.
//
// Every exchange is one row with one bar, an SVG rect of class "bar" whose
// x and width are the percentages of the run's span (from the first send to
// the last end or deadline) at which it was sent and that its round-trip
// time took, and that carries data-sent-ns and data-rtt-ns. Rows carry
// data-step, data-server, data-address and the classes of the ending, of
// the family ("v4", "v6") and "lit" for the exchanges of the cold best
// path, "dim" for the others. Each step is a <details> group, collapsed
// when it has many rows; its summary marks the moment it was decided.
std::string RenderPage(const Trace& trace);

}  // namespace zorvik::page
