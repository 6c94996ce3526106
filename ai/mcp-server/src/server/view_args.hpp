/*
 * Describes, as plain structs plus compile-time declarations, what callers may pass to
 * render_views, set_view and fit_view. Each struct holds the values once read; the matching
 * specialization in lv::mcp::args ties its members to JSON names, help texts, bounds and aliases.
 * Optional members keep "not given" apart from a given value, so the request builders can pass on
 * just what the caller chose. Rules that span several members, such as view against from, are
 * checked by those builders and not expressed here.
 */
#pragma once
// The argument records of the viewport tools: the view names, projection and
// section plane that set_view and render_views share, render_views' own
// views, backgrounds, qualities and body filters, and fit_view's model. Each
// declaration drives both the reader and the schema the AI client is shown.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp {

// The order must match EnumDecl<ViewName>::values below, whose entries hold a word and no
// enumerator: Iso is seventh here and "iso" is seventh there. The same holds for the other
// enumerations and their word lists.
enum class ViewName { Front, Back, Left, Right, Top, Bottom, Iso };
enum class ProjectionArg { Ortho, Persp };
// Off is a value of its own so that a caller can ask for no section, which differs from leaving
// the section argument out.
enum class SectionAxis { X, Y, Z, Off };

// A default-constructed value means no section, because axis starts at Off. offset and flip stay
// empty unless given, and section_param then omits them: axis Y alone becomes {"axis": "y"}.
struct SectionArgs {
  SectionAxis axis = SectionAxis::Off;
  std::optional<double> offset;
  std::optional<bool> flip;
};

struct CustomView {
  // All zeros until read, which usable_direction refuses, so a direction nobody filled in cannot
  // reach a request.
  std::array<double, 3> from{};
  std::optional<std::string> name;
  bool operator==(const CustomView&) const = default;
};

// A standard view name is tried first, then a custom direction.
using ViewSpec = std::variant<ViewName, CustomView>;

enum class Background { Gradient, White, Transparent, Environment };
enum class RenderQuality { Standard, Render };
enum class Environment { Studio, Outdoor, Warehouse };

// render_views_params refuses an empty list here, whereas an empty hide list is allowed.
struct IsolateArgs {
  std::vector<std::string> bodies;
};

// Some members depend on others: environment needs quality Render, and scene set to true excludes
// model_id, isolate and hide. The struct itself can hold any combination, so render_views_params
// has to enforce this.
struct RenderViewsArgs {
  std::optional<std::vector<ViewSpec>> views;
  std::optional<ProjectionArg> projection;
  // When a side is absent nothing is sent for it, and the text that goes with the images names the
  // default size instead.
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<Background> background;
  std::optional<RenderQuality> quality;
  std::optional<Environment> environment;
  std::optional<SectionArgs> section;
  std::optional<bool> include_references;
  std::optional<std::string> model_id;
  // false acts like not given: it is not sent, and model_id, isolate and hide stay usable.
  std::optional<bool> scene;
  std::optional<bool> include_selection;
  std::optional<IsolateArgs> isolate;
  std::optional<std::vector<std::string>> hide;
};

// view and from exclude each other, and at least one member other than fit must be given, or
// set_view_params refuses the call.
struct SetViewArgs {
  std::optional<ViewName> view;
  std::optional<std::array<double, 3>> from;
  // Only an explicit false clashes with model_id; leaving fit out does not.
  std::optional<bool> fit;
  std::optional<ProjectionArg> projection;
  // Empty sends no section at all, while a value whose axis is Off sends "off".
  std::optional<SectionArgs> section;
  std::optional<std::string> model_id;
};

struct FitViewArgs {
  std::optional<std::string> model_id;
};

// The words of the enumerations, as requests carry them.
std::string_view view_name_word(ViewName view);
std::string_view projection_word(ProjectionArg projection);
std::string_view background_word(Background background);
std::string_view quality_word(RenderQuality quality);
std::string_view environment_word(Environment environment);

// A section as requests carry it: "off", or {axis, offset?, flip?} with only
// the members given. Refuses a non-finite offset with "section offset must
// be a finite number (mm)".
std::expected<json::JsonValue, std::string> section_param(const SectionArgs& section);

// Whether a direction may aim a camera: finite, and x² + y² + z² at least
// 1e-18 (a vector of length 1e-9 still passes).
bool usable_direction(const std::array<double, 3>& direction);

}  // namespace lv::mcp

namespace lv::mcp::args {

template <>
struct EnumDecl<ViewName> {
  static constexpr std::string_view name = "ViewName";
  static constexpr EnumValue values[] = {{"front"}, {"back"}, {"left"}, {"right"}, {"top"}, {"bottom"}, {"iso"}};
};

template <>
struct EnumDecl<ProjectionArg> {
  static constexpr std::string_view name = "ProjectionArg";
  static constexpr EnumValue values[] = {
      {"ortho"},
      {"persp"}};
};

template <>
struct EnumDecl<SectionAxis> {
  static constexpr std::string_view name = "SectionAxis";
  // Callers write "off" inside the object form, {"axis": "off"}; section_param then sends the bare
  // string "off" in its place.
  static constexpr EnumValue values[] = {{"x"}, {"y"}, {"z"}, {"off"}};
};

template <>
struct RecordDecl<SectionArgs> {
  using R = SectionArgs;
  static constexpr std::string_view name = "SectionArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SectionArgs";
  static constexpr std::string_view doc = "";
  static constexpr json::TooLongArray too_long = json::TooLongArray::FewerElementsInArray;
  static constexpr std::size_t min_elements = 3;
  // These are the names a caller writes. section_param spells the request's keys separately, so
  // renaming an entry here leaves the request unchanged.
  static constexpr auto fields = std::make_tuple(
      field(&R::axis, "axis", "off: no section."),
      field(&R::offset, "offset",
            "Plane position along the axis, mm. Default: the middle of the model."),
      field(&R::flip, "flip",
            "Keep the other side (by default the +axis side is removed)."));
};

template <>
struct RecordDecl<CustomView> {
  using R = CustomView;
  static constexpr std::string_view name = "CustomView";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::CustomView";
  static constexpr std::string_view doc = "";
  static constexpr auto fields = std::make_tuple(
      field(&R::from, "from",
            "Direction from the model toward the camera, e.g. [0, 0, -1] from below; a face normal looks straight at "
            "the face."),
      field(&R::name, "name", "Label of the image."));
};

template <>
struct UnionDecl<ViewSpec> {
  static constexpr std::string_view name = "ViewSpec";
  static constexpr std::string_view doc = "";
  // Listed in the order of the variant's alternatives: Named stands for ViewName at index 0,
  // Custom for CustomView at index 1.
  static constexpr UnionAlternative alternatives[] = {{"Named"}, {"Custom"}};
};

template <>
struct EnumDecl<Background> {
  static constexpr std::string_view name = "Background";
  static constexpr EnumValue values[] = {
      {"gradient"},
      {"white"},
      {"transparent"},
      {"environment"}};
};

template <>
struct EnumDecl<RenderQuality> {
  static constexpr std::string_view name = "RenderQuality";
  static constexpr EnumValue values[] = {
      {"standard"},
      {"render"}};
};

template <>
struct EnumDecl<Environment> {
  static constexpr std::string_view name = "Environment";
  static constexpr EnumValue values[] = {{"studio"},
                                         {"outdoor"},
                                         {"warehouse"}};
};

template <>
struct RecordDecl<IsolateArgs> {
  using R = IsolateArgs;
  static constexpr std::string_view name = "IsolateArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::IsolateArgs";
  static constexpr std::string_view doc = "";
  // The bound states the minimum in the declaration; render_views_params tests for an empty list
  // as well, so its refusal does not depend on this entry.
  static constexpr auto fields = std::make_tuple(field(
      &R::bodies, "bodies", "Body ids of the model (get_model_info bodies[].id), at least one.",
      {.bounds = {.min_length = 1}}));
};

template <>
struct RecordDecl<RenderViewsArgs> {
  using R = RenderViewsArgs;
  static constexpr std::string_view name = "RenderViewsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::RenderViewsArgs";
  static constexpr std::string_view doc = "Arguments of `render_views`.";
  // Entries bind through member pointers, so their order may differ from the struct's:
  // include_selection is last here but comes before isolate there. The limits 8, 64 and 2048 are
  // literals, separate from the constants that render_views_params checks against, and the help
  // texts repeat them, so a changed limit has to be changed in all of these places.
  static constexpr auto fields = std::make_tuple(
      field(&R::views, "views",
            "1 to 8: front, back, left, right, top, bottom, iso or {\"from\": [x, y, z], \"name\"?}. Default iso, "
            "front, top, right.",
            {.bounds = {.min_length = 1, .max_length = 8}}),
      field(&R::projection, "projection",
            "Default: the user's."),
      field(&R::width, "width", "Pixels, 64 to 2048. Default 800.",
            {.bounds = {.minimum = 64, .maximum = 2048}}),
      field(&R::height, "height", "Pixels, 64 to 2048. Default 600.",
            {.bounds = {.minimum = 64, .maximum = 2048}}),
      field(&R::background, "background",
            "Default gradient (environment with quality render); transparent is a PNG with alpha."),
      field(&R::quality, "quality",
            "standard: CAD look with edges (default); render: materials, light, shadow, no edges."),
      field(&R::environment, "environment",
            "Light of quality render. Default studio."),
      field(&R::section, "section",
            "A cut for these images, {axis, offset?, flip?}, or {\"axis\": \"off\"}. Default: the user's section "
            "view."),
      field(&R::include_references, "include_references",
            "Show the reference images (add_reference).",
            {.aliases = {"includeReferences"}}),
      field(&R::model_id, "model_id",
            "The model to render. Default: the active model.",
            {.aliases = {"modelId"}}),
      field(&R::scene, "scene", "Render every open model (not with model_id, isolate or hide)."),
      field(&R::isolate, "isolate",
            "Only these bodies: {\"bodies\": [\"b0\", ...]}."),
      field(&R::hide, "hide",
            "Body ids to leave out."),
      field(&R::include_selection, "include_selection",
            "Draw the user's selection highlight.", {.aliases = {"includeSelection"}}));
};

template <>
struct RecordDecl<SetViewArgs> {
  using R = SetViewArgs;
  static constexpr std::string_view name = "SetViewArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SetViewArgs";
  static constexpr std::string_view doc = "Arguments of `set_view`.";
  // view and from are independent entries, so nothing in this list bars giving both; that rule
  // lives in set_view_params.
  static constexpr auto fields = std::make_tuple(
      field(&R::view, "view",
            "A standard view."),
      field(&R::from, "from",
            "Or a direction from the model toward the camera [x, y, z]."),
      field(&R::fit, "fit", "Zoom to fit. Default true."),
      field(&R::projection, "projection",
            "Kept until changed."),
      field(&R::section, "section",
            "The user's section view (kept until changed): {axis, offset?, flip?} or {\"axis\": \"off\"}."),
      field(&R::model_id, "model_id", "Fit this model instead of everything.",
            {.aliases = {"modelId"}}));
};

template <>
struct RecordDecl<FitViewArgs> {
  using R = FitViewArgs;
  static constexpr std::string_view name = "FitViewArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::FitViewArgs";
  static constexpr std::string_view doc = "Arguments of `fit_view`.";
  // modelId is declared as a second spelling of model_id; it is also the key that the request
  // itself uses.
  static constexpr auto fields = std::make_tuple(field(
      &R::model_id, "model_id", "The model to fit. Default: everything.",
      {.aliases = {"modelId"}}));
};

}  // namespace lv::mcp::args
