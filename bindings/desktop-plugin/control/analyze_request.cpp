/*
 * Turns the params of analyze_surfaces into a model id and analysis options, stopping at the first
 * failure. It works on a copy of the members, and the order of steps matters: modelId is taken out
 * first, nulls are dropped before bodyId is folded into bodyIds, and spec names are checked before
 * surface_analysis reads what is left. The name check and the hint text use the same name list, so
 * they stay in agreement.
 */
#include "bindings/desktop-plugin/control/analyze_request.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/surface_analysis/report_json.hpp"

namespace lv::desktop_plugin::control {
namespace {

constexpr std::string_view kRequiredField = "required";

bool is_spec_field(std::string_view name) {
  if (name == kRequiredField) return true;
  for (const std::string_view field : surface_analysis::kSpecNumberNames) {
    if (field == name) return true;
  }
  return false;
}

ControlError refused(std::string message, std::optional<std::string> hint = std::nullopt) {
  return document::bad_request(std::move(message), std::move(hint));
}

}  // namespace

std::string analyze_spec_fields_hint() {
  std::string fields;
  for (const std::string_view field : surface_analysis::kSpecNumberNames) {
    fields += field;
    fields += ", ";
  }
  fields += kRequiredField;
  return fmt::format("spec fields: {}; required is none | G0 | G1 | G2", fields);
}

std::expected<AnalyzeSurfacesRequest, ControlError> read_analyze_surfaces_request(const json::JsonValue& params) {
  const json::JsonObject* given = params.as_object();
  if (given == nullptr) return std::unexpected(refused("analyze_surfaces params must be an object"));
  json::JsonObject members = *given;
  AnalyzeSurfacesRequest request;
  {
    auto model = members.take("modelId");
    if (!model || !model->is_string()) return std::unexpected(refused("missing string parameter 'modelId'"));
    request.model_id = *model->as_string();
  }
  // Keys are collected first and erased afterwards, because erasing would disturb the loop over
  // the same members.
  std::vector<std::string> nulls;
  for (const json::JsonMember& member : members) {
    if (member.value.is_null()) nulls.push_back(member.key);
  }
  for (const std::string& key : nulls) members.erase(key);
  // With nulls already gone, a null bodyId beside bodyIds is no conflict. A bodyId of "b0" becomes
  // bodyIds ["b0"], its type still unchecked.
  if (auto body = members.take("bodyId")) {
    if (members.contains("bodyIds")) return std::unexpected(refused("give bodyId or bodyIds, not both"));
    json::JsonArray one;
    one.push_back(std::move(*body));
    members.insert("bodyIds", std::move(one));
  }
  // Only names are checked here. Values, nulls inside spec and a spec that is not an object pass
  // on to read_analyze_options.
  if (const json::JsonValue* spec = members.find("spec")) {
    // Members come in key order, so the first unknown one is the first in
    // byte order.
    if (const json::JsonObject* fields = spec->as_object()) {
      for (const json::JsonMember& field : *fields) {
        if (!is_spec_field(field.key)) {
          return std::unexpected(refused(fmt::format("unknown spec field '{}'", field.key), analyze_spec_fields_hint()));
        }
      }
    }
  }
  auto options = surface_analysis::read_analyze_options(json::JsonValue(std::move(members)));
  if (!options) {
    return std::unexpected(refused(fmt::format("invalid analyze_surfaces request: {}", options.error().message),
                                   std::string(kAnalyzeOptionsHint)));
  }
  request.options = std::move(*options);
  return request;
}

}  // namespace lv::desktop_plugin::control
