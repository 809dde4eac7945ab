// The trace report: one step report per step of the top-level trace and a
// notice for every CNAME it follows, written to the output as they form.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/format.h"
#include "cli/reporter.h"
#include "client/step.h"
#include "client/types.h"
#include "dns/message.h"

namespace zorvik::cli {

// One line describing a reply's header: "opcode: QUERY, status: NOERROR,
// id: 512, flags: qr rd;". The status joins the header's RCODE with the
// extended RCODE of the last OPT record; unknown opcodes and statuses give
// empty mnemonics.
std::string HeaderSummary(const dns::Message& reply);

// The reply whose header the step line summarizes: the best response's, or
// in a step without one the first response's (null when it has none).
const dns::Message* HeadlineReply(const client::Step& step);

// The line of a server that a step with nothing to query had no address
// for: "  - <server>: no address" in grey, then " (<reason>)" in red.
std::string UnaddressedLine(const client::Unaddressed& server,
                            const ColorWrap& colorWrap);

// The mnemonics of a reply's opcode and status ("QUERY", "NOERROR"); empty
// for unknown values. The status joins the header's RCODE with the extended
// RCODE of the last OPT record.
std::string_view OpcodeText(const dns::Header& header);
std::string_view StatusText(const dns::Message& reply);

// The names of the header flags that are set, in header order: "qr", "aa",
// "tc", "rd", "ra", "z", "ad", "cd".
std::vector<std::string_view> FlagNames(const dns::Header& header);

// Where a server's address came from: "glue", "cache" (an earlier lookup
// found it) or "lookup" (this step traced the server's name).
std::string_view AddressSource(const client::Server& server);

// A reply's NSID (RFC 5001) as shown. When every octet is printable ASCII,
// the text escaped as in a name's labels (a backslash before the blank and
// before " ' ( ) ; @ \), dots left as they are; otherwise, and for an empty
// NSID, "\# <length> <hex>", as in the generic form of record data.
std::string NsidText(std::string_view nsid);

// The server line of one response, "\n" included: `label` (a side query's
// "<TYPE> <name>: ", else empty), size, round-trip time, lookup text, server
// name and address, " over tcp (connect <ms>ms)" for an exchange over TCP,
// " nsid: <NsidText>" when the query asked for an NSID and the reply
// carries one, all in grey, then `verdict` as given, then ": " and the
// error's cause in red when the exchange failed. When a truncated UDP reply
// led to the TCP exchange, the server line shows the UDP exchange (its size
// and time) and a second line the TCP one: "    tcp: <size> bytes in
// <ms>ms (connect <ms>ms)", the NSID, the verdict and the error following
// it.
std::string ServerLine(const client::Response& response,
                       const ColorWrap& colorWrap, std::string_view label = {},
                       std::string_view verdict = {});

// The label of a side query's lines: "<TYPE> <name>: ".
std::string SideLabel(const dns::Question& question);

// The line that stands for a step's exchanges not sent for one reason:
// "  - <label><count> exchanges not sent" in grey, ": " and the reason in
// red.
std::string NotSentLine(const client::Skipped& unsent,
                        const ColorWrap& colorWrap,
                        std::string_view label = {});

// The line that stands for a step's servers not queried for one reason:
// "  - <count> server(s) not queried" in grey, ": " and the reason in red.
std::string NotQueriedLine(const client::Skipped& skipped,
                           const ColorWrap& colorWrap);

// The line of a referral not followed: "  - referral to <zone> not
// followed" in grey, ": " and the reason in yellow.
std::string UnfollowedLine(const client::UnfollowedReferral& referral,
                           const ColorWrap& colorWrap);

// Writes the step report to `out` and flushes it: an empty line unless this
// is step 1, the step line with the header summary of the best response's
// reply, one server line per response, the lines of each side query (its
// server lines and its exchanges not sent), one line per reason for
// exchanges not sent and for servers not queried, the line of a referral not
// followed, the judges' lines (the DNSSEC link, the findings), then for a
// delegation the new zone's servers as recorded and for a CNAME step the
// answer records. A DNSSEC verdict ends the server line it judges.
void onStep(FILE* out, const ColorWrap& colorWrap, const client::Step& step,
            const StepVerdicts& verdicts = {});

// Writes the notice "\n~ following CNAME <alias> -> <target>\n" in blue to
// `out` and flushes it.
void onCNAME(FILE* out, const ColorWrap& colorWrap, const std::string& alias,
             const std::string& target);

// The text report: onStep for each step, and onCNAME after a CNAME step,
// then the cold best path time and the answer records, or the error line
// "*** error: <text>" in red.
class TextReport : public Reporter {
 public:
  TextReport(FILE* out, ColorWrap colorWrap);

  void Start(const dns::Message& query) override;
  void Step(const JudgedStep& judged) override;
  void Result(client::Duration total, const dns::Message& reply,
              const Judgements& judged) override;
  void Failure(const std::string& text) override;

 private:
  FILE* out_;
  ColorWrap colorWrap_;
};

}  // namespace zorvik::cli
