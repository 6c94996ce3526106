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
  static constexpr std::string_view doc = "Library category filter.";
  static constexpr EnumValue values[] = {{"metal"}, {"plastic"}, {"other"}};
};

template <>
struct EnumDecl<materials::FinishArg> {
  static constexpr std::string_view name = "FinishArg";
  static constexpr std::string_view doc = "Surface finish preset.";
  static constexpr EnumValue values[] = {
      {"polished", "Mirror-like."},
      {"brushed", "Brushed metal (directional highlights)."},
      {"satin", "Soft sheen; also good for anodised aluminium and moulded plastic."},
      {"matte", "Flat, no highlights (powder coat, raw 3D print)."},
      {"glossy", "Paint or gloss plastic with a clear coat."},
      {"textured", "Bead-blasted / textured plastic."}};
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
            "Optional search text matched against ids, names and common aliases, e.g. \"aluminium\",\n\"stainless\", "
            "\"nylon\", \"delrin\". Omit to list everything."),
      field(&R::category, "category", "Optional category filter: \"metal\", \"plastic\" or \"other\"."));
};

template <>
struct RecordDecl<materials::SetMaterialArgs> {
  using R = materials::SetMaterialArgs;
  static constexpr std::string_view name = "SetMaterialArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::materials::SetMaterialArgs";
  static constexpr std::string_view doc = "Arguments of `set_material`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Id of an open part (or assembly with component_id). Never guess it.",
            {.aliases = {"modelId"}}),
      field(&R::material, "material",
            "The material: a library id or name from list_materials (e.g. \"aluminium_6061\", \"stainless 304\",\n"
            "\"abs\", \"pla\"), a custom material object {\"name\": \"PU foam\", \"density\": 0.05} (density in "
            "g/cm³;\noptional youngsModulus in GPa, yieldStrength in MPa, appearance), or null to remove the\n"
            "assignment."),
      field(&R::body_id, "body_id",
            "Part body id such as \"b1\" to override only that body. Omit to set the part's material (the\ndefault "
            "of every body).",
            {.aliases = {"bodyId"}}),
      field(&R::component_id, "component_id",
            "Assemblies: the component id whose material to override (default: the part's own).",
            {.aliases = {"componentId"}}));
};

template <>
struct RecordDecl<materials::SetAppearanceArgs> {
  using R = materials::SetAppearanceArgs;
  static constexpr std::string_view name = "SetAppearanceArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::materials::SetAppearanceArgs";
  static constexpr std::string_view doc = "Arguments of `set_appearance`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Id of an open part. Never guess it.", {.aliases = {"modelId"}}),
      field(&R::body_id, "body_id",
            "Body id such as \"b0\" to style one body; omit to style the whole part. Required with\n`faces`.",
            {.aliases = {"bodyId"}}),
      field(&R::faces, "faces",
            "Face selector that limits the look to some faces of body_id; the fields of the shell and\ndraft "
            "selectors, e.g. {\"normal\": \"+Z\"}, {\"plane\": \"max_x\"}, {\"surface\": \"cylinder\", "
            "\"concave\": true}\n(hole walls) or {\"ids\": [3, 7]} with face ids from get_selection."),
      field(&R::color, "color",
            "sRGB colour \"#rrggbb\" (e.g. anodised blue \"#2a5db0\", safety orange \"#ff6f00\") or a basic "
            "name:\nblack, white, grey, silver, red, orange, yellow, gold, green, teal, blue, navy, purple, pink, "
            "brown."),
      field(&R::finish, "finish",
            "Finish preset: polished, brushed, satin, matte, glossy or textured. Sets roughness and\nclear coat "
            "unless those are given."),
      field(&R::metalness, "metalness", "0 = paint or plastic, 1 = bare metal. Default: the material's."),
      field(&R::roughness, "roughness", "0 = mirror, 1 = fully diffuse."),
      field(&R::clearcoat, "clearcoat", "Clear lacquer layer, 0 to 1."),
      field(&R::opacity, "opacity", "1 = opaque (default); 0.05 to 0.9 is see-through (glass, clear plastic)."),
      field(&R::name, "name", "Display name of the look, e.g. \"Anodised blue\"."),
      field(&R::reset, "reset",
            "true removes the appearance at this level, so that the material's or the part's look\nshows again."),
      field(&R::replace, "replace",
            "true replaces the existing appearance instead of merging the given fields into it."));
};

}  // namespace lv::mcp::args
