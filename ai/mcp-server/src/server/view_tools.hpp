#pragma once
// The tools that show models in the user's window and steer its viewport:
// render_views (images rendered off screen), set_view, set_display_mode,
// fit_view and get_selection, and set_selection, which points at bodies,
// faces, edges and vertices by selecting them. Each checks its arguments,
// sends one control method (the desktop hands them to its window) and turns
// the reply into the text, and for render_views the images, the AI client
// reads. The requests and texts are built by the pure functions below.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "ai/mcp-server/src/server/view_args.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp {

// ---- set_display_mode arguments ---------------------------------------------

enum class DisplayMode { ShadedEdges, Shaded, Wireframe, HiddenLines, Zebra, Curvature };
enum class CurvatureKind { Gaussian, Mean, Max, Min, MaxAbs };
enum class ZebraDirection { Vertical, Horizontal };

struct SetDisplayModeArgs {
  DisplayMode mode = DisplayMode::ShadedEdges;
  std::optional<CurvatureKind> kind;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<bool> auto_range;
  std::optional<std::uint32_t> stripes;
  std::optional<double> width;
  std::optional<ZebraDirection> direction;
  std::optional<bool> invert;
  std::optional<std::string> model_id;
};

// ---- set_selection arguments ----------------------------------------------

// A face, edge or vertex id: a whole number from 0 to 2^64 - 1.
struct EntityId {
  std::uint64_t value = 0;
};

struct SelectItem {
  std::string model_id;
  std::string kind;
  std::string body_id;
  std::optional<EntityId> id;
};

struct SetSelectionArgs {
  std::vector<SelectItem> items;
};

// Most items one set_selection call selects.
inline constexpr std::size_t kMaxSelectionItems = 500;
// Most distinct views one render_views call renders; the image size range.
inline constexpr std::size_t kMaxRenderViews = 8;
inline constexpr std::uint32_t kMinImageSide = 64;
inline constexpr std::uint32_t kMaxImageSide = 2048;
inline constexpr std::uint32_t kDefaultImageWidth = 800;
inline constexpr std::uint32_t kDefaultImageHeight = 600;

// The viewport tools in their order of registration: render_views, set_view,
// set_display_mode, fit_view, get_selection.
ToolRegistry view_tools();
// set_selection, the selection group by itself.
ToolRegistry selection_tools();

// ---- render_views -----------------------------------------------------------

// The request: the views without repeats (at most 8), every other member
// only when given. Refusals carry the message of the first failed check.
std::expected<json::JsonObject, std::string> render_views_params(const RenderViewsArgs& args);

// The answer to a reply: the line naming the images, then one image item per
// image in the reply's order. A reply of the wrong shape gives the message
// of the protocol error instead.
std::expected<protocol::ToolResult, std::string> render_views_result(const json::JsonValue& reply,
                                                                     const RenderViewsArgs& args);

// ---- set_view, fit_view, get_selection -----------------------------------------

std::expected<json::JsonObject, std::string> set_view_params(const SetViewArgs& args);
// "In the user's Lumovessa window: {pieces}." from the arguments and reply.
std::string set_view_text(const SetViewArgs& args, const json::JsonValue& reply);

json::JsonObject fit_params(const FitViewArgs& args);
std::string fit_text(const FitViewArgs& args);

// The selection of a get_selection reply: count, items rounded to four
// decimals, and the note that asks for a selection when there is none.
std::string selection_text(const json::JsonValue& reply);

// ---- set_display_mode ----------------------------------------------------------

std::string_view display_mode_word(DisplayMode mode);
std::expected<json::JsonObject, std::string> display_mode_params(const SetDisplayModeArgs& args);
// `reply` is the window's answer; a curvature map names the model it is on.
std::string display_mode_text(DisplayMode mode, const json::JsonValue& reply = json::JsonValue());

// ---- set_selection ------------------------------------------------------------

std::expected<json::JsonObject, std::string> set_selection_params(const SetSelectionArgs& args);
// The sentence for `requested` items and the reply's `selected` count.
std::string set_selection_text(std::size_t requested, const json::JsonValue& reply);

}  // namespace lv::mcp

namespace lv::mcp::args {

template <>
struct EnumDecl<DisplayMode> {
  static constexpr std::string_view name = "DisplayMode";
  static constexpr EnumValue values[] = {
      {"shaded-edges"},
      {"shaded"},
      {"wireframe"},
      {"hidden-lines"},
      {"zebra"},
      {"curvature"}};
};

// Five kinds in the schema; the reader also takes a capitalised spelling of
// the first four and "max_abs".
template <>
struct ArgType<CurvatureKind> {
  static json::JsonValue schema(SchemaBuilder& b);
  static std::expected<CurvatureKind, json::JsonError> read(const json::JsonValue& v);
};

template <>
struct EnumDecl<ZebraDirection> {
  static constexpr std::string_view name = "ZebraDirection";
  static constexpr EnumValue values[] = {{"vertical"}, {"horizontal"}};
};

template <>
struct RecordDecl<SetDisplayModeArgs> {
  using R = SetDisplayModeArgs;
  static constexpr std::string_view name = "SetDisplayModeArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SetDisplayModeArgs";
  static constexpr std::string_view doc = "Arguments of `set_display_mode`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::mode, "mode", "shaded-edges is the usual CAD look."),
      field(&R::kind, "kind",
            "Curvature quantity (first default mean); mean and gaussian are blue negative, red positive."),
      field(&R::min, "min",
            "Curvature: low end of the colour range, 1/mm (1/mm² for gaussian). Default: automatic."),
      field(&R::max, "max", "Curvature: high end of the colour range."),
      field(&R::auto_range, "auto_range", "Curvature: back to the automatic range (5th to 95th percentile).",
            {.aliases = {"autoRange"}}),
      field(&R::stripes, "stripes",
            "Zebra: 4 to 96 stripes. Default 24."),
      field(&R::width, "width",
            "Zebra: light share of a stripe period, 0.1 to 0.9. Default 0.5."),
      field(&R::direction, "direction",
            "Zebra: default vertical; look at both."),
      field(&R::invert, "invert", "Zebra: swap black and white."),
      field(&R::model_id, "model_id",
            "Curvature: the model to map; it becomes the active model. Default: the active model.",
            {.aliases = {"modelId"}}));
};

template <>
struct ArgType<EntityId> {
  static json::JsonValue schema(SchemaBuilder&) { return unsigned_schema(); }
  static std::expected<EntityId, json::JsonError> read(const json::JsonValue& v) {
    auto r = json::read_u64(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return EntityId{*r};
  }
};

template <>
struct RecordDecl<SelectItem> {
  using R = SelectItem;
  static constexpr std::string_view name = "SelectItem";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SelectItem";
  static constexpr std::string_view doc = "";
  static constexpr json::TooLongArray too_long = json::TooLongArray::FewerElementsInArray;
  static constexpr std::size_t min_elements = 4;
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Model id.", {.aliases = {"modelId"}}),
      field(&R::kind, "kind", "body, face, edge or vertex."),
      field(&R::body_id, "body_id", "Body id; an assembly component's body is \"component/body\".",
            {.aliases = {"bodyId"}}),
      field(&R::id, "id", "Face, edge or vertex id."));
};

template <>
struct RecordDecl<SetSelectionArgs> {
  using R = SetSelectionArgs;
  static constexpr std::string_view name = "SetSelectionArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SetSelectionArgs";
  static constexpr std::string_view doc = "Arguments of `set_selection`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::items, "items", "At most 500; [] clears the selection."));
};

}  // namespace lv::mcp::args
