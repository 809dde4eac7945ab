#include "cli/run.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "cli/flags.h"
#include "cli/format.h"
#include "cli/report.h"
#include "client/client.h"
#include "client/limits.h"
#include "client/names.h"
#include "dns/message.h"
#include "dns/rdata.h"
#include "dns/types.h"

namespace zorvik::cli {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{500};
constexpr uint16_t kPayloadSize = 4096;

constexpr char kUsageLine[] = "Usage: zorvik [qtype] <domain>\n\n";
constexpr char kColorHelp[] = "Enable/disable colors";
constexpr char kIPv4Help[] = "Query only IPv4 addresses";
constexpr char kIPv6Help[] = "Query only IPv6 addresses";
constexpr char kTimeoutHelp[] = "Deadline of each exchange";
constexpr char kBothFamilies[] = "flags -4 and -6 exclude each other\n";

// The question a command line asks.
struct Question {
  std::string name;
  uint16_t type = dns::kTypeA;
};

// `word` made fully qualified: a dot is appended unless it already ends in an
// unescaped dot. The empty word becomes the root.
std::string FullyQualified(const std::string& word) {
  return client::IsFullyQualified(word) ? word : word + ".";
}

// Reads the positional words: exact type mnemonics (the last one wins) and
// one name. nullopt when there is no name or a second one.
std::optional<Question> ReadQuestion(std::span<const std::string> words) {
  Question question;
  bool named = false;
  for (const std::string& word : words) {
    if (const auto type = dns::TypeFromMnemonic(word)) {
      question.type = *type;
      continue;
    }
    if (named) return std::nullopt;
    question.name = FullyQualified(word);
    named = true;
  }
  if (!named) return std::nullopt;
  return question;
}

// Writes the usage line and the flag listing to the flags' output.
void printUsage(const FlagSet& flags) {
  Write(flags.output(), kUsageLine);
  flags.PrintDefaults();
}

}  // namespace

int Run(std::span<const std::string> args,
        std::shared_ptr<net::Transport> transport, FILE* out, FILE* err) {
  bool color = true;
  bool ipv4 = false;
  bool ipv6 = false;
  client::Duration timeout = kDefaultTimeout;
  FlagSet flags(err);
  flags.Bool("4", &ipv4, kIPv4Help);
  flags.Bool("6", &ipv6, kIPv6Help);
  flags.Bool("color", &color, kColorHelp);
  flags.PositiveDuration("timeout", &timeout, kTimeoutHelp);
  flags.SetUsage([&flags] { printUsage(flags); });

  switch (flags.Parse(args.empty() ? args : args.subspan(1))) {
    case FlagSet::Outcome::kParsed:
      break;
    case FlagSet::Outcome::kHelp:
      return 0;
    case FlagSet::Outcome::kError:
      return 2;
  }
  // An optional type word and the name.
  if (flags.Args().size() != 1 && flags.Args().size() != 2) {
    printUsage(flags);
    return 1;
  }
  if (ipv4 && ipv6) {
    Write(err, kBothFamilies);
    printUsage(flags);
    return 1;
  }
  const client::AddressFamily family = ipv4   ? client::AddressFamily::kIPv4
                                       : ipv6 ? client::AddressFamily::kIPv6
                                              : client::AddressFamily::kAny;
  const std::optional<Question> question = ReadQuestion(flags.Args());
  if (!question) {
    printUsage(flags);
    return 1;
  }

  dns::Message query;
  query.SetQuestion(question->name, question->type);
  query.SetEdns0(kPayloadSize, true);

  const ColorWrap colorWrap = [&color](std::string_view value, int code) {
    return colorize(value, code, color);
  };
  const std::shared_ptr<client::Client> client =
      client::Client::Create(std::move(transport), timeout, family);
  const client::TraceResult result = client->RecursiveQuery(
      query,
      [&](int step, const dns::Message& sent,
          const client::Responses& responses, client::ResponseType type) {
        onStep(out, colorWrap, client->DCache, step, sent, responses, type);
      },
      [&](const std::string& alias, const std::string& target) {
        onCNAME(out, colorWrap, alias, target);
      });

  if (result.err || !result.reply) {
    // No reply and no error: the trace stopped at its step limit.
    const std::string text =
        result.err ? result.err.message()
                   : "step limit reached: no answer after " +
                         std::to_string(client::kMaxSteps) + " steps";
    Write(out, colorize("*** error: " + text + "\n", kRed, color));
    std::fflush(out);
    return 1;
  }
  Write(out, "\n");
  Write(out, colorize(";; Cold best path time: " + DurationText(result.total) +
                          "\n\n",
                      kWhite, color));
  for (const dns::Record& rr : result.reply->answer) {
    Write(out, dns::RecordText(rr) + "\n");
  }
  std::fflush(out);
  return 0;
}

}  // namespace zorvik::cli
