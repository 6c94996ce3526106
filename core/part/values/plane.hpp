#pragma once

// Plane specifications: a standard plane, a planar face of a body, an
// explicit origin and normal, or an earlier plane feature, each shifted
// along its normal by an optional offset. Held under `plane` by sketches,
// holes, mirrors, sweep paths and reference images, and flat in the plane
// feature.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/values/expr.hpp"
#include "core/part/values/expr_json.hpp"
#include "core/part/values/expr_lang.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

enum class BasePlane { XY, XZ, YZ };
inline constexpr std::array<std::string_view, 3> kBasePlaneWords{"XY", "XZ", "YZ"};
template <>
struct WordSet<BasePlane> {
  static constexpr const auto& words = kBasePlaneWords;
};

// All members optional, in declaration order. Reading lets every combination
// through; `check_plane_spec` judges them.
struct Plane {
  std::optional<BasePlane> base{};
  std::optional<FaceSelector> face{};
  std::optional<std::string> body{};  // the body on which `face` is resolved
  std::optional<ExprPoint3> origin{};
  std::optional<ExprPoint3> normal{};  // any non-zero length
  std::optional<ExprPoint3> x_dir{};   // key "xDir"
  std::optional<std::string> ref{};    // id of a plane feature
  std::optional<Expr> offset{};        // mm along the plane's normal
  friend bool operator==(const Plane&, const Plane&) = default;
};
// The plane feature carries the same members flat among its feature keys.
using PlaneFeature = Plane;

// A resolved plane; right-handed: v = normal x u.
struct PlaneFrame {
  core::Point3 origin;
  core::Vector3 u;
  core::Vector3 v;
  core::Vector3 normal;
  friend bool operator==(const PlaneFrame&, const PlaneFrame&) = default;
};

// A nested plane: an object, or an array of the members in declaration
// order; anything else "invalid type: {}, expected struct Plane".
std::expected<Plane, json::JsonError> read_plane(const json::JsonValue& v,
                                                 TooLongArray too_long = TooLongArray::ElementsInSequence);
// The plane feature: the members flat in the feature object, whose `type`
// member is left to the caller.
std::expected<Plane, json::JsonError> read_plane_feature(const json::JsonValue& feature);

// An object with the present members in declaration order ({} when none).
void write_plane(json::JsonWriter& w, const Plane& p);
// The members alone, into an object the caller has opened (the feature form).
void write_plane_members(json::JsonWriter& w, const Plane& p);
json::JsonValue plane_to_value(const Plane& p);
void insert_plane_members(json::JsonObject& o, const Plane& p);

// Exactly one form; the explicit form with both origin and normal; `body`
// only with `face`. Nothing when the plane record is well formed.
std::optional<std::string> check_plane_spec(const Plane& p);

// The frame of a standard plane through the world origin.
PlaneFrame base_plane_frame(BasePlane base);

// Frame from an origin, a normal and an optional in-plane x direction.
std::expected<PlaneFrame, std::string> frame_from_normal(core::Point3 origin, core::Vector3 normal,
                                                         std::optional<core::Vector3> x_dir);

// The frame of a planar face given its unit normal and a point of its plane:
// the world origin projected onto the plane, axes as the explicit form
// without x direction.
std::expected<PlaneFrame, std::string> face_plane_frame(core::Vector3 normal, core::Point3 point);

// Applies the plane's `offset` (if any) along the frame's normal; an
// evaluation error reads "plane offset: <cause>".
std::expected<PlaneFrame, std::string> offset_plane_frame(const PlaneFrame& frame, const Plane& plane,
                                                          const ParameterScope& scope);

// Evaluates x, y, z in turn; an error reads "<label>[<index>]: <cause>".
std::expected<std::array<double, 3>, std::string> eval_expr_vec3(const ExprPoint3& p, std::string_view label,
                                                                 const ParameterScope& scope);

}  // namespace lv::part

namespace lv::json {
template <>
struct JsonRead<part::Plane> {
  static std::expected<part::Plane, JsonError> read(const JsonValue& v) { return part::read_plane(v); }
};
}  // namespace lv::json
