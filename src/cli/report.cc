#include "cli/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "dns/name.h"
#include "dns/rdata.h"
#include "dns/types.h"

namespace zorvik::cli {
namespace {

constexpr std::array<std::string_view, 6> kOpcodes = {
    "QUERY", "IQUERY", "STATUS", "", "NOTIFY", "UPDATE"};

constexpr std::array<std::string_view, 24> kStatuses = {
    "NOERROR",  "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP",   "REFUSED",
    "YXDOMAIN", "YXRRSET", "NXRRSET",  "NOTAUTH",  "NOTZONE",  "DSOTYPENI",
    "",         "",        "",         "",         "BADSIG",   "BADKEY",
    "BADTIME",  "BADMODE", "BADNAME",  "BADALG",   "BADTRUNC", "BADCOOKIE"};

constexpr char kHexDigits[] = "0123456789abcdef";

template <std::size_t N>
std::string_view Mnemonic(const std::array<std::string_view, N>& table,
                          unsigned value) {
  return value < N ? table[value] : std::string_view();
}

// The 12-bit response code: the header's RCODE and, from the last OPT
// record, the extended RCODE (the top octet of its TTL field) above it.
unsigned Status(const dns::Message& reply) {
  unsigned status = reply.header.rcode & 0xf;
  for (auto it = reply.additional.rbegin(); it != reply.additional.rend();
       ++it) {
    if (it->type == dns::kTypeOPT) {
      status |= (it->ttl >> 24) << 4;
      break;
    }
  }
  return status;
}

std::string LookupText(const client::Server& server) {
  const std::string_view source = AddressSource(server);
  if (source == "lookup") return Milliseconds(server.LookupRTT) + "ms";
  return "0ms (from " + std::string(source) + ")";
}

// Writes the new zone's servers: the zone is the owner of the first NS
// record of the authority section, spelled as the reply spells it.
void WriteDelegation(FILE* out, const ColorWrap& colorWrap,
                     const client::DelegationCache& dcache,
                     const dns::Message& reply) {
  for (const dns::Record& rr : reply.authority) {
    if (rr.type != dns::kTypeNS) continue;
    const std::string& zone = rr.name;
    for (const client::Server& server : dcache.Get(zone).second) {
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
      Write(out, zone + " " + std::to_string(server.TTL) + " NS " +
                     server.Name + " (" + glue + ")\n");
    }
    return;
  }
}

}  // namespace

std::string_view OpcodeText(const dns::Header& header) {
  return Mnemonic(kOpcodes, header.opcode & 0xf);
}

std::string_view StatusText(const dns::Message& reply) {
  return Mnemonic(kStatuses, Status(reply));
}

std::string_view AddressSource(const client::Server& server) {
  if (server.HasGlue) return "glue";
  return server.LookupRTT.count() > 0 ? "lookup" : "cache";
}

std::string NsidText(std::string_view nsid) {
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
  for (const char c : nsid) {
    const auto octet = static_cast<unsigned char>(c);
    text += kHexDigits[octet >> 4];
    text += kHexDigits[octet & 0xf];
  }
  return text;
}

std::string HeaderSummary(const dns::Message& reply) {
  const dns::Header& h = reply.header;
  std::string text = "opcode: ";
  text += OpcodeText(h);
  text += ", status: ";
  text += StatusText(reply);
  text += ", id: " + std::to_string(h.id) + ", flags:";
  const std::pair<bool, std::string_view> flags[] = {
      {h.qr, " qr"}, {h.aa, " aa"}, {h.tc, " tc"}, {h.rd, " rd"},
      {h.ra, " ra"}, {h.z, " z"},   {h.ad, " ad"}, {h.cd, " cd"}};
  for (const auto& [set, text_of_flag] : flags) {
    if (set) text += text_of_flag;
  }
  text += ";";
  return text;
}

std::string ServerLine(const client::Response& response,
                       const ColorWrap& colorWrap) {
  const client::Server& server = *response.Server;
  // The colour wraps the whole formatted part; the error stays outside it.
  std::string line = colorWrap(
      "  - " + std::to_string(response.Size) + " bytes in " +
          Milliseconds(response.RTT) + "ms + " + LookupText(server) +
          " lookup on " + server.Name + "(" + response.Addr + ")" +
          (response.Nsid.empty() ? "" : " nsid: " + NsidText(response.Nsid)),
      kGrey);
  if (response.Err) line += ": " + colorWrap(response.Err.cause(), kRed);
  line += "\n";
  return line;
}

std::string NotSentLine(const client::NotSent& unsent,
                        const ColorWrap& colorWrap) {
  return colorWrap(
             "  - " + std::to_string(unsent.Count) + " exchanges not sent",
             kGrey) +
         ": " + colorWrap(unsent.Reason, kRed) + "\n";
}

void onStep(FILE* out, const ColorWrap& colorWrap,
            const client::DelegationCache& dcache, int step,
            const dns::Message& query, const client::Responses& responses,
            client::ResponseType type) {
  const client::Response best = responses.Fastest();
  if (step > 1) Write(out, "\n");

  std::string line = std::to_string(step) + " - query ";
  if (!query.question.empty()) {
    line += dns::TypeMnemonic(query.question.front().type);
    line += " " + query.question.front().name;
  }
  if (best.Msg) line += ": " + HeaderSummary(*best.Msg);
  Write(out, line + "\n");

  for (const client::Response& response : responses) {
    Write(out, ServerLine(response, colorWrap));
  }
  for (const client::NotSent& unsent : responses.NotSent) {
    Write(out, NotSentLine(unsent, colorWrap));
  }

  if (best.Msg) {
    switch (type) {
      case client::ResponseTypeDelegation:
        WriteDelegation(out, colorWrap, dcache, *best.Msg);
        break;
      case client::ResponseTypeCNAME:
        for (const dns::Record& rr : best.Msg->answer) {
          Write(out, dns::RecordText(rr) + "\n");
        }
        break;
      case client::ResponseTypeFinal:
        break;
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

TextReport::TextReport(FILE* out, ColorWrap colorWrap,
                       const client::DelegationCache& dcache)
    : out_(out), colorWrap_(std::move(colorWrap)), dcache_(dcache) {}

void TextReport::Start(const dns::Message&) {}

void TextReport::Step(int step, const dns::Message& query,
                      const client::Responses& responses,
                      client::ResponseType type) {
  onStep(out_, colorWrap_, dcache_, step, query, responses, type);
}

void TextReport::Cname(const std::string& alias, const std::string& target) {
  onCNAME(out_, colorWrap_, alias, target);
}

void TextReport::Result(client::Duration total, const dns::Message& reply) {
  Write(out_, "\n");
  Write(out_,
        colorWrap_(";; Cold best path time: " + DurationText(total) + "\n\n",
                   kWhite));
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
