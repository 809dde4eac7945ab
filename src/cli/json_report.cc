#include "cli/json_report.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/format.h"
#include "cli/report.h"
#include "dns/rdata.h"
#include "dns/types.h"
#include "dns/wire.h"

namespace zorvik::cli {
namespace {

// Keys stay in the order written, for readers who look at the lines.
using Json = nlohmann::ordered_json;

// Writes `object` as one line and flushes it. Text that is not valid UTF-8
// cannot come from the report's escaped forms; should any, it is replaced
// rather than thrown over.
void WriteLine(FILE* out, const Json& object) {
  Write(out,
        object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  std::fflush(out);
}

Json RecordJson(const dns::Record& rr) {
  return Json{{"text", dns::RecordText(rr)},
              {"name", rr.name},
              {"ttl", rr.ttl},
              {"class", dns::ClassText(rr.klass)},
              {"type", dns::TypeText(rr.type)},
              {"rdata", dns::RdataText(rr)}};
}

Json RecordsJson(const std::vector<dns::Record>& records) {
  Json list = Json::array();
  for (const dns::Record& rr : records) list.push_back(RecordJson(rr));
  return list;
}

Json HeaderJson(const dns::Message& reply) {
  const dns::Header& h = reply.header;
  Json flags = Json::array();
  const std::pair<bool, std::string_view> bits[] = {
      {h.qr, "qr"}, {h.aa, "aa"}, {h.tc, "tc"}, {h.rd, "rd"},
      {h.ra, "ra"}, {h.z, "z"},   {h.ad, "ad"}, {h.cd, "cd"}};
  for (const auto& [set, name] : bits) {
    if (set) flags.push_back(name);
  }
  return Json{{"id", h.id},
              {"opcode", OpcodeText(h)},
              {"status", StatusText(reply)},
              {"flags", std::move(flags)}};
}

Json ResponseJson(const client::Response& r) {
  return Json{
      {"server", r.Server->Name},
      {"address", r.Addr},
      {"size", r.Size},
      {"rtt_ns", r.RTT.count()},
      {"lookup_ns", r.Server->LookupRTT.count()},
      {"source", AddressSource(*r.Server)},
      {"error", r.Err ? Json(r.Err.cause()) : Json(nullptr)},
      {"nsid", r.Nsid.empty() ? Json(nullptr) : Json(NsidText(r.Nsid))}};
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

}  // namespace

JsonReport::JsonReport(FILE* out, const client::DelegationCache& dcache)
    : out_(out), dcache_(dcache) {}

void JsonReport::Start(const dns::Message& query) {
  Json line{{"type", "start"}, {"schema", kJsonSchema}};
  if (!query.question.empty()) {
    line["name"] = query.question.front().name;
    line["qtype"] = dns::TypeText(query.question.front().type);
  }
  line["id"] = query.header.id;
  WriteLine(out_, line);
}

void JsonReport::Step(int step, const dns::Message& query,
                      const client::Responses& responses,
                      client::ResponseType type) {
  const client::Response best = responses.Fastest();
  Json line{{"type", "step"}, {"step", step}};
  if (!query.question.empty()) {
    line["name"] = query.question.front().name;
    line["qtype"] = dns::TypeText(query.question.front().type);
  }
  line["kind"] = KindText(type);
  line["header"] = best.Msg ? HeaderJson(*best.Msg) : Json(nullptr);
  Json list = Json::array();
  for (const client::Response& r : responses) list.push_back(ResponseJson(r));
  line["responses"] = std::move(list);
  Json not_sent = Json::array();
  for (const client::NotSent& n : responses.NotSent) {
    not_sent.push_back(Json{{"count", n.Count}, {"reason", n.Reason}});
  }
  line["not_sent"] = std::move(not_sent);
  if (best.Msg && type == client::ResponseTypeCNAME) {
    line["answer"] = RecordsJson(best.Msg->answer);
  }
  WriteLine(out_, line);
  if (!best.Msg || type != client::ResponseTypeDelegation) return;

  // The new zone: the owner of the first NS record of the authority section.
  for (const dns::Record& rr : best.Msg->authority) {
    if (rr.type != dns::kTypeNS) continue;
    Json servers = Json::array();
    for (const client::Server& server : dcache_.Get(rr.name).second) {
      servers.push_back(
          Json{{"name", server.Name},
               {"ttl", server.TTL},
               {"glue", server.HasGlue ? Json(server.Addrs) : Json::array()}});
    }
    WriteLine(out_, Json{{"type", "delegation"},
                         {"zone", rr.name},
                         {"servers", std::move(servers)}});
    return;
  }
}

void JsonReport::Cname(const std::string& alias, const std::string& target) {
  WriteLine(out_,
            Json{{"type", "cname"}, {"alias", alias}, {"target", target}});
}

void JsonReport::Result(client::Duration total, const dns::Message& reply) {
  WriteLine(out_, Json{{"type", "result"},
                       {"cold_best_path_ns", total.count()},
                       {"answer", RecordsJson(reply.answer)}});
}

void JsonReport::Failure(const std::string& text) {
  WriteLine(out_, Json{{"type", "error"}, {"error", text}});
}

}  // namespace zorvik::cli
