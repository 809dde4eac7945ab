#include "cli/dnssec_json.h"

#include <cstdint>

#include "cli/dnssec_text.h"

namespace zorvik::cli {
namespace {

void ReasonJson(JsonWriter& json, const std::optional<dnssec::Reason>& reason) {
  if (!reason) return;
  json.Key("ede").Int(static_cast<int64_t>(reason->code));
  json.Key("reason").String(reason->text);
}

}  // namespace

void ServerVerdictJson(JsonWriter& json, const dnssec::ServerVerdict& verdict) {
  json.BeginObject().Key("security").String(SecurityText(verdict.security));
  ReasonJson(json, verdict.reason);
  json.EndObject();
}

void StepVerdictJson(JsonWriter& json, const dnssec::StepVerdict& verdict) {
  json.BeginObject()
      .Key("zone")
      .String(verdict.zone)
      .Key("security")
      .String(SecurityText(verdict.step.security))
      .Key("link")
      .String(verdict.link);
  ReasonJson(json, verdict.step.reason);
  json.EndObject();
}

void RunVerdictJson(JsonWriter& json, const dnssec::RunVerdict& verdict) {
  json.BeginObject().Key("security").String(SecurityText(verdict.security));
  if (verdict.security == dnssec::Security::kInsecure ||
      verdict.security == dnssec::Security::kBogus || !verdict.zone.empty()) {
    json.Key("zone").String(verdict.zone);
  }
  if (verdict.security == dnssec::Security::kBogus) {
    json.Key("bogus_servers")
        .Int(static_cast<int64_t>(verdict.bogus_servers))
        .Key("servers")
        .Int(static_cast<int64_t>(verdict.servers));
  }
  if (!verdict.proof.empty()) json.Key("proof").String(verdict.proof);
  ReasonJson(json, verdict.reason);
  if (verdict.security == dnssec::Security::kBogus && !verdict.bogus.empty()) {
    json.Key("zones").BeginArray();
    for (const dnssec::BogusZone& zone : verdict.bogus) {
      json.BeginObject()
          .Key("zone")
          .String(zone.zone)
          .Key("bogus_servers")
          .Int(static_cast<int64_t>(zone.bogus_servers))
          .Key("servers")
          .Int(static_cast<int64_t>(zone.servers));
      ReasonJson(json, zone.reason);
      json.EndObject();
    }
    json.EndArray();
    json.Key("fastest")
        .BeginObject()
        .Key("security")
        .String(SecurityText(verdict.fastest));
    if (!verdict.fastest_zone.empty())
      json.Key("zone").String(verdict.fastest_zone);
    json.EndObject();
  }
  json.EndObject();
}

}  // namespace zorvik::cli
