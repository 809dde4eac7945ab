#include "cli/json_report.h"

#include <string_view>

#include "cli/check_json.h"
#include "cli/dnssec_json.h"
#include "cli/format.h"
#include "cli/json_writer.h"
#include "cli/report.h"
#include "dns/rdata.h"
#include "dns/types.h"

namespace zorvik::cli {
namespace {

// Writes the object that `json` holds as one line and flushes it.
void WriteLine(FILE* out, const JsonWriter& json) {
  Write(out, json.Text() + "\n");
  std::fflush(out);
}

void RecordJson(JsonWriter& json, const dns::Record& rr) {
  json.BeginObject()
      .Key("text")
      .String(dns::RecordText(rr))
      .Key("name")
      .String(rr.name)
      .Key("ttl")
      .Int(rr.ttl)
      .Key("class")
      .String(dns::ClassText(rr.klass))
      .Key("type")
      .String(dns::TypeText(rr.type))
      .Key("rdata")
      .String(dns::RdataText(rr))
      .EndObject();
}

void RecordsJson(JsonWriter& json, const std::vector<dns::Record>& records) {
  json.BeginArray();
  for (const dns::Record& rr : records) RecordJson(json, rr);
  json.EndArray();
}

void HeaderJson(JsonWriter& json, const dns::Message& reply) {
  const dns::Header& h = reply.header;
  json.BeginObject()
      .Key("id")
      .Int(h.id)
      .Key("opcode")
      .String(OpcodeText(h))
      .Key("status")
      .String(StatusText(reply))
      .Key("flags")
      .BeginArray();
  for (const std::string_view flag : FlagNames(h)) json.String(flag);
  json.EndArray().EndObject();
}

// The reply's status, flags and section counts; null without a reply.
void OutlineJson(JsonWriter& json,
                 const std::optional<client::ReplyOutline>& outline) {
  if (!outline) {
    json.Key("status").Null().Key("flags").Null().Key("sections").Null();
    return;
  }
  const client::ReplyOutline& o = *outline;
  json.Key("status").String(dns::RcodeMnemonic(o.status));
  json.Key("flags").BeginArray();
  for (const std::string_view flag : FlagNames(o.header)) json.String(flag);
  json.EndArray()
      .Key("sections")
      .BeginObject()
      .Key("question")
      .Int(static_cast<int64_t>(o.question))
      .Key("answer")
      .Int(static_cast<int64_t>(o.answer))
      .Key("authority")
      .Int(static_cast<int64_t>(o.authority))
      .Key("additional")
      .Int(static_cast<int64_t>(o.additional))
      .EndObject();
}

// How the exchange went: its transport, its connection's set-up time (null
// over UDP) and the truncated UDP exchange before a TCP one (null without).
void TransportJson(JsonWriter& json, const client::Response& r) {
  const bool tcp = r.Transport == net::Protocol::kTcp;
  json.Key("transport").String(net::ProtocolName(r.Transport));
  json.Key("connect_ns");
  tcp ? json.Int(r.Connect.count()) : json.Null();
  json.Key("truncated");
  if (!r.Truncated) {
    json.Null();
    return;
  }
  json.BeginObject()
      .Key("transport")
      .String("udp")
      .Key("size")
      .Int(static_cast<int64_t>(r.Truncated->Size))
      .Key("sent_ns")
      .Int(r.Truncated->Sent.count())
      .Key("rtt_ns")
      .Int(r.Truncated->RTT.count());
  OutlineJson(json, r.Truncated->Outline);
  json.EndObject();
}

void ResponseJson(JsonWriter& json, const client::Response& r,
                  const std::optional<dnssec::ServerVerdict>& verdict = {}) {
  json.BeginObject()
      .Key("server")
      .String(r.Server->Name)
      .Key("address")
      .String(r.Addr)
      .Key("size")
      .Int(static_cast<int64_t>(r.Size))
      .Key("sent_ns")
      .Int(r.Sent.count())
      .Key("rtt_ns")
      .Int(r.RTT.count())
      .Key("lookup_ns")
      .Int(r.Server->LookupRTT.count())
      .Key("source")
      .String(AddressSource(*r.Server))
      .Key("error");
  r.Err ? json.String(r.Err.cause()) : json.Null();
  json.Key("nsid");
  r.Nsid ? json.String(NsidText(*r.Nsid)) : json.Null();
  OutlineJson(json, r.Outline);
  TransportJson(json, r);
  if (verdict) {
    json.Key("dnssec");
    ServerVerdictJson(json, *verdict);
  }
  json.EndObject();
}

std::string_view KindText(client::ResponseType type) {
  switch (type) {
    case client::ResponseTypeDelegation:
      return "delegation";
    case client::ResponseTypeCNAME:
      return "cname";
    case client::ResponseTypeFinal:
      break;
  }
  return "final";
}

void QuestionJson(JsonWriter& json, const dns::Message& query) {
  if (query.question.empty()) return;
  json.Key("name").String(query.question.front().name);
  json.Key("qtype").String(dns::TypeText(query.question.front().type));
}

// The field `key`: an array of {"count":..., "reason":...}.
void SkippedJson(JsonWriter& json, std::string_view key,
                 const std::vector<client::Skipped>& skipped) {
  json.Key(key).BeginArray();
  for (const client::Skipped& n : skipped) {
    json.BeginObject()
        .Key("count")
        .Int(static_cast<int64_t>(n.count))
        .Key("reason")
        .String(n.reason)
        .EndObject();
  }
  json.EndArray();
}

// The DNSSEC verdict on response `i` of the step (`side`: of that side
// query), if it has one.
std::optional<dnssec::ServerVerdict> DnssecVerdict(
    const StepVerdicts& verdicts, std::optional<std::size_t> side,
    std::size_t i) {
  if (!verdicts.dnssec) return std::nullopt;
  return verdicts.dnssec->Of(side, i);
}

// The side queries of a step's judges, when it has any.
void SideJson(JsonWriter& json, const client::Step& step,
              const StepVerdicts& verdicts) {
  if (step.side.empty()) return;
  json.Key("side").BeginArray();
  for (std::size_t k = 0; k < step.side.size(); ++k) {
    const client::SideQuery& side = step.side[k];
    json.BeginObject()
        .Key("name")
        .String(side.question.name)
        .Key("qtype")
        .String(dns::TypeText(side.question.type));
    if (side.transport) {
      json.Key("transport").String(net::ProtocolName(*side.transport));
    }
    json.Key("responses").BeginArray();
    for (std::size_t i = 0; i < side.responses.size(); ++i) {
      ResponseJson(json, side.responses[i], DnssecVerdict(verdicts, k, i));
    }
    json.EndArray();
    SkippedJson(json, "not_sent", side.not_sent);
    json.EndObject();
  }
  json.EndArray();
}

// What a step left out: exchanges not sent, and when there are any, the
// servers not queried and the referral not followed.
void OmissionsJson(JsonWriter& json, const client::Step& step) {
  SkippedJson(json, "not_sent", step.not_sent);
  if (!step.not_queried.empty()) {
    SkippedJson(json, "not_queried", step.not_queried);
  }
  if (!step.unaddressed.empty()) {
    json.Key("unaddressed").BeginArray();
    for (const client::Unaddressed& server : step.unaddressed) {
      json.BeginObject()
          .Key("server")
          .String(server.server)
          .Key("reason")
          .String(server.reason)
          .EndObject();
    }
    json.EndArray();
  }
  if (step.unfollowed) {
    json.Key("unfollowed_referral")
        .BeginObject()
        .Key("zone")
        .String(step.unfollowed->zone)
        .Key("reason")
        .String(step.unfollowed->reason)
        .EndObject();
  }
}

void DelegationJson(JsonWriter& json, const client::Delegation& delegation) {
  json.BeginObject()
      .Key("type")
      .String("delegation")
      .Key("zone")
      .String(delegation.zone)
      .Key("servers")
      .BeginArray();
  for (const client::Server& server : delegation.servers) {
    json.BeginObject()
        .Key("name")
        .String(server.Name)
        .Key("ttl")
        .Int(server.TTL)
        .Key("glue")
        .BeginArray();
    if (server.HasGlue) {
      for (const std::string& addr : server.Addrs) json.String(addr);
    }
    json.EndArray().EndObject();
  }
  json.EndArray().EndObject();
}

}  // namespace

JsonReport::JsonReport(FILE* out, client::Duration timeout)
    : out_(out), timeout_(timeout) {}

void JsonReport::Start(const dns::Message& query) {
  JsonWriter json;
  json.BeginObject().Key("type").String("start").Key("schema").Int(kJsonSchema);
  QuestionJson(json, query);
  json.Key("id").Int(query.header.id);
  json.Key("timeout_ns").Int(timeout_.count()).EndObject();
  WriteLine(out_, json);
}

void JsonReport::Step(const JudgedStep& judged) {
  const client::Step& step = judged.step;
  const StepVerdicts& verdicts = judged.verdicts;
  JsonWriter json;
  json.BeginObject().Key("type").String("step").Key("step").Int(step.number);
  QuestionJson(json, step.query);
  json.Key("zone").String(step.zone);
  json.Key("kind")
      .String(step.best ? KindText(step.type) : "failed")
      .Key("header");
  const dns::Message* headline = HeadlineReply(step);
  headline != nullptr ? HeaderJson(json, *headline) : (void)json.Null();
  json.Key("responses").BeginArray();
  for (std::size_t i = 0; i < step.responses.size(); ++i) {
    ResponseJson(json, step.responses[i],
                 DnssecVerdict(verdicts, std::nullopt, i));
  }
  json.EndArray();
  json.Key("best");
  step.best ? json.Int(static_cast<int64_t>(*step.best)) : json.Null();
  json.Key("decided_ns").Int(step.decided.count());
  OmissionsJson(json, step);
  SideJson(json, step, verdicts);
  if (verdicts.dnssec) {
    json.Key("dnssec");
    StepVerdictJson(json, *verdicts.dnssec);
  }
  if (verdicts.check) FindingsJson(json, *verdicts.check);
  if (step.best && step.type == client::ResponseTypeCNAME) {
    json.Key("answer");
    RecordsJson(json, step.Best().Msg->answer);
  }
  WriteLine(out_, json.EndObject());

  if (step.delegation) {
    JsonWriter zone;
    DelegationJson(zone, *step.delegation);
    WriteLine(out_, zone);
  }
  if (step.type == client::ResponseTypeCNAME) {
    JsonWriter cname;
    cname.BeginObject()
        .Key("type")
        .String("cname")
        .Key("alias")
        .String(step.alias)
        .Key("target")
        .String(step.target)
        .EndObject();
    WriteLine(out_, cname);
  }
}

void JsonReport::Result(client::Duration total, const dns::Message& reply,
                        const Judgements& judged) {
  JsonWriter json;
  json.BeginObject()
      .Key("type")
      .String("result")
      .Key("cold_best_path_ns")
      .Int(total.count());
  if (judged.dnssec) {
    json.Key("dnssec");
    RunVerdictJson(json, *judged.dnssec);
  }
  if (judged.check) CheckSummaryJson(json, *judged.check);
  json.Key("answer");
  RecordsJson(json, reply.answer);
  WriteLine(out_, json.EndObject());
}

void JsonReport::Failure(const std::string& text) {
  JsonWriter json;
  json.BeginObject()
      .Key("type")
      .String("error")
      .Key("error")
      .String(text)
      .EndObject();
  WriteLine(out_, json);
}

void JsonReport::SubTraceStarted(const client::SubTraceStart& start) {
  JsonWriter json;
  json.BeginObject()
      .Key("type")
      .String("lookup")
      .Key("lookup")
      .Int(start.id)
      .Key("name")
      .String(start.host)
      .Key("qtype")
      .String(dns::TypeText(start.qtype))
      .Key("parent");
  start.parent == 0 ? json.Null() : json.Int(start.parent);
  json.Key("parent_step")
      .Int(start.parent_step)
      .Key("start_ns")
      .Int(start.started.count())
      .EndObject();
  WriteLine(out_, json);
}

void JsonReport::SubTraceStep(int id, const client::Step& step) {
  const auto head = [&](JsonWriter& json, std::string_view type) {
    json.BeginObject()
        .Key("type")
        .String(type)
        .Key("lookup")
        .Int(id)
        .Key("step")
        .Int(step.number)
        .Key("zone")
        .String(step.zone);
    QuestionJson(json, step.query);
    json.Key("decided_ns").Int(step.decided.count());
  };
  for (std::size_t i = 0; i < step.responses.size(); ++i) {
    JsonWriter json;
    head(json, "exchange");
    json.Key("best").Bool(step.best == i).Key("response");
    ResponseJson(json, step.responses[i]);
    WriteLine(out_, json.EndObject());
  }
  for (const client::Skipped& n : step.not_sent) {
    JsonWriter json;
    head(json, "not_sent");
    json.Key("count")
        .Int(static_cast<int64_t>(n.count))
        .Key("reason")
        .String(n.reason);
    WriteLine(out_, json.EndObject());
  }
}

void JsonReport::SubTraceEnded(int id, const client::TraceResult& result) {
  JsonWriter json;
  json.BeginObject()
      .Key("type")
      .String("lookup_end")
      .Key("lookup")
      .Int(id)
      .Key("total_ns")
      .Int(result.total.count())
      .Key("addresses")
      .BeginArray();
  if (result.reply) {
    for (const dns::Record& rr : result.reply->answer) {
      if (std::optional<std::string> addr = dns::AddressText(rr)) {
        json.String(*addr);
      }
    }
  }
  json.EndArray().Key("error");
  result.err ? json.String(result.err.message()) : json.Null();
  WriteLine(out_, json.EndObject());
}

}  // namespace zorvik::cli
