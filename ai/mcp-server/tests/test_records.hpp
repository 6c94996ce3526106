/*
 * Pairs plain argument structs with compile-time descriptions of their JSON form, then hands the
 * resulting schemas to a caller's function. The structs and enumerations come first, and
 * specializations in the args namespace attach names, texts, bounds and defaults to them through
 * member pointers. The visiting template is declared early but defined last, because its calls
 * name concrete record types and the specializations must be declared before anything instantiates
 * them.
 */
#pragma once
// Argument records used by the tests: the tools' own records and records
// that reach every kind of field (enumerations, nested records, unions,
// bounds, defaults, lists, vectors, any value, any value of given JSON
// types, maps).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/mcp-server/src/modeling/reference.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/status_tools.hpp"

namespace lv::mcp::test_records {

// The tools' own records.
using OperationStatusArgs = lv::mcp::OperationStatusArgs;
using ModelIdArgs = lv::mcp::ModelIdArgs;

// The order matches the strings in this enumeration's EnumDecl, so Front pairs with "front" and
// Iso, the seventh, with "iso". Insert or move an entry in both places together.
enum class ViewName { Front, Back, Left, Right, Top, Bottom, Iso };
enum class Projection { Ortho, Persp };
enum class Quality { Draft, Standard, Render };

struct SectionArgs {
  std::string axis;
  std::optional<double> offset;
  std::optional<bool> flip;
};

struct CustomView {
  // The empty braces zero all three components, so a default-constructed view holds 0, 0, 0 rather
  // than indeterminate values.
  std::array<double, 3> from{};
};

// A named view or a custom direction, told apart by shape.
using ViewSpec = std::variant<ViewName, CustomView>;

struct RenderArgs {
  std::optional<std::string> model_id;
  std::vector<ViewSpec> views;
  std::optional<Projection> projection;
  std::optional<SectionArgs> section;
  // This initializer is restated as JSON text in the RenderArgs declaration ("standard"), so a
  // change here needs the same change there.
  Quality quality = Quality::Standard;
  std::optional<std::uint32_t> width;
  std::optional<std::vector<std::string>> hide;
  bool scene = false;
  std::optional<json::JsonValue> extra;
  std::optional<json::JsonObject> params;
  // A plain integer with an initializer, unlike the optional width: code reading it sees 20 and
  // can't tell an unset limit from an explicit 20.
  std::uint64_t max_items = 20;
  std::optional<std::string> label;
  std::optional<json::JsonValue> target;
};

struct TopicArgs {
  std::optional<modeling::ReferenceTopic> topic;
};

// Calls f(name, input schema) for every test record.
template <class F>
void for_each_schema(F&& f);

}  // namespace lv::mcp::test_records

namespace lv::mcp::args {

template <>
struct EnumDecl<test_records::ViewName> {
  static constexpr std::string_view name = "ViewName";
  static constexpr std::string_view doc = "Named standard view.";
  // The array size is written out, so an extra string fails to compile, while a missing one leaves
  // a value-initialized entry at the end.
  static constexpr std::array<EnumValue, 7> values = {
      {{"front"}, {"back"}, {"left"}, {"right"}, {"top"}, {"bottom"}, {"iso"}}};
};

template <>
struct EnumDecl<test_records::Projection> {
  // The declared name differs from the C++ type name Projection, so renaming one doesn't rename
  // the other.
  static constexpr std::string_view name = "ProjectionArg";
  static constexpr std::string_view doc = "Camera projection.";
  static constexpr std::array<EnumValue, 2> values = {
      {{"ortho"}, {"persp"}}};
};

template <>
struct EnumDecl<test_records::Quality> {
  static constexpr std::string_view name = "RenderQuality";
  static constexpr std::string_view doc = "Render quality.";
  static constexpr std::array<EnumValue, 3> values = {
      {{"draft"}, {"standard"}, {"render"}}};
};

template <>
struct RecordDecl<test_records::SectionArgs> {
  using R = test_records::SectionArgs;
  static constexpr std::string_view name = "SectionArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::SectionArgs";
  static constexpr std::string_view doc = "A section plane perpendicular to a world axis.";
  static constexpr auto fields = std::make_tuple(field(&R::axis, "axis", "x, y or z."),
                                                 field(&R::offset, "offset", "Position along the axis, mm."),
                                                 field(&R::flip, "flip", "Keep the other side."));
};

template <>
struct RecordDecl<test_records::CustomView> {
  using R = test_records::CustomView;
  static constexpr std::string_view name = "CustomView";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::CustomView";
  static constexpr std::string_view doc = "A view from a direction.";
  static constexpr auto fields = std::make_tuple(field(&R::from, "from", "Where the camera looks from."));
  // Of the four records declared here, this is the only one that sets the flag. It is also the
  // only record that serves as a union alternative.
  static constexpr bool refuse_unknown = true;
};

template <>
struct UnionDecl<test_records::ViewSpec> {
  static constexpr std::string_view name = "ViewSpec";
  static constexpr std::string_view doc = "A named view or a direction.";
  // Entries follow the variant's alternatives: index 0 is ViewName, index 1 is CustomView. A view
  // is thus either a string such as "front" or an object such as {"from": [0, 0, 1]}.
  static constexpr std::array<UnionAlternative, 2> alternatives = {
      {{"Named", "A standard view."}, {"Custom", "A custom direction."}}};
};

template <>
struct RecordDecl<test_records::RenderArgs> {
  using R = test_records::RenderArgs;
  static constexpr std::string_view name = "RenderArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::RenderArgs";
  static constexpr std::string_view doc = "Arguments of `render_views`.";
  // Each entry ties a member to its JSON key. Length bounds go on lists as well as text: views
  // declares 1 to 6 entries, label a length of 1 to 80. Numeric bounds use minimum and maximum, as
  // width does with 64 to 4096. Options are designated initializers, so they must keep their
  // declaration order: aliases before defaulted, defaulted before default_json.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Model to render.", {.aliases = {"modelId"}, .default_json = "null"}),
      field(&R::views, "views", "Views to render.", {.bounds = {.min_length = 1, .max_length = 6}}),
      field(&R::projection, "projection", "Camera projection."),
      field(&R::section, "section", ""),
      field(&R::quality, "quality", "Quality.", {.defaulted = true, .default_json = "\"standard\""}),
      field(&R::width, "width", "Image width in pixels.", {.bounds = {.minimum = 64, .maximum = 4096}}),
      field(&R::hide, "hide", "Bodies to hide.", {.bounds = {.min_length = 1, .max_length = 50}}),
      field(&R::scene, "scene", "Render every open model.", {.defaulted = true}),
      field(&R::extra, "extra", "Anything."),
      field(&R::params, "params", "Free-form parameters."),
      field(&R::max_items, "max_items", "Listing limit.", {.aliases = {"maxItems"}, .defaulted = true}),
      field(&R::label, "label", "A caption.", {.bounds = {.min_length = 1, .max_length = 80}}),
      field(&R::target, "target", "A body id or a selector.", {.types = {"string", "object"}}));
};

template <>
struct RecordDecl<test_records::TopicArgs> {
  using R = test_records::TopicArgs;
  static constexpr std::string_view name = "TopicArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::TopicArgs";
  static constexpr std::string_view doc = "Arguments of a topic lookup.";
  static constexpr auto fields = std::make_tuple(field(&R::topic, "topic", "The topic to read."));
};

}  // namespace lv::mcp::args

namespace lv::mcp::test_records {

// Runs f five times in a fixed order, always as an lvalue and never forwarded, so a stateful
// callable keeps what it gathered between calls. The last schema comes from no_argument_schema and
// has no record type behind it. A new record must be added here by hand to be visited.
template <class F>
void for_each_schema(F&& f) {
  f("OperationStatusArgs", *args::input_schema<OperationStatusArgs>());
  f("ModelIdArgs", *args::input_schema<ModelIdArgs>());
  f("RenderArgs", *args::input_schema<RenderArgs>());
  f("TopicArgs", *args::input_schema<TopicArgs>());
  f("NoArguments", *args::no_argument_schema());
}

}  // namespace lv::mcp::test_records
