#pragma once
// Materials and looks: list_materials (the desktop program's library of
// engineering materials), set_material (a library, custom or no material
// for a part, one body or an assembly component) and set_appearance (colour
// and finish of a part, a body or some faces; display only). A part change
// goes through apply_and_summarise: one apply_operations transaction, then
// a line naming the change and the part's bodies as they now are.

#include <asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::materials {

enum class Category { Metal, Plastic, Other };
enum class FinishArg { Polished, Brushed, Satin, Matte, Glossy, Textured };

struct ListMaterialsArgs {
  std::optional<std::string> query;
  std::optional<Category> category;
};

// A `material` argument: any JSON value (the handler judges it), with the
// hand-written schema of the three accepted forms.
struct MaterialValue {
  json::JsonValue value;
};

struct SetMaterialArgs {
  std::string model_id;
  MaterialValue material;
  std::optional<std::string> body_id;
  std::optional<std::string> component_id;
};

struct SetAppearanceArgs {
  std::string model_id;
  std::optional<std::string> body_id;
  std::optional<json::JsonValue> faces;
  std::optional<std::string> color;
  std::optional<FinishArg> finish;
  std::optional<double> metalness;
  std::optional<double> roughness;
  std::optional<double> clearcoat;
  std::optional<double> opacity;
  std::optional<std::string> name;
  std::optional<bool> reset;
  std::optional<bool> replace;
};

// list_materials, set_material, set_appearance.
ToolRegistry material_tools();

// The schema of `material`: a library id, a custom material object or null.
json::JsonValue material_schema();

// Sends the operations as one apply_operations transaction (strict, no dry
// run) and answers "{title} on part {model_id}: now at revision {r} (one
// undo step; geometry unchanged).", the part's summary without parameters
// and features, and the next-step line. A failure says whether anything was
// sent or changed.
asio::awaitable<protocol::ToolResult> apply_and_summarise(control::ControlClient& client, std::string model_id,
                                                          json::JsonArray operations, std::string title);
// The reply text of a successful apply_and_summarise.
std::string part_look_reply(std::string_view title, std::string_view model_id, const json::JsonValue& result);

// ---- list_materials ---------------------------------------------------------

json::JsonObject list_materials_params(const ListMaterialsArgs& args);
std::string list_materials_text(const json::JsonValue& result);

// ---- set_material ------------------------------------------------------------

// What a `material` argument becomes: the value sent and its label.
struct MaterialChoice {
  json::JsonValue value;
  std::string label;
};
std::expected<MaterialChoice, std::string> classify_material(const json::JsonValue& material);

// The part operation and its title, or the component's params.
struct MaterialRequest {
  // Set for a component (apply_assembly_operations), else a part change.
  std::optional<std::string> component_id;
  json::JsonObject operation;
  std::string title;
  std::string label;
};
std::expected<MaterialRequest, std::string> material_request(const SetMaterialArgs& args);
// The answer of a component's change: the sentence, then its bodies.
std::string component_material_text(std::string_view component_id, std::string_view model_id,
                                    std::string_view label, const json::JsonValue& result);

// ---- set_appearance -----------------------------------------------------------

struct AppearanceRequest {
  json::JsonObject operation;
  std::string title;
};
std::expected<AppearanceRequest, std::string> appearance_request(const SetAppearanceArgs& args);

}  // namespace lv::mcp::materials

namespace lv::mcp::args {

template <>
struct EnumDecl<materials::Category> {
  static constexpr std::string_view name = "Category";
  static constexpr EnumValue values[] = {{"metal"}, {"plastic"}, {"other"}};
};

template <>
struct EnumDecl<materials::FinishArg> {
  static constexpr std::string_view name = "FinishArg";
  static constexpr EnumValue values[] = {
      {"polished"},
      {"brushed"},
      {"satin"},
      {"matte"},
      {"glossy"},
      {"textured"}};
};

template <>
struct ArgType<materials::MaterialValue> {
  static json::JsonValue schema(SchemaBuilder&) { return materials::material_schema(); }
  static std::expected<materials::MaterialValue, json::JsonError> read(const json::JsonValue& v) {
    return materials::MaterialValue{v};
  }
};

template <>
struct RecordDecl<materials::ListMaterialsArgs> {
  using R = materials::ListMaterialsArgs;
  static constexpr std::string_view name = "ListMaterialsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::materials::ListMaterialsArgs";
  static constexpr std::string_view doc = "Arguments of `list_materials`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::query, "query",
            "Words to match."),
      field(&R::category, "category", "Only this category."));
};

template <>
struct RecordDecl<materials::SetMaterialArgs> {
  using R = materials::SetMaterialArgs;
  static constexpr std::string_view name = "SetMaterialArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::materials::SetMaterialArgs";
  static constexpr std::string_view doc = "Arguments of `set_material`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open part's (or assembly's) id.",
            {.aliases = {"modelId"}}),
      field(&R::material, "material",
            "A library id or name (list_materials), a custom {name, density (g/cm³), youngsModulus?, yieldStrength?, "
            "appearance?}, or null."),
      field(&R::body_id, "body_id",
            "One body. Default: the part's material.",
            {.aliases = {"bodyId"}}),
      field(&R::component_id, "component_id",
            "Assemblies: the component.",
            {.aliases = {"componentId"}}));
};

template <>
struct RecordDecl<materials::SetAppearanceArgs> {
  using R = materials::SetAppearanceArgs;
  static constexpr std::string_view name = "SetAppearanceArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::materials::SetAppearanceArgs";
  static constexpr std::string_view doc = "Arguments of `set_appearance`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open part's id.", {.aliases = {"modelId"}}),
      field(&R::body_id, "body_id",
            "One body; needed with faces.",
            {.aliases = {"bodyId"}}),
      field(&R::faces, "faces",
            "A face selector of body_id, e.g. {\"normal\": \"+Z\"} or {\"ids\": [3, 7]}.", {.types = {"object"}}),
      field(&R::color, "color",
            "\"#rrggbb\" or a colour name (black, white, grey, silver, red, orange, yellow, green, blue, ...)."),
      field(&R::finish, "finish",
            "A preset of roughness and clearcoat."),
      field(&R::metalness, "metalness", "0 paint or plastic to 1 bare metal."),
      field(&R::roughness, "roughness", "0 mirror to 1 diffuse."),
      field(&R::clearcoat, "clearcoat", "Clear lacquer, 0 to 1."),
      field(&R::opacity, "opacity", "1 opaque (default); 0.05 to 0.9 see-through."),
      field(&R::name, "name", "Name of the look."),
      field(&R::reset, "reset",
            "Remove the look at this level."),
      field(&R::replace, "replace",
            "Start from nothing instead of merging."));
};

}  // namespace lv::mcp::args
