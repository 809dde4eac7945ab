#include "cli/run.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "base/error.h"
#include "check/judge.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/html_report.h"
#include "cli/json_report.h"
#include "cli/question.h"
#include "cli/report.h"
#include "cli/short_report.h"
#include "client/client.h"
#include "client/limits.h"
#include "dns/message.h"
#include "dns/types.h"
#include "dnssec/anchor.h"
#include "dnssec/judge.h"
#include "dnssec/time.h"

namespace zorvik::cli {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{500};
constexpr unsigned kPayloadSize = 4096;
// The EDNS UDP payload sizes a query may offer: from the size every DNS
// transport takes (RFC 1035) to the largest a datagram holds.
constexpr unsigned kMinPayloadSize = 512;
constexpr unsigned kMaxPayloadSize = 65535;

constexpr char kUsageLine[] = "Usage: zorvik [qtype] <domain>\n\n";
constexpr char kColorHelp[] = "Enable/disable colors";
constexpr char kIPv4Help[] = "Query only IPv4 addresses";
constexpr char kIPv6Help[] = "Query only IPv6 addresses";
constexpr char kJsonHelp[] = "Write JSON Lines instead of the text report";
constexpr char kNsidHelp[] = "Ask every server for its NSID";
constexpr char kTimeoutHelp[] = "Deadline of each exchange";
constexpr char kTcpHelp[] = "Send every query over TCP";
constexpr char kBufsizeHelp[] =
    "EDNS UDP payload size the queries offer, 512 to 65535";
constexpr char kRdHelp[] = "Set recursion desired (RD) in every query";
constexpr char kDnssecHelp[] =
    "Validate the chain of trust at every step, for every server";
constexpr char kTrustAnchorHelp[] =
    "Trust the DS or DNSKEY records in this file (with -dnssec)";
constexpr char kDnssecTimeHelp[] =
    "Judge signatures as of this time, YYYYMMDDHHMMSS or RFC 3339 (with "
    "-dnssec)";
constexpr char kCheckHelp[] =
    "Report where the servers of each zone disagree, with each other or with "
    "their parent";
constexpr char kShortHelp[] =
    "Write one line per step instead of one per server (not with -json)";
constexpr char kHtmlHelp[] =
    "Also write the waterfall page of the run to this file";
constexpr char kNeedsDnssec[] =
    "flags -trust-anchor and -dnssec-time need -dnssec\n";
// The exit statuses of a run with an answer that its judges fault: bogus
// under -dnssec, with findings under -check; bogus wins.
constexpr int kBogusStatus = 3;
constexpr int kFindingsStatus = 4;
constexpr char kBothFamilies[] = "flags -4 and -6 exclude each other\n";
constexpr char kShortOrJson[] = "flags -short and -json exclude each other\n";
constexpr char kOutOfMemory[] = "zorvik: out of memory\n";

// The settings a command line makes.
struct Options {
  bool color = true;
  bool ipv4 = false;
  bool ipv6 = false;
  bool json = false;
  bool short_report = false;
  std::string html;  // the page's file; empty: no page
  bool nsid = false;
  bool dnssec = false;
  bool check = false;
  std::string trust_anchor;            // a file; empty: the built-in ones
  std::optional<int64_t> dnssec_time;  // empty: now
  client::Duration timeout = kDefaultTimeout;
  bool tcp = false;
  unsigned bufsize = kPayloadSize;
  bool rd = true;

  client::AddressFamily Family() const {
    if (ipv4) return client::AddressFamily::kIPv4;
    if (ipv6) return client::AddressFamily::kIPv6;
    return client::AddressFamily::kAny;
  }
};

// Writes the usage line and the flag listing to the flags' output.
void printUsage(const FlagSet& flags) {
  Write(flags.output(), kUsageLine);
  flags.PrintDefaults();
}

// Watches a stream for the first failed write and remembers its cause.
// Every part of a report ends with a flush, so right after a part that
// set the stream's error flag, errno still holds the cause.
class OutputWatch {
 public:
  explicit OutputWatch(FILE* out) : out_(out) {}

  // To be called after each part of the report.
  void Check() {
    if (failed_ || !std::ferror(out_)) return;
    failed_ = true;
    cause_ = errno != 0 ? ErrnoText(errno) : "write error";
  }

  // Flushes the stream; empty when everything written has reached it,
  // else why not.
  std::string Finish() {
    errno = 0;
    std::fflush(out_);
    Check();
    return cause_;
  }

 private:
  FILE* out_;
  bool failed_ = false;
  std::string cause_;
};

// The trust anchors of a -dnssec run: the file's, or the built-in ones.
// Errors name the file, and the line where it is malformed.
Error LoadAnchors(const Options& options, dnssec::TrustAnchors* anchors) {
  if (options.trust_anchor.empty()) {
    *anchors = dnssec::BuiltInAnchors();
    return Error();
  }
  std::ifstream file(options.trust_anchor, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || file.bad()) {
    return Error("cannot read " + options.trust_anchor + ": " +
                 ErrnoText(errno != 0 ? errno : EIO));
  }
  return dnssec::ParseTrustAnchors(text.str(), options.trust_anchor, anchors);
}

// The judges a run's flags ask for, to hand to its Client.
struct Judges {
  std::optional<dnssec::DnssecJudge> dnssec;
  std::optional<check::CheckJudge> check;

  void AddTo(client::Client& client) {
    if (dnssec) client.AddJudge(*dnssec);
    if (check) client.AddJudge(*check);
  }
  // The verdicts on `step`, the next step of the trace.
  StepVerdicts Judge(const client::Step& step) {
    StepVerdicts verdicts;
    if (dnssec) verdicts.dnssec = dnssec->Judge(step);
    if (check) verdicts.check = check->Judge(step);
    return verdicts;
  }
  Judgements Conclusions() const {
    Judgements judged;
    if (dnssec) judged.dnssec = dnssec->Verdict();
    if (check) judged.check = check->Summary();
    return judged;
  }
  // The exit status of a run with an answer.
  int AnswerStatus() const {
    if (dnssec && dnssec->Verdict().security == dnssec::Security::kBogus) {
      return kBogusStatus;
    }
    if (check && check->Faults() > 0) return kFindingsStatus;
    return 0;
  }
};

// The report the run's flags ask for, written to `out`.
std::unique_ptr<Reporter> MakeReporter(const Options& options, FILE* out) {
  if (options.json) return std::make_unique<JsonReport>(out, options.timeout);
  const bool color = options.color;
  ColorWrap wrap = [color](std::string_view value, int code) {
    return colorize(value, code, color);
  };
  if (options.short_report) {
    return std::make_unique<ShortReport>(out, std::move(wrap));
  }
  return std::make_unique<TextReport>(out, std::move(wrap));
}

// Traces `question` with the run's settings and judges, writing the report
// to `out` and with -html the page to its file. Returns the exit status: 0
// after a result (kBogusStatus for a bogus one, else kFindingsStatus for one
// with -check faults), 1 after a failed trace or when the output or the page
// could not be written (said on `err`).
int Trace(const Question& question, const Options& options, Judges& judges,
          std::shared_ptr<net::Transport> transport, FILE* out, FILE* err) {
  dns::Message query;
  query.SetQuestion(question.name, question.type);
  query.header.rd = options.rd;
  query.SetEdns0(static_cast<uint16_t>(options.bufsize), true);
  if (options.nsid) query.RequestNsid();

  client::Client client(std::move(transport), options.timeout,
                        options.Family());
  if (options.tcp) client.Transport = net::Protocol::kTcp;
  judges.AddTo(client);
  const std::unique_ptr<Reporter> report = MakeReporter(options, out);
  Reporter* reporter = report.get();
  std::unique_ptr<HtmlReport> html;
  std::unique_ptr<TeeReport> both;
  if (!options.html.empty()) {
    html = std::make_unique<HtmlReport>(options.html, options.timeout);
    if (!html->Failed().empty()) {
      Write(err, "zorvik: " + html->Failed() + "\n");
      return 1;
    }
    both = std::make_unique<TeeReport>(*report, *html);
    reporter = both.get();
  }
  client.SetObserver(reporter->Observer());
  OutputWatch watch(out);
  errno = 0;
  reporter->Start(query);
  watch.Check();
  const client::TraceResult result =
      client.RecursiveQuery(query, [&](const client::Step& step) {
        const StepVerdicts verdicts = judges.Judge(step);
        reporter->Step(JudgedStep{step, verdicts});
        watch.Check();
      });

  int status = 1;
  switch (result.end) {
    case client::TraceEnd::kAnswer:
      reporter->Result(result.total, *result.reply, judges.Conclusions());
      status = judges.AnswerStatus();
      break;
    case client::TraceEnd::kError:
      reporter->Failure(result.err.message());
      break;
    case client::TraceEnd::kStepLimit:
      reporter->Failure("step limit reached: no answer after " +
                        std::to_string(client::kMaxSteps) + " steps");
      break;
    case client::TraceEnd::kDeadline:
      reporter->Failure("run deadline of " + DurationText(client.RunLimit) +
                        " reached");
      break;
  }
  watch.Check();
  if (const std::string cause = watch.Finish(); !cause.empty()) {
    Write(err, "zorvik: cannot write the output: " + cause + "\n");
    std::fflush(err);
    return 1;
  }
  if (html && !html->Failed().empty()) {
    Write(err, "zorvik: " + html->Failed() + "\n");
    std::fflush(err);
    return 1;
  }
  return status;
}

int RunCommandLine(std::span<const std::string> args,
                   std::shared_ptr<net::Transport> transport, FILE* out,
                   FILE* err) {
  Options options;
  FlagSet flags(err);
  flags.Bool("4", &options.ipv4, kIPv4Help);
  flags.Bool("6", &options.ipv6, kIPv6Help);
  flags.Bool("color", &options.color, kColorHelp);
  flags.Value("html", "file", kHtmlHelp,
              [&options](std::string_view value) -> std::string {
                if (value.empty()) return "empty file name";
                options.html = value;
                return "";
              });
  flags.Bool("json", &options.json, kJsonHelp);
  flags.Bool("nsid", &options.nsid, kNsidHelp);
  flags.Bool("short", &options.short_report, kShortHelp);
  flags.Bool("tcp", &options.tcp, kTcpHelp);
  flags.Number("bufsize", &options.bufsize, kMinPayloadSize, kMaxPayloadSize,
               kBufsizeHelp);
  flags.Bool("rd", &options.rd, kRdHelp);
  // The run's deadline is kRunLimitTimeouts timeouts after a reading of the
  // monotonic clock, in int64 nanoseconds: 10000h keeps that sum below the
  // maximum for a clock that has run less than 18 years.
  constexpr std::chrono::hours kMaxTimeout{10000};
  static_assert(kMaxTimeout * client::kRunLimitTimeouts <=
                client::Duration::max() - std::chrono::years(18));
  flags.PositiveDuration("timeout", &options.timeout, kMaxTimeout,
                         kTimeoutHelp);
  flags.Bool("check", &options.check, kCheckHelp);
  flags.Bool("dnssec", &options.dnssec, kDnssecHelp);
  flags.Value("trust-anchor", "file", kTrustAnchorHelp,
              [&options](std::string_view value) -> std::string {
                if (value.empty()) return "empty file name";
                options.trust_anchor = value;
                return "";
              });
  flags.Value("dnssec-time", "time", kDnssecTimeHelp,
              [&options](std::string_view value) -> std::string {
                options.dnssec_time = dnssec::ParseDnssecTime(value);
                return options.dnssec_time ? "" : "parse error";
              });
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
  if (options.ipv4 && options.ipv6) {
    Write(err, kBothFamilies);
    printUsage(flags);
    return 1;
  }
  if (options.short_report && options.json) {
    Write(err, kShortOrJson);
    printUsage(flags);
    return 1;
  }
  if (!options.dnssec &&
      (!options.trust_anchor.empty() || options.dnssec_time)) {
    Write(err, kNeedsDnssec);
    printUsage(flags);
    return 1;
  }
  const std::optional<Question> question = ReadQuestion(flags.Args());
  if (!question) {
    printUsage(flags);
    return 1;
  }
  Judges judges;
  if (options.check) judges.check.emplace();
  if (options.dnssec) {
    dnssec::TrustAnchors anchors;
    if (const Error e = LoadAnchors(options, &anchors)) {
      Write(err, "zorvik: " + e.message() + "\n");
      return 1;
    }
    const auto now = static_cast<int64_t>(std::time(nullptr));
    judges.dnssec.emplace(std::move(anchors),
                          options.dnssec_time.value_or(now));
  }
  return Trace(*question, options, judges, std::move(transport), out, err);
}

}  // namespace

int Run(std::span<const std::string> args,
        std::shared_ptr<net::Transport> transport, FILE* out, FILE* err) {
  try {
    return RunCommandLine(args, std::move(transport), out, err);
  } catch (const std::bad_alloc&) {
    // A literal: writing it needs no memory.
    std::fputs(kOutOfMemory, err);
    std::fflush(err);
    return 1;
  }
}

}  // namespace zorvik::cli
