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

enum class ViewName { Front, Back, Left, Right, Top, Bottom, Iso };
enum class ProjectionArg { Ortho, Persp };
enum class SectionAxis { X, Y, Z, Off };

struct SectionArgs {
  SectionAxis axis = SectionAxis::Off;
  std::optional<double> offset;
  std::optional<bool> flip;
};

struct CustomView {
  std::array<double, 3> from{};
  std::optional<std::string> name;
  bool operator==(const CustomView&) const = default;
};

// A standard view name is tried first, then a custom direction.
using ViewSpec = std::variant<ViewName, CustomView>;

enum class Background { Gradient, White, Transparent, Environment };
enum class RenderQuality { Standard, Render };
enum class Environment { Studio, Outdoor, Warehouse };

struct IsolateArgs {
  std::vector<std::string> bodies;
};

struct RenderViewsArgs {
  std::optional<std::vector<ViewSpec>> views;
  std::optional<ProjectionArg> projection;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<Background> background;
  std::optional<RenderQuality> quality;
  std::optional<Environment> environment;
  std::optional<SectionArgs> section;
  std::optional<bool> include_references;
  std::optional<std::string> model_id;
  std::optional<bool> scene;
  std::optional<bool> include_selection;
  std::optional<IsolateArgs> isolate;
  std::optional<std::vector<std::string>> hide;
};

struct SetViewArgs {
  std::optional<ViewName> view;
  std::optional<std::array<double, 3>> from;
  std::optional<bool> fit;
  std::optional<ProjectionArg> projection;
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
  static constexpr std::string_view doc = "Named standard view.";
  static constexpr EnumValue values[] = {{"front"}, {"back"}, {"left"}, {"right"}, {"top"}, {"bottom"}, {"iso"}};
};

template <>
struct EnumDecl<ProjectionArg> {
  static constexpr std::string_view name = "ProjectionArg";
  static constexpr std::string_view doc = "Camera projection.";
  static constexpr EnumValue values[] = {
      {"ortho", "Orthographic (no perspective distortion; true proportions). The app default."},
      {"persp", "Perspective (natural look)."}};
};

template <>
struct EnumDecl<SectionAxis> {
  static constexpr std::string_view name = "SectionAxis";
  static constexpr std::string_view doc = "Axis of a section plane, or \"off\".";
  static constexpr EnumValue values[] = {{"x"}, {"y"}, {"z"}, {"off"}};
};

template <>
struct RecordDecl<SectionArgs> {
  using R = SectionArgs;
  static constexpr std::string_view name = "SectionArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SectionArgs";
  static constexpr std::string_view doc = "A section plane perpendicular to a world axis.";
  static constexpr json::TooLongArray too_long = json::TooLongArray::FewerElementsInArray;
  static constexpr std::size_t min_elements = 3;
  static constexpr auto fields = std::make_tuple(
      field(&R::axis, "axis", "Plane normal axis (\"x\", \"y\", \"z\"), or \"off\" for no section."),
      field(&R::offset, "offset",
            "Plane position along the axis in mm (world coordinate). Default: the middle of the model."),
      field(&R::flip, "flip",
            "Keep the other side (default false: the material on the positive side of the plane is\nremoved, so "
            "you look into the cut from +axis)."));
};

template <>
struct RecordDecl<CustomView> {
  using R = CustomView;
  static constexpr std::string_view name = "CustomView";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::CustomView";
  static constexpr std::string_view doc = "A custom view direction.";
  static constexpr auto fields = std::make_tuple(
      field(&R::from, "from",
            "Direction from the model toward the camera in world coordinates (Z up), e.g. [0, 0, -1]\nlooks at the "
            "underside, [1, -1, -1] is an isometric from below, a face normal looks\nstraight at that face."),
      field(&R::name, "name", "Label for this image (default \"custom\")."));
};

template <>
struct UnionDecl<ViewSpec> {
  static constexpr std::string_view name = "ViewSpec";
  static constexpr std::string_view doc = "A view to render: a standard view name, or a custom direction.";
  static constexpr UnionAlternative alternatives[] = {
      {"Named", "front, back, left, right, top, bottom or iso."},
      {"Custom", "Custom direction: {\"from\": [x, y, z], \"name\"?: \"...\"}."}};
};

template <>
struct EnumDecl<Background> {
  static constexpr std::string_view name = "Background";
  static constexpr std::string_view doc = "Background of rendered images.";
  static constexpr EnumValue values[] = {
      {"gradient"},
      {"white"},
      {"transparent", "PNG with an alpha channel (product shots for compositing)."},
      {"environment", "Soft backdrop of the lighting environment (default for quality \"render\")."}};
};

template <>
struct EnumDecl<RenderQuality> {
  static constexpr std::string_view name = "RenderQuality";
  static constexpr std::string_view doc = "Render quality of `render_views`.";
  static constexpr EnumValue values[] = {
      {"standard", "CAD look: shaded faces with edges (checking geometry). Default."},
      {"render",
       "Beauty render: physically based materials and appearances, environment lighting, soft\nground shadow, no "
       "edges, supersampled (product shots)."}};
};

template <>
struct EnumDecl<Environment> {
  static constexpr std::string_view name = "Environment";
  static constexpr std::string_view doc = "Lighting environment of quality \"render\".";
  static constexpr EnumValue values[] = {{"studio", "Photo studio soft boxes (default)."},
                                         {"outdoor", "Sky and sun."},
                                         {"warehouse", "Overhead strip lights in a large hall."}};
};

template <>
struct RecordDecl<IsolateArgs> {
  using R = IsolateArgs;
  static constexpr std::string_view name = "IsolateArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::IsolateArgs";
  static constexpr std::string_view doc = "`render_views` isolate: the bodies to show.";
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
  static constexpr auto fields = std::make_tuple(
      field(&R::views, "views",
            "Views to render, one image each, in this order (1 to 8). Default\n[\"iso\",\"front\",\"top\",\"right\"]. "
            "front = looking along +Y (camera at -Y; +X right, +Z up);\nback = along -Y; right = camera at +X "
            "looking along -X; left = camera at -X;\ntop = camera above looking down -Z (+X right, +Y up); bottom = "
            "looking up +Z;\niso = 3D isometric overview. A custom direction is {\"from\": [x, y, z], \"name\": "
            "\"under\"}\n(from the model toward the camera, e.g. [0, 0, -1] = from below).",
            {.bounds = {.min_length = 1, .max_length = 8}}),
      field(&R::projection, "projection",
            "\"ortho\" (default: the user's current projection, usually orthographic) or \"persp\"."),
      field(&R::width, "width", "Image width in pixels, 64 to 2048. Default 800.",
            {.bounds = {.minimum = 64, .maximum = 2048}}),
      field(&R::height, "height", "Image height in pixels, 64 to 2048. Default 600.",
            {.bounds = {.minimum = 64, .maximum = 2048}}),
      field(&R::background, "background",
            "Image background. Default \"gradient\" (\"environment\" with quality \"render\"); \"white\"\nfor "
            "drawing-like images; \"transparent\" for a PNG with alpha."),
      field(&R::quality, "quality",
            "\"standard\" (default: CAD look with edges, for checking geometry) or \"render\" (beauty\nrender with "
            "materials and appearances for product shots)."),
      field(&R::environment, "environment",
            "Lighting for quality \"render\": \"studio\" (default), \"outdoor\" or \"warehouse\"."),
      field(&R::section, "section",
            "Optional section (cut) view for these images. Default: the user's active section view,\nif any. Use "
            "{\"axis\": \"off\"} to render without a section."),
      field(&R::include_references, "include_references",
            "Show the part's reference images (photos/drawings placed with add_reference) in the\nimages. Default "
            "false (geometry only). Use true while tracing a picture to compare the\nmodel with it.",
            {.aliases = {"includeReferences"}}),
      field(&R::model_id, "model_id",
            "Render only this model (default: the active model, the one the user is working on).\nThe user's other "
            "open models stay out of the images; never close them to get a clean\nrender. Use scene: true to render "
            "every open model.",
            {.aliases = {"modelId"}}),
      field(&R::scene, "scene", "Render every open model (the whole scene). Not with model_id, isolate or hide."),
      field(&R::isolate, "isolate",
            "Show only these bodies of the model in the images ({\"bodies\": [\"b0\", \"b2\"]}; ids from\n"
            "get_model_info). For these images only: the user's visibility and selection are not\nchanged."),
      field(&R::hide, "hide",
            "Body ids of the model to leave out of the images (e.g. a cover to look inside). For\nthese images "
            "only."),
      field(&R::include_selection, "include_selection",
            "Draw the user's selection highlight in the images. Default false.", {.aliases = {"includeSelection"}}));
};

template <>
struct RecordDecl<SetViewArgs> {
  using R = SetViewArgs;
  static constexpr std::string_view name = "SetViewArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SetViewArgs";
  static constexpr std::string_view doc = "Arguments of `set_view`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::view, "view",
            "Standard view to show in the user's viewport. front = looking along +Y (camera at -Y);\nback = along "
            "-Y; right = camera at +X; left = camera at -X; top = looking down -Z;\nbottom = looking up +Z; iso = "
            "isometric."),
      field(&R::from, "from",
            "Instead of `view`: a direction from the model toward the camera [x, y, z] (world, Z\nup), e.g. a face "
            "normal from measure to look straight at that face."),
      field(&R::fit, "fit", "Also zoom so that everything fits in the window. Default true."),
      field(&R::projection, "projection",
            "\"ortho\" or \"persp\": the projection of the user's viewport (kept until changed)."),
      field(&R::section, "section",
            "Turn the user's section view on ({axis: \"x\"|\"y\"|\"z\", offset?, flip?}) or off\n({axis: \"off\"}); it "
            "stays on until changed and is used by render_views too."),
      field(&R::model_id, "model_id", "Zoom to fit this model instead of everything (with fit, default true).",
            {.aliases = {"modelId"}}));
};

template <>
struct RecordDecl<FitViewArgs> {
  using R = FitViewArgs;
  static constexpr std::string_view name = "FitViewArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::FitViewArgs";
  static constexpr std::string_view doc = "Arguments of `fit_view`.";
  static constexpr auto fields = std::make_tuple(field(
      &R::model_id, "model_id", "Optional id of one open model to zoom to. Omit to fit everything.",
      {.aliases = {"modelId"}}));
};

}  // namespace lv::mcp::args
