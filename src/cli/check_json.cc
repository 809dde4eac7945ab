#include "cli/check_json.h"

#include <string>
#include <vector>

namespace zorvik::cli {
namespace {

void Strings(JsonWriter& json, const std::vector<std::string>& items) {
  json.BeginArray();
  for (const std::string& item : items) json.String(item);
  json.EndArray();
}

}  // namespace

void FindingsJson(JsonWriter& json, const check::StepFindings& findings) {
  json.Key("check").BeginArray();
  for (const check::Finding& f : findings.findings) {
    json.BeginObject()
        .Key("kind")
        .String(check::KindName(f.kind))
        .Key("severity")
        .String(check::SeverityName(check::SeverityOf(f.kind)))
        .Key("zone")
        .String(f.zone)
        .Key("servers");
    Strings(json, f.servers);
    json.Key("addresses");
    Strings(json, f.addresses);
    json.Key("expected")
        .String(f.expected)
        .Key("found")
        .String(f.found)
        .Key("text")
        .String(f.text)
        .EndObject();
  }
  json.EndArray();
}

void CheckSummaryJson(JsonWriter& json, const check::Totals& t) {
  json.Key("check")
      .BeginObject()
      .Key("findings")
      .Int(t.faults)
      .Key("notes")
      .Int(t.notes)
      .Key("zones")
      .Int(t.zones)
      .EndObject();
}

}  // namespace zorvik::cli
