#include "cli/report.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "check/findings.h"
#include "cli/check_text.h"
#include "cli/dnssec_text.h"
#include "dns/base_encoding.h"
#include "dns/name.h"
#include "dns/rdata.h"
#include "dns/types.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {
namespace {

std::string LookupText(const client::Server& server) {
  const std::string_view source = AddressSource(server);
  if (source == "lookup") return Milliseconds(server.LookupRTT) + "ms";
  return "0ms (from " + std::string(source) + ")";
}

// Writes the new zone's servers as the engine recorded them.
void WriteDelegation(FILE* out, const ColorWrap& colorWrap,
                     const client::Delegation& delegation) {
  for (const client::Server& server : delegation.servers) {
    std::string glue;
    if (server.HasGlue) {
      std::string addrs;
      for (const std::string& addr : server.Addrs) {
        if (!addrs.empty()) addrs += ",";
        addrs += addr;
      }
      glue = colorWrap("glue: " + addrs, kGrey);
    } else {
      glue = colorWrap("no glue", kYellow);
    }
    Write(out, delegation.zone + " " + std::to_string(server.TTL) + " NS " +
                   server.Name + " (" + glue + ")\n");
  }
}

// The step line: number, question and the best reply's header summary.
std::string StepLine(const client::Step& step) {
  std::string line = std::to_string(step.number) + " - query ";
  if (!step.query.question.empty()) {
    line += dns::TypeMnemonic(step.query.question.front().type);
    line += " " + step.query.question.front().name;
  }
  if (const dns::Message* reply = HeadlineReply(step)) {
    line += ": " + HeaderSummary(*reply);
  }
  return line + "\n";
}

// The DNSSEC verdict that ends the line of response `i` of the step
// (`side`: of that side query); empty without one.
std::string DnssecSuffix(const StepVerdicts& verdicts,
                         std::optional<std::size_t> side, std::size_t i,
                         const ColorWrap& colorWrap) {
  if (!verdicts.dnssec) return "";
  return VerdictSuffix(verdicts.dnssec->Of(side, i), colorWrap);
}

// The server lines of a step's side queries, each after its question.
void WriteSideQueries(FILE* out, const ColorWrap& colorWrap,
                      const client::Step& step, const StepVerdicts& verdicts) {
  for (std::size_t k = 0; k < step.side.size(); ++k) {
    const client::SideQuery& side = step.side[k];
    const std::string label = SideLabel(side.question);
    for (std::size_t i = 0; i < side.responses.size(); ++i) {
      Write(out, ServerLine(side.responses[i], colorWrap, label,
                            DnssecSuffix(verdicts, k, i, colorWrap)));
    }
    for (const client::Skipped& unsent : side.not_sent) {
      Write(out, NotSentLine(unsent, colorWrap, label));
    }
  }
}

// The lines of a step that say what was not asked, or not followed.
void WriteOmissions(FILE* out, const ColorWrap& colorWrap,
                    const client::Step& step) {
  for (const client::Skipped& unsent : step.not_sent) {
    Write(out, NotSentLine(unsent, colorWrap));
  }
  for (const client::Skipped& skipped : step.not_queried) {
    Write(out, NotQueriedLine(skipped, colorWrap));
  }
  for (const client::Unaddressed& server : step.unaddressed) {
    Write(out, UnaddressedLine(server, colorWrap));
  }
  if (step.unfollowed) {
    Write(out, UnfollowedLine(*step.unfollowed, colorWrap));
  }
}

}  // namespace

const dns::Message* HeadlineReply(const client::Step& step) {
  if (step.best) return step.Best().Msg.get();
  return step.responses.empty() ? nullptr : step.responses.front().Msg.get();
}

std::string UnaddressedLine(const client::Unaddressed& server,
                            const ColorWrap& colorWrap) {
  return colorWrap("  - " + server.server + ": no address", kGrey) + " " +
         colorWrap("(" + server.reason + ")", kRed) + "\n";
}

std::string_view OpcodeText(const dns::Header& header) {
  return dns::OpcodeMnemonic(header.opcode & 0xf);
}

std::string_view StatusText(const dns::Message& reply) {
  return dns::RcodeMnemonic(dns::ResponseCode(reply));
}

std::vector<std::string_view> FlagNames(const dns::Header& h) {
  const std::pair<bool, std::string_view> flags[] = {
      {h.qr, "qr"}, {h.aa, "aa"}, {h.tc, "tc"}, {h.rd, "rd"},
      {h.ra, "ra"}, {h.z, "z"},   {h.ad, "ad"}, {h.cd, "cd"}};
  std::vector<std::string_view> names;
  for (const auto& [set, name] : flags) {
    if (set) names.push_back(name);
  }
  return names;
}

std::string_view AddressSource(const client::Server& server) {
  if (server.HasGlue) return "glue";
  return server.LookupRTT.count() > 0 ? "lookup" : "cache";
}

std::string NsidText(std::string_view nsid) {
  if (nsid.empty()) return "\\# 0";
  bool printable = true;
  for (const char c : nsid) printable = printable && c >= 0x20 && c < 0x7f;
  std::string text;
  if (printable) {
    // A dot is an ordinary character here, unlike in a name.
    for (std::size_t i = 0, dot; i <= nsid.size(); i = dot + 1) {
      dot = std::min(nsid.find('.', i), nsid.size());
      const std::string_view part = nsid.substr(i, dot - i);
      dns::AppendLabelText(
          std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()),
          &text);
      if (dot < nsid.size()) text += '.';
    }
    return text;
  }
  text = "\\# " + std::to_string(nsid.size()) + " ";
  dns::AppendHex(
      std::span(reinterpret_cast<const uint8_t*>(nsid.data()), nsid.size()),
      false, &text);
  return text;
}

std::string HeaderSummary(const dns::Message& reply) {
  const dns::Header& h = reply.header;
  std::string text = "opcode: ";
  text += OpcodeText(h);
  text += ", status: ";
  text += StatusText(reply);
  text += ", id: " + std::to_string(h.id) + ", flags:";
  for (const std::string_view flag : FlagNames(h)) {
    text += " ";
    text += flag;
  }
  text += ";";
  return text;
}

std::string ServerLine(const client::Response& response,
                       const ColorWrap& colorWrap, std::string_view label,
                       std::string_view verdict) {
  const client::Server& server = *response.Server;
  const bool tcp = response.Transport == net::Protocol::kTcp;
  const std::string connect =
      "(connect " + Milliseconds(response.Connect) + "ms)";
  const std::string nsid =
      response.Nsid ? " nsid: " + NsidText(*response.Nsid) : "";
  const std::string head = "  - " + std::string(label);
  const auto lookup_on = [&](std::size_t size, client::Duration rtt) {
    return head + std::to_string(size) + " bytes in " + Milliseconds(rtt) +
           "ms + " + LookupText(server) + " lookup on " + server.Name + "(" +
           response.Addr + ")";
  };
  // The colour wraps the whole formatted part; the error stays outside it.
  std::string line;
  if (response.Truncated) {
    line =
        colorWrap(lookup_on(response.Truncated->Size, response.Truncated->RTT),
                  kGrey) +
        "\n" +
        colorWrap("    tcp: " + std::to_string(response.Size) + " bytes in " +
                      Milliseconds(response.RTT) + "ms " + connect + nsid,
                  kGrey);
  } else {
    line = colorWrap(lookup_on(response.Size, response.RTT) +
                         (tcp ? " over tcp " + connect : "") + nsid,
                     kGrey);
  }
  line += verdict;
  if (response.Err) line += ": " + colorWrap(response.Err.cause(), kRed);
  line += "\n";
  return line;
}

std::string SideLabel(const dns::Question& question) {
  return std::string(dns::TypeMnemonic(question.type)) + " " + question.name +
         ": ";
}

std::string NotSentLine(const client::Skipped& unsent,
                        const ColorWrap& colorWrap, std::string_view label) {
  return colorWrap("  - " + std::string(label) + std::to_string(unsent.count) +
                       " exchanges not sent",
                   kGrey) +
         ": " + colorWrap(unsent.reason, kRed) + "\n";
}

std::string NotQueriedLine(const client::Skipped& skipped,
                           const ColorWrap& colorWrap) {
  const std::string servers = skipped.count == 1 ? " server" : " servers";
  return colorWrap(
             "  - " + std::to_string(skipped.count) + servers + " not queried",
             kGrey) +
         ": " + colorWrap(skipped.reason, kRed) + "\n";
}

std::string UnfollowedLine(const client::UnfollowedReferral& referral,
                           const ColorWrap& colorWrap) {
  return colorWrap("  - referral to " + referral.zone + " not followed",
                   kGrey) +
         ": " + colorWrap(referral.reason, kYellow) + "\n";
}

void onStep(FILE* out, const ColorWrap& colorWrap, const client::Step& step,
            const StepVerdicts& verdicts) {
  if (step.number > 1) Write(out, "\n");
  Write(out, StepLine(step));
  for (std::size_t i = 0; i < step.responses.size(); ++i) {
    Write(out, ServerLine(step.responses[i], colorWrap, {},
                          DnssecSuffix(verdicts, std::nullopt, i, colorWrap)));
  }
  WriteSideQueries(out, colorWrap, step, verdicts);
  WriteOmissions(out, colorWrap, step);
  if (verdicts.dnssec) Write(out, LinkLine(*verdicts.dnssec, colorWrap));
  if (verdicts.check) Write(out, FindingsText(*verdicts.check, colorWrap));
  if (step.delegation) WriteDelegation(out, colorWrap, *step.delegation);
  if (step.type == client::ResponseTypeCNAME && step.best) {
    for (const dns::Record& rr : step.Best().Msg->answer) {
      Write(out, dns::RecordText(rr) + "\n");
    }
  }
  std::fflush(out);
}

void onCNAME(FILE* out, const ColorWrap& colorWrap, const std::string& alias,
             const std::string& target) {
  Write(out, colorWrap("\n~ following CNAME " + alias + " -> " + target + "\n",
                       kBlue));
  std::fflush(out);
}

TextReport::TextReport(FILE* out, ColorWrap colorWrap)
    : out_(out), colorWrap_(std::move(colorWrap)) {}

void TextReport::Start(const dns::Message&) {}

void TextReport::Step(const JudgedStep& judged) {
  const client::Step& step = judged.step;
  onStep(out_, colorWrap_, step, judged.verdicts);
  if (step.type == client::ResponseTypeCNAME) {
    onCNAME(out_, colorWrap_, step.alias, step.target);
  }
}

void TextReport::Result(client::Duration total, const dns::Message& reply,
                        const Judgements& judged) {
  Write(out_, "\n");
  const std::string cold = ";; Cold best path time: " + DurationText(total);
  if (!judged.dnssec && !judged.check) {
    Write(out_, colorWrap_(cold + "\n\n", kWhite));
  } else {
    Write(out_, colorWrap_(cold + "\n", kWhite));
    if (judged.dnssec) Write(out_, RunVerdictLine(*judged.dnssec, colorWrap_));
    if (judged.check) {
      Write(out_, colorWrap_(SummaryLine(*judged.check),
                             judged.check->faults > 0 ? kYellow : kWhite) +
                      "\n");
    }
    Write(out_, "\n");
  }
  for (const dns::Record& rr : reply.answer) {
    Write(out_, dns::RecordText(rr) + "\n");
  }
  std::fflush(out_);
}

void TextReport::Failure(const std::string& text) {
  Write(out_, colorWrap_("*** error: " + text + "\n", kRed));
  std::fflush(out_);
}

}  // namespace zorvik::cli
