#pragma once

// Face and edge selectors: rule-based picks of faces and edges of a body,
// stored instead of face or edge ids (which change whenever the body is
// rebuilt) and resolved again at every regeneration.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <expected>
#include <optional>
#include <vector>

#include "core/part/values/expr.hpp"
#include "core/part/values/expr_json.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

// The kind of element a pick named: an edge's curve or a face's surface.
enum class PickKind { Line, Circle, Curve, Plane, Cylinder, Cone, Sphere, Torus, Freeform };
inline constexpr std::array<std::string_view, 9> kPickKindWords{"line",     "circle", "curve",  "plane",   "cylinder",
                                                               "cone",     "sphere", "torus",  "freeform"};
template <>
struct WordSet<PickKind> {
  static constexpr const auto& words = kPickKindWords;
};

// What one `near` pick named when it was made: the picked element's name
// (which regeneration carries through every later operation), its kind,
// the coordinate axis a line, circle, cylinder or cone lies along and the
// way a plane faces, where they are axis-aligned. Resolution looks for the
// name first; the kind and axis say which elements may stand in for it when
// the name no longer resolves.
struct PickName {
  std::string name;
  std::optional<PickKind> kind{};
  std::optional<AxisName> axis{};
  std::optional<SignedAxis> normal{};
  friend bool operator==(const PickName&, const PickName&) = default;
};
// One entry per `near` point, in its order; null for a pick that has no
// name.
using PickNames = std::vector<std::optional<PickName>>;

// Every member optional; the filters (plane, normal, surface, radius,
// diameter, concave, axis) must all hold, `near` and `ids` pick among the
// filtered faces and their picks are united.
struct FaceSelector {
  std::optional<std::vector<ExprPoint3>> near{};  // the face nearest to each point
  std::optional<BoundsSide> plane{};               // faces on that side of the body's bounding box
  std::optional<SignedAxis> normal{};              // planar faces whose outward normal points that way
  std::optional<std::vector<std::uint32_t>> ids{};  // face ids of the current regeneration
  std::optional<SurfaceKind> surface{};
  std::optional<Expr> radius{};
  std::optional<Expr> diameter{};
  std::optional<bool> concave{};  // curved faces only
  std::optional<AxisName> axis{};
  std::optional<PickNames> names{};  // what each `near` point picked when it was made
  friend bool operator==(const FaceSelector&, const FaceSelector&) = default;
};

struct EdgeSelector {
  std::optional<bool> all{};
  std::optional<AxisName> parallel{};  // straight edges parallel to the axis
  std::optional<EdgeType> type{};
  std::optional<BoundsSide> plane{};
  std::optional<Expr> radius{};  // circular edges of this radius
  std::optional<std::vector<ExprPoint3>> near{};
  std::optional<std::vector<std::uint32_t>> ids{};
  std::optional<PickNames> names{};  // what each `near` point picked when it was made
  friend bool operator==(const EdgeSelector&, const EdgeSelector&) = default;
};

// The resolvers' refusals of a selector with nothing set.
inline constexpr std::string_view kEmptyFaceSelectorMessage =
    "empty face selector: give at least one of near, plane, normal, surface, radius, diameter, "
    "concave, axis, ids";
inline constexpr std::string_view kEmptyEdgeSelectorMessage =
    "empty edge selector: give at least one of all, parallel, type, plane, radius, near, ids";

// True when the selector gives no criterion at all (names alone pick
// nothing: each names what a `near` point picked).
bool is_empty(const FaceSelector& s);
// `all` not true, no parallel/type/plane/radius, `near` and `ids` absent or empty.
bool is_empty(const EdgeSelector& s);

// Object form (null members absent) or array form in declaration order;
// anything else "invalid type: {}, expected struct FaceSelector".
std::expected<FaceSelector, json::JsonError> read_face_selector(
    const json::JsonValue& v, TooLongArray too_long = TooLongArray::ElementsInSequence);
std::expected<EdgeSelector, json::JsonError> read_edge_selector(
    const json::JsonValue& v, TooLongArray too_long = TooLongArray::ElementsInSequence);

// A `names` list: an array of null or {"name": text, "kind": word, "axis":
// word, "normal": word} objects (only "name" required).
std::expected<PickNames, json::JsonError> read_pick_names(const json::JsonValue& v);
json::JsonValue pick_names_to_value(const PickNames& names);
// One such object (null: none), and its text.
std::expected<std::optional<PickName>, json::JsonError> read_pick_name(const json::JsonValue& v);
void write_pick_name(json::JsonWriter& w, const PickName& name);

// An object with the present members in declaration order ({} when empty).
void write_face_selector(json::JsonWriter& w, const FaceSelector& s);
void write_edge_selector(json::JsonWriter& w, const EdgeSelector& s);
json::JsonValue face_selector_to_value(const FaceSelector& s);
json::JsonValue edge_selector_to_value(const EdgeSelector& s);

}  // namespace lv::part

namespace lv::json {
template <>
struct JsonRead<part::FaceSelector> {
  static std::expected<part::FaceSelector, JsonError> read(const JsonValue& v) {
    return part::read_face_selector(v);
  }
};
template <>
struct JsonRead<part::EdgeSelector> {
  static std::expected<part::EdgeSelector, JsonError> read(const JsonValue& v) {
    return part::read_edge_selector(v);
  }
};
}  // namespace lv::json
