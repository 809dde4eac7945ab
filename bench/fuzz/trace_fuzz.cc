// Fuzz target for the resolution engine: a whole trace against a simulated
// world whose servers answer with replies taken from the input, judged by
// the DNSSEC judge and the -check judge. Whatever the servers send, the
// trace must end and its report, with the judges' verdicts, must be
// written; the sub-traces it left running end with its Client.
//
// Input layout (short inputs are padded with zeros):
//   flags   1 octet  bit 0: serve every address, not only the fixed set
//                    bit 1: colour the report
//                    bit 2: write JSON Lines instead of the text report
//                    bit 3: trust the DNSKEY records of the first reply's
//                           answer (their owner the anchor zone) instead of
//                           the built-in root anchors, so that fuzzed
//                           replies can build chains that verify
//   qtype   2 octets big-endian
//   name    1 octet length, then that many octets of text (as typed)
//   replies up to kMaxReplies of: ctl, delay, 2-octet length, datagram
// A reply's ctl octet:
//   bits 0-1 the group of addresses it serves (0 roots, 1 198.51.100.1-4,
//            2 198.51.100.5-8 and 2001:db8::1-4, 3 any other address)
//   bit 2    keep the ID the datagram carries instead of the query's
//   bit 3    fail the exchange ("connection refused") instead of replying
//   bit 4    hand over a partly decoded message without its decode error
//   bit 5    replace the question section with the query's
// The delay octet counts 4 ms steps of simulated round-trip time; from the
// timeout on, the exchange times out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "check/judge.h"
#include "cli/format.h"
#include "cli/json_report.h"
#include "cli/report.h"
#include "cli/reporter.h"
#include "client/client.h"
#include "client/limits.h"
#include "client/names.h"
#include "client/types.h"
#include "dns/message.h"
#include "dns/name.h"
#include "dns/types.h"
#include "dns/wire.h"
#include "dnssec/anchor.h"
#include "dnssec/judge.h"
#include "net/transport.h"
#include "testing/sim_world.h"

namespace {

using zorvik::Error;
using zorvik::client::Duration;
using zorvik::dns::Message;
using zorvik::testing::SimReply;
using zorvik::testing::SimWorld;

constexpr std::size_t kMaxReplies = 8;
constexpr std::chrono::milliseconds kTimeout{500};  // as the command uses
constexpr std::chrono::milliseconds kDelayUnit{4};
constexpr uint16_t kPayloadSize = 4096;
// The DNSSEC judge's validation time: 2026-06-09.
constexpr uint32_t kNow = 1781000000;

enum InputFlag : uint8_t {
  kServeAll = 1 << 0,
  kColor = 1 << 1,
  kJson = 1 << 2,
  kAnchorFromInput = 1 << 3,
};

enum ReplyFlag : uint8_t {
  kKeepId = 1 << 2,
  kRefuse = 1 << 3,
  kHideDecodeError = 1 << 4,
  kEchoQuestion = 1 << 5,
};

// The fixed addresses served besides the roots, with their groups.
const std::vector<std::pair<std::string, int>> kFixedAddrs = {
    {"198.51.100.1", 1}, {"198.51.100.2", 1}, {"198.51.100.3", 1},
    {"198.51.100.4", 1}, {"198.51.100.5", 2}, {"198.51.100.6", 2},
    {"198.51.100.7", 2}, {"198.51.100.8", 2}, {"2001:db8::1", 2},
    {"2001:db8::2", 2},  {"2001:db8::3", 2},  {"2001:db8::4", 2},
};
constexpr int kRootGroup = 0;
constexpr int kOtherGroup = 3;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "trace_fuzz: %s\n", what.c_str());
  std::abort();
}

// Reads the input front to back; past the end it reads zeros.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  std::span<const uint8_t> Bytes(std::size_t n) {
    n = std::min(n, data_.size() - pos_);
    std::span<const uint8_t> out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  bool Done() const { return pos_ >= data_.size(); }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
};

struct Reply {
  uint8_t ctl = 0;
  Duration delay{0};
  std::vector<uint8_t> datagram;
};

// The replies of one input, shared by every handler.
using Script = std::vector<Reply>;

// What the server at `addr` (of `group`) answers to `query`: the first reply
// of its group, stepped on by the query's label count and type, so that a
// zone's servers answer the deeper names of a trace differently.
SimReply Answer(const Script& script, int group, const std::string& addr,
                const Message& query) {
  if (script.empty()) return SimReply{};  // silence: the exchange times out
  std::vector<const Reply*> mine;
  for (const Reply& r : script) {
    if ((r.ctl & 3) == group) mine.push_back(&r);
  }
  if (mine.empty()) {
    for (const Reply& r : script) mine.push_back(&r);
  }
  std::size_t turn = 0;
  if (!query.question.empty()) {
    const std::string& name = query.question[0].name;
    turn = static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) +
           query.question[0].type;
  }
  const Reply& r = *mine[turn % mine.size()];

  // Nothing, not even a failure, arrives after the deadline.
  if (r.delay >= kTimeout) return SimReply{nullptr, r.delay, Error()};
  if (r.ctl & kRefuse) {
    return SimReply{nullptr, r.delay,
                    Error::Network("read", "", zorvik::net::Endpoint(addr),
                                   "connection refused")};
  }
  auto msg = std::make_shared<Message>();
  Error err = zorvik::dns::Decode(r.datagram, msg.get());
  if (!(r.ctl & kKeepId)) msg->header.id = query.header.id;
  if (r.ctl & kEchoQuestion) msg->question = query.question;
  if (r.ctl & kHideDecodeError) err = Error();
  return SimReply{std::move(msg), r.delay, std::move(err)};
}

// A SimWorld that, when asked to, serves every address it has not seen
// before as one of the "other" group; otherwise those stay unreachable.
class FuzzWorld : public SimWorld {
 public:
  FuzzWorld(std::shared_ptr<const Script> script, bool serve_all)
      : script_(std::move(script)), serve_all_(serve_all) {
    for (const auto& server : zorvik::client::rootServers) {
      for (const std::string& addr : server.Addrs) Add(addr, kRootGroup);
    }
    for (const auto& [addr, group] : kFixedAddrs) Add(addr, group);
  }

  using SimWorld::ExchangeAll;
  zorvik::net::RoundId ExchangeAll(const Message& query,
                                   std::span<const std::string> addrs,
                                   zorvik::net::Protocol protocol,
                                   Duration timeout,
                                   zorvik::net::Deliver deliver) override {
    if (serve_all_) {
      for (const std::string& addr : addrs) Add(addr, kOtherGroup);
    }
    return SimWorld::ExchangeAll(query, addrs, protocol, timeout,
                                 std::move(deliver));
  }

 private:
  // Serves `addr` unless it is served already (the roots and the fixed
  // set keep their groups).
  void Add(const std::string& addr, int group) {
    if (!served_.insert(addr).second) return;
    Serve(addr, [script = script_, group, addr](const Message& query) {
      return Answer(*script, group, addr, query);
    });
  }

  const std::shared_ptr<const Script> script_;
  const bool serve_all_;
  std::set<std::string> served_;
};

// The trust anchors of a run: the DNSKEY records of the first reply's answer
// (of the first such record's owner) when asked and there are any, else the
// built-in root anchors.
zorvik::dnssec::TrustAnchors Anchors(const Script& script, bool from_input) {
  if (!from_input || script.empty()) return zorvik::dnssec::BuiltInAnchors();
  Message first;
  (void)zorvik::dns::Decode(script.front().datagram, &first);
  zorvik::dnssec::TrustAnchor anchor;
  for (const zorvik::dns::Record& rr : first.answer) {
    if (rr.type != zorvik::dns::kTypeDNSKEY) continue;
    if (anchor.dnskey.empty()) {
      anchor.zone = zorvik::dns::CanonicalName(rr.name);
    }
    if (zorvik::dns::NameEqual(rr.name, anchor.zone)) {
      anchor.dnskey.push_back(rr);
    }
  }
  if (anchor.dnskey.empty()) return zorvik::dnssec::BuiltInAnchors();
  return zorvik::dnssec::TrustAnchors{{std::move(anchor)}};
}

// What the report callbacks saw, for the checks after the trace.
struct Seen {
  int steps = 0;
  zorvik::client::ResponseType last = zorvik::client::ResponseTypeFinal;
  bool failed = false;  // a step without an error-free reply, which ends it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader in(std::span(data, size));
  const uint8_t flags = in.Byte();
  const uint16_t qtype = in.Word();
  const std::span<const uint8_t> word = in.Bytes(in.Byte());
  auto script = std::make_shared<Script>();
  while (!in.Done() && script->size() < kMaxReplies) {
    Reply r;
    r.ctl = in.Byte();
    r.delay = kDelayUnit * in.Byte();
    const std::span<const uint8_t> bytes = in.Bytes(in.Word());
    r.datagram.assign(bytes.begin(), bytes.end());
    script->push_back(std::move(r));
  }

  // The question as the command line makes it: the name fully qualified.
  std::string name(word.begin(), word.end());
  if (!zorvik::client::IsFullyQualified(name)) name += ".";
  Message query;
  query.SetQuestion(name, qtype);
  query.SetEdns0(kPayloadSize, true);

  static char buffer[1 << 16];
  FILE* out = fmemopen(buffer, sizeof buffer, "w");
  if (out == nullptr) Fail("fmemopen failed");
  std::unique_ptr<zorvik::cli::Reporter> reporter;
  if (flags & kJson) {
    reporter = std::make_unique<zorvik::cli::JsonReport>(out, kTimeout);
  } else {
    const bool color = flags & kColor;
    reporter = std::make_unique<zorvik::cli::TextReport>(
        out, [color](std::string_view value, int code) {
          return zorvik::cli::colorize(value, code, color);
        });
  }

  {
    auto world = std::make_shared<FuzzWorld>(script, flags & kServeAll);
    zorvik::client::Client client(world, kTimeout);
    zorvik::dnssec::DnssecJudge dnssec(
        Anchors(*script, flags & kAnchorFromInput), kNow);
    zorvik::check::CheckJudge check;
    client.AddJudge(dnssec);
    client.AddJudge(check);
    Seen seen;
    reporter->Start(query);
    const zorvik::client::TraceResult result =
        client.RecursiveQuery(query, [&](const zorvik::client::Step& step) {
          if (step.number != seen.steps + 1) Fail("steps out of order");
          if (step.number > zorvik::client::kMaxSteps)
            Fail("step past the limit");
          if (seen.steps > 0 && seen.last == zorvik::client::ResponseTypeFinal)
            Fail("a step after the final one");
          if (seen.failed) Fail("a step after a failed one");
          // A failed step (no error-free reply, perhaps nothing sent) is
          // reported, and ends the trace; any other has its best reply.
          seen.failed = !step.best;
          if (step.best && !step.Best().Msg) Fail("a best without its reply");
          for (const zorvik::client::Response& r : step.responses) {
            if (r.RTT < Duration{0} || r.RTT > kTimeout)
              Fail("round-trip time outside [0, timeout]");
            if (r.Server->LookupRTT < Duration{0}) Fail("negative lookup time");
          }
          if ((step.type == zorvik::client::ResponseTypeDelegation) !=
              step.delegation.has_value())
            Fail("a delegation without its zone, or a zone without one");
          const zorvik::cli::StepVerdicts verdicts{dnssec.Judge(step),
                                                   check.Judge(step)};
          const zorvik::dnssec::StepVerdict& v = *verdicts.dnssec;
          if (v.responses.size() != step.responses.size())
            Fail("a DNSSEC verdict per response, not one each");
          if (v.keys_query &&
              (*v.keys_query >= step.side.size() ||
               v.keys.size() != step.side[*v.keys_query].responses.size()))
            Fail("DNSKEY verdicts that do not match the side query");
          seen.steps = step.number;
          seen.last = step.type;
          reporter->Step({step, verdicts});
        });
    if (seen.failed && result.err.ok()) Fail("a failed step, and no error");
    if (result.total < Duration{0}) Fail("negative total");
    if (world->Now() > client.RunLimit) Fail("the run outlived its limit");
    if (seen.steps > 0 && std::ftell(out) <= 0) Fail("steps left no report");
    const zorvik::dnssec::RunVerdict verdict = dnssec.Verdict();
    if (verdict.bogus_servers > verdict.servers)
      Fail("more bogus servers than servers");
    // The command's closing lines, from the trace's result.
    if (result.end == zorvik::client::TraceEnd::kAnswer && result.reply) {
      reporter->Result(result.total, *result.reply,
                       zorvik::cli::Judgements{verdict, check.Summary()});
    } else {
      reporter->Failure(result.err.message());
    }
  }
  std::fclose(out);
  return 0;
}
