#pragma once
// measure: one entity's size and kind, or the distances and the angle
// between two, measured by the desktop program; entities given explicitly
// or taken from what the user has selected in the window.

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::measure {

enum class EntityKind { Face, Edge, Body, Point };

struct EntityArg {
  EntityKind kind = EntityKind::Face;
  std::optional<std::string> body_id;
  std::optional<std::uint32_t> id;
  std::optional<std::array<double, 3>> point;
  std::optional<std::string> model_id;
};

struct MeasureArgs {
  std::optional<std::string> model_id;
  std::optional<EntityArg> a;
  std::optional<EntityArg> b;
};

// Nothing when the entity carries what its kind needs, else the refusal
// (labelled "a" or "b").
std::optional<std::string> check_entity_arg(const EntityArg& entity, std::string_view label);

// The entity as the desktop's `measure` takes it; absent fields left out.
json::JsonValue entity_ref_json(const EntityArg& entity);

// The entities of the user's selection (the `get_selection` reply) with
// their model id, or the refusal. A selected vertex is measured as its body.
struct SelectionEntities {
  std::string model_id;
  std::vector<EntityArg> entities;
};
std::expected<SelectionEntities, std::string> selection_entities(const json::JsonValue& reply);

// The answer: the reply rounded to four decimals, with the units note.
std::string measurement_text(const json::JsonValue& reply);

// The measurement tool group (measure).
ToolRegistry measure_tools();

}  // namespace lv::mcp::measure

namespace lv::mcp::args {

template <>
struct EnumDecl<measure::EntityKind> {
  static constexpr std::string_view name = "EntityKind";
  static constexpr EnumValue values[] = {{"face"}, {"edge"}, {"body"}, {"point"}};
};

template <>
struct RecordDecl<measure::EntityArg> {
  using R = measure::EntityArg;
  static constexpr std::string_view name = "EntityArg";
  static constexpr std::string_view type_path = "lumovessa_mcp::measure::EntityArg";
  static constexpr std::string_view doc = "";
  static constexpr json::TooLongArray too_long = json::TooLongArray::FewerElementsInArray;
  static constexpr auto fields = std::make_tuple(
      field(&R::kind, "kind",
            "face, edge (with body_id, id), body (with body_id) or point (with point)."),
      field(&R::body_id, "body_id", "Body id, e.g. \"b0\".",
            {.aliases = {"bodyId"}}),
      field(&R::id, "id", "Face or edge id (get_selection)."),
      field(&R::point, "point", "[x, y, z], mm."),
      field(&R::model_id, "model_id", "Another model than the tool's.",
            {.aliases = {"modelId"}}));
};

template <>
struct RecordDecl<measure::MeasureArgs> {
  using R = measure::MeasureArgs;
  static constexpr std::string_view name = "MeasureArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::measure::MeasureArgs";
  static constexpr std::string_view doc = "Arguments of `measure`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open model's id; may be left out with the selection.",
            {.aliases = {"modelId"}, .default_json = "null"}),
      field(&R::a, "a", "The first entity; omit both to measure the user's selection."),
      field(&R::b, "b",
            "A second entity: distance, centre distance, angle."));
};

}  // namespace lv::mcp::args
