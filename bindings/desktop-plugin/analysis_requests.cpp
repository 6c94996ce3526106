/*
 * Decodes the JSON parameters of design checks and surface analyses into typed requests and words
 * the refusals. Both decoders work on a copy of the object: they take out the model id, drop
 * members that are null at the top level, and read what is left strictly, so an unknown member is
 * an error. Design check limits go through read_param, which works by position and so serves both
 * the object and the array form of "params". Low-level readers return a JsonError; the decoders
 * wrap its message in a bad_request, with a hint where one helps.
 */
#include "bindings/desktop-plugin/analysis_requests.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/surface_analysis/report_json.hpp"
#include "kernel/json/record.hpp"

namespace lv::desktop_plugin {
namespace {

using check::CheckParams;
using check::DirectionArg;
using check::LimitOverride;
using document::CommandError;
using json::JsonError;
using json::JsonValue;

constexpr std::string_view kMissingModelId = "missing string parameter 'modelId'";

// The position of a word is cast to check::Process, so this order must match the enum. The same
// holds for the heatmap words and check::HeatmapKind.
constexpr std::array<std::string_view, 6> kProcessWords = {"cnc",       "print_fdm",   "print_sla",
                                                           "injection", "sheet_metal", "general"};
constexpr std::array<std::string_view, 3> kHeatmapWords = {"thickness", "overhang", "none"};

// The params member at `index` of the declared order, from one value; a
// null at a three-state position switches the limit off, elsewhere it
// leaves the member absent.
std::expected<void, JsonError> read_param(CheckParams& params, std::size_t index, const JsonValue& value) {
  // Entries 0 to 12 must stand in the order of kCheckParamKeys, since the index comes from that
  // table or from the position in an array. Reordering one without the other would store a limit
  // in the wrong member without any error.
  LimitOverride* limits[] = {&params.min_wall,
                             &params.max_wall,
                             &params.min_hole_diameter,
                             &params.max_hole_depth_ratio,
                             &params.min_edge_distance_ratio,
                             &params.min_hole_spacing_ratio,
                             &params.tool_radius,
                             &params.max_pocket_depth_ratio,
                             &params.overhang_angle,
                             &params.max_bridge,
                             &params.min_draft,
                             &params.sheet_tolerance,
                             &params.min_bend_radius_ratio};
  if (index < std::size(limits)) {
    if (value.is_null()) {
      *limits[index] = LimitOverride::null();
      return {};
    }
    auto number = json::read_f64(value);
    if (!number) return std::unexpected(std::move(number.error()));
    *limits[index] = LimitOverride::of(*number);
    return {};
  }
  // The build volume also has three states, but its value is an array of exactly three numbers, so
  // it can't share the pointer table above.
  if (index == 13) {
    if (value.is_null()) {
      params.build_volume = check::ParamOverride<std::array<double, 3>>::null();
      return {};
    }
    auto volume = json::read_fixed_array<double, 3>(value, [](const JsonValue& e) { return json::read_f64(e); });
    if (!volume) return std::unexpected(std::move(volume.error()));
    params.build_volume = check::ParamOverride<std::array<double, 3>>::of(*volume);
    return {};
  }
  // From here on the members have no "off" state, and null means the same as leaving them out.
  if (value.is_null()) return {};
  switch (index) {
    case 14: {
      auto number = json::read_f64(value);
      if (!number) return std::unexpected(std::move(number.error()));
      params.min_feature = *number;
      return {};
    }
    case 15:
    case 16: {
      auto flag = json::read_bool(value);
      if (!flag) return std::unexpected(std::move(flag.error()));
      (index == 15 ? params.undercuts : params.standard_holes) = *flag;
      return {};
    }
    // Takes every index above 16 as the setups list, so a new key after it needs a case of its
    // own.
    default: {
      auto setups = json::read_sequence<DirectionArg>(value, read_direction_arg);
      if (!setups) return std::unexpected(std::move(setups.error()));
      params.setups = std::move(*setups);
      return {};
    }
  }
}

// Reads one top-level member. Null values don't get here, because decode_check_args has removed
// them, so each reader may insist on its own type.
std::expected<void, JsonError> read_request_member(check::CheckRequest& request, std::string_view key,
                                                   const JsonValue& value) {
  if (key == "process") {
    auto word = json::read_unit_word(value, kProcessWords);
    if (!word) return std::unexpected(std::move(word.error()));
    request.process = static_cast<check::Process>(*word);
  } else if (key == "heatmap") {
    auto word = json::read_unit_word(value, kHeatmapWords);
    if (!word) return std::unexpected(std::move(word.error()));
    request.heatmap = static_cast<check::HeatmapKind>(*word);
  } else if (key == "params") {
    auto params = read_check_params(value);
    if (!params) return std::unexpected(std::move(params.error()));
    request.params = std::move(*params);
  } else if (key == "buildDirection") {
    auto direction = read_direction_arg(value);
    if (!direction) return std::unexpected(std::move(direction.error()));
    request.build_direction = std::move(*direction);
  } else if (key == "bodyId") {
    auto body = json::read_string(value);
    if (!body) return std::unexpected(std::move(body.error()));
    request.body_id = std::move(*body);
  } else {
    return std::unexpected(json::json_error(json::unknown_field(key, json::expected_list(kCheckRequestKeys))));
  }
  return {};
}

// The object's members without those whose value is null.
json::JsonObject without_nulls(json::JsonObject object) {
  // The keys are gathered first and erased afterwards, so the object isn't changed while it is
  // being walked.
  std::vector<std::string> nulls;
  for (const json::JsonMember& member : object) {
    if (member.value.is_null()) nulls.push_back(member.key);
  }
  for (const std::string& key : nulls) object.erase(key);
  // Only the top level is filtered. A null inside "params" survives, which matters because there
  // it switches a limit off: {"params": {...}} keeps its inner nulls, while "params": null
  // disappears.
  return object;
}

// Takes "modelId" out of the copy; none when it is missing or no string.
std::optional<std::string> take_model_id(json::JsonObject& object) {
  // Taking the member out, rather than just reading it, keeps "modelId" from being refused later
  // as an unknown field.
  std::optional<JsonValue> id = object.take("modelId");
  if (!id || !id->is_string()) return std::nullopt;
  return std::move(*id->as_string());
}

}  // namespace

// Accepts a string, kept as it is, or an array of exactly three numbers. [0, 0, 1] is read as a
// vector, while [0, 0] and [0, 0, "1"] both end in the same mismatch error. The text isn't checked
// here.
std::expected<DirectionArg, JsonError> read_direction_arg(const JsonValue& value) {
  if (const std::string* text = value.as_string()) return DirectionArg(*text);
  if (const json::JsonArray* items = value.as_array(); items != nullptr && items->size() == 3) {
    std::array<double, 3> xyz{};
    bool numbers = true;
    for (std::size_t i = 0; i < 3 && numbers; ++i) {
      const json::JsonNumber* n = (*items)[i].as_number();
      numbers = n != nullptr;
      if (numbers) xyz[i] = json::number_to_f64(*n);
    }
    if (numbers) return DirectionArg(xyz);
  }
  return std::unexpected(json::json_error(json::untagged_mismatch("DirectionArg")));
}

// Accepts an object with named members or an array in the order of the keys. A short array leaves
// the remaining members at their defaults: [0.8, null] sets min_wall to 0.8, switches max_wall off
// and touches nothing else.
std::expected<CheckParams, JsonError> read_check_params(const JsonValue& value) {
  CheckParams params;
  if (const json::JsonObject* object = value.as_object()) {
    for (const json::JsonMember& member : *object) {
      std::optional<std::size_t> index;
      for (std::size_t i = 0; i < kCheckParamKeys.size(); ++i) {
        // The position found here is the index read_param expects, so named and positional input
        // share one reader.
        if (kCheckParamKeys[i] == member.key) index = i;
      }
      if (!index) {
        return std::unexpected(
            json::json_error(json::unknown_field(member.key, json::expected_list(kCheckParamKeys))));
      }
      if (auto read = read_param(params, *index, member.value); !read) return std::unexpected(std::move(read.error()));
    }
    return params;
  }
  if (const json::JsonArray* items = value.as_array()) {
    // Also keeps the index within the declared keys, which read_param doesn't check itself.
    if (items->size() > kCheckParamKeys.size()) {
      return std::unexpected(json::json_error(json::invalid_length(items->size(), json::kFewerElementsInArray)));
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (auto read = read_param(params, i, (*items)[i]); !read) return std::unexpected(std::move(read.error()));
    }
    return params;
  }
  return std::unexpected(
      json::json_error(json::invalid_type(json::describe_value(value), json::struct_text("CheckParams"))));
}

std::expected<check::CheckRequest, CommandError> decode_check_args(const JsonValue& request) {
  const json::JsonObject* given = request.as_object();
  if (given == nullptr) return std::unexpected(document::bad_request("check_design params must be an object"));
  // The caller's value is const, and the steps below remove members, so they need a copy.
  json::JsonObject copy = *given;
  std::optional<std::string> model_id = take_model_id(copy);
  // A null or numeric model id gives this same message, since take_model_id doesn't tell a wrong
  // type from an absent member.
  if (!model_id) return std::unexpected(document::bad_request(std::string(kMissingModelId)));
  check::CheckRequest out;
  out.model_id = std::move(*model_id);
  // Members in the object's own order, ascending bytes; the first refusal
  // is the one reported.
  for (const json::JsonMember& member : without_nulls(std::move(copy))) {
    if (auto read = read_request_member(out, member.key, member.value); !read) {
      return std::unexpected(document::bad_request(
          fmt::format("invalid check_design request: {}", read.error().message), std::string(kCheckRequestHint)));
    }
  }
  return out;
}

std::string criteria_members_hint() {
  return fmt::format("spec fields: {}, required; required is none | G0 | G1 | G2",
                     fmt::join(surface_analysis::kSpecNumberNames, ", "));
}

// Normalises the request before the shared options reader sees it: the model id is split off, a
// single body becomes a list, and the names in "spec" are checked. Returns the model id with the
// options.
std::expected<std::pair<std::string, surface_analysis::AnalyzeOptions>, CommandError> read_analyze_request(
    const JsonValue& params) {
  const json::JsonObject* given = params.as_object();
  if (given == nullptr) return std::unexpected(document::bad_request("analyze_surfaces params must be an object"));
  json::JsonObject copy = *given;
  std::optional<std::string> model_id = take_model_id(copy);
  if (!model_id) return std::unexpected(document::bad_request(std::string(kMissingModelId)));
  // Must come before the bodyId check, so that {"bodyId": null, "bodyIds": ["a"]} isn't refused
  // for giving both.
  copy = without_nulls(std::move(copy));
  // Rewrites the short form for the options reader: "bodyId": "a" becomes "bodyIds": ["a"]. The
  // value is moved unchecked, so a wrong type is left for that reader to judge.
  if (std::optional<JsonValue> body = copy.take("bodyId")) {
    if (copy.contains("bodyIds")) return std::unexpected(document::bad_request("give bodyId or bodyIds, not both"));
    json::JsonArray one;
    one.push_back(std::move(*body));
    copy.insert("bodyIds", std::move(one));
  }
  // Checked ahead of the options reader so that a misspelt name gets an error listing the accepted
  // ones. A "spec" that isn't an object skips this and goes on to that reader.
  if (const JsonValue* spec = copy.find("spec")) {
    if (const json::JsonObject* members = spec->as_object()) {
      for (const json::JsonMember& member : *members) {
        bool known = member.key == "required";
        for (std::string_view name : surface_analysis::kSpecNumberNames) known = known || member.key == name;
        if (!known) {
          return std::unexpected(
              document::bad_request(fmt::format("unknown spec field '{}'", member.key), criteria_members_hint()));
        }
      }
    }
  }
  auto options = surface_analysis::read_analyze_options(JsonValue(std::move(copy)));
  if (!options) {
    return std::unexpected(document::bad_request(
        fmt::format("invalid analyze_surfaces request: {}", options.error().message), std::string(kAnalyzeOptionsHint)));
  }
  return std::pair{std::move(*model_id), std::move(*options)};
}

}  // namespace lv::desktop_plugin
