/*
 * Converts plane records to and from JSON, judges whether a record describes exactly one plane,
 * and computes right-handed frames. A frame comes from a fixed table for the standard planes, from
 * frame_from_normal for an origin and normal, and from face_plane_frame for a face, which itself
 * ends in frame_from_normal. The offset is a separate last step on a finished frame, so it does
 * not depend on how that frame was made. Failures are returned as values: a JsonError while
 * reading, a plain message afterwards.
 */
#include "core/part/values/plane.hpp"

#include <fmt/format.h>

#include <cmath>

#include "kernel/core/model_range.hpp"
#include "kernel/json/record.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// A length is usable as a direction when finite and above this.
constexpr double kMinDirectionLength = 1e-12;
// Beyond this |n.x| the world x axis is too close to the normal to project.
constexpr double kNearXAxis = 0.99;

// The order is part of the format, because the array form is read by position. A name here must
// also match the key used in read_members and in both writers.
std::vector<json::RecordMember> plane_members() {
  return {{"base"}, {"face"}, {"body"}, {"origin"}, {"normal"}, {"xDir"}, {"ref"}, {"offset"}};
}

// Both specs are static so that the returned reference stays valid after the call; each is built
// once.
const json::RecordSpec& nested_spec(TooLongArray too_long) {
  static const json::RecordSpec seq{.name = "Plane", .members = plane_members(),
                                    .too_long = TooLongArray::ElementsInSequence};
  static const json::RecordSpec fewer{.name = "Plane", .members = plane_members(),
                                      .too_long = TooLongArray::FewerElementsInArray};
  return too_long == TooLongArray::ElementsInSequence ? seq : fewer;
}

// Has no error return of its own: a member that cannot be read surfaces when the caller calls
// finish on the same reader, so the record must not be used before that.
Plane read_members(json::RecordReader& r, TooLongArray too_long) {
  Plane p;
  p.base = r.optional<BasePlane>("base");
  // The lambdas carry too_long into the nested selector and points, so that one choice governs the
  // arrays at these levels too.
  p.face = r.optional_with<FaceSelector>("face", [&](const JsonValue& v) { return read_face_selector(v, too_long); });
  p.body = r.optional<std::string>("body");
  const auto point = [&](const JsonValue& v) { return read_expr_point3(v, too_long); };
  p.origin = r.optional_with<ExprPoint3>("origin", point);
  p.normal = r.optional_with<ExprPoint3>("normal", point);
  p.x_dir = r.optional_with<ExprPoint3>("xDir", point);
  p.ref = r.optional<std::string>("ref");
  p.offset = r.optional<Expr>("offset");
  return p;
}

// The finite test is needed besides the limit: an infinite length would pass the comparison, and
// dividing by it gives no unit vector. NaN fails both.
bool usable_length(double length) { return std::isfinite(length) && length > kMinDirectionLength; }

// u from the world x axis (or y when the normal lies close to x), minus its
// component along the unit normal.
std::expected<core::Vector3, std::string> default_u(core::Vector3 n) {
  // For n = (0,0,1) the seed is x and u becomes (1,0,0); for n = (1,0,0) the seed is y and u
  // becomes (0,1,0). Switching at 0.99 keeps the remainder of a unit normal at least about 0.14
  // long, so the division below stays accurate.
  const core::Vector3 seed = std::fabs(n.x) > kNearXAxis ? core::Vector3::unit_y() : core::Vector3::unit_x();
  const core::Vector3 u = seed - n * core::dot(seed, n);
  const double length = core::magnitude(u);
  if (!usable_length(length)) return std::unexpected(std::string("plane normal must be non-zero"));
  return u / length;
}

}  // namespace

std::expected<Plane, json::JsonError> read_plane(const json::JsonValue& v, TooLongArray too_long) {
  json::RecordReader r(v, nested_spec(too_long));
  Plane p = read_members(r, too_long);
  return r.finish(std::move(p));
}

std::expected<Plane, json::JsonError> read_plane_feature(const json::JsonValue& feature) {
  // `type` is declared as the tag and not as a plane member, since read_members does not read it.
  static const json::RecordSpec spec{.name = "PlaneFeature", .members = plane_members(), .tag = "type"};
  json::RecordReader r(feature, spec);
  Plane p = read_members(r, TooLongArray::ElementsInSequence);
  return r.finish(std::move(p));
}

// Tests presence only, so an absent member leaves no key and no null. Each w.key call must be
// followed directly by the write of its value.
void write_plane_members(json::JsonWriter& w, const Plane& p) {
  if (p.base) w.member("base", word_text(*p.base));
  if (p.face) write_face_selector(w.key("face"), *p.face);
  if (p.body) w.member("body", std::string_view(*p.body));
  if (p.origin) write_expr_point3(w.key("origin"), *p.origin);
  if (p.normal) write_expr_point3(w.key("normal"), *p.normal);
  if (p.x_dir) write_expr_point3(w.key("xDir"), *p.x_dir);
  if (p.ref) w.member("ref", std::string_view(*p.ref));
  if (p.offset) write_expr(w.key("offset"), *p.offset);
}

void write_plane(json::JsonWriter& w, const Plane& p) {
  w.begin_object();
  write_plane_members(w, p);
  w.end_object();
}

// Value counterpart of write_plane_members; a member added to one has to be added to the other, or
// the two outputs differ.
void insert_plane_members(json::JsonObject& o, const Plane& p) {
  if (p.base) o.insert("base", JsonValue(word_text(*p.base)));
  if (p.face) o.insert("face", face_selector_to_value(*p.face));
  if (p.body) o.insert("body", JsonValue(*p.body));
  if (p.origin) o.insert("origin", expr_point3_to_value(*p.origin));
  if (p.normal) o.insert("normal", expr_point3_to_value(*p.normal));
  if (p.x_dir) o.insert("xDir", expr_point3_to_value(*p.x_dir));
  if (p.ref) o.insert("ref", JsonValue(*p.ref));
  if (p.offset) o.insert("offset", expr_to_value(*p.offset));
}

json::JsonValue plane_to_value(const Plane& p) {
  json::JsonObject o;
  insert_plane_members(o, p);
  return JsonValue(std::move(o));
}

std::optional<std::string> check_plane_spec(const Plane& p) {
  // The three explicit members count as one form. A base with a normal gives 2 and an offset alone
  // gives 0, both refused; an xDir alone gives 1 and is caught by the next check.
  const bool explicit_form = p.origin || p.normal || p.x_dir;
  const int forms = int(p.base.has_value()) + int(p.face.has_value()) + int(explicit_form) + int(p.ref.has_value());
  if (forms != 1) {
    return std::string(
        "a plane needs exactly one of: base (\"XY\"/\"XZ\"/\"YZ\"), face (a face selector), origin + normal, or "
        "ref (a plane feature id)");
  }
  if (explicit_form && (!p.origin || !p.normal)) {
    return std::string("an explicit plane needs both origin and normal (xDir is optional)");
  }
  // The offset is not tested because it may accompany any form.
  if (p.body && !p.face) return std::string("plane 'body' is only used with 'face'");
  return std::nullopt;
}

PlaneFrame base_plane_frame(BasePlane base) {
  using core::Vector3;
  switch (base) {
    case BasePlane::XY:
      return {core::Point3::origin(), Vector3::unit_x(), Vector3::unit_y(), Vector3::unit_z()};
    case BasePlane::XZ:
      // The normal is -y because x cross z is -y; with +y the frame would be left-handed.
      return {core::Point3::origin(), Vector3::unit_x(), Vector3::unit_z(), Vector3{0.0, -1.0, 0.0}};
    case BasePlane::YZ:
      break;
  }
  return {core::Point3::origin(), Vector3::unit_y(), Vector3::unit_z(), Vector3::unit_x()};
}

// Scales the normal to unit length first, since the projections below rely on it. With normal
// (0,0,2) and xDir (1,0,5), n is (0,0,1), the part of xDir along n is 5, u becomes (1,0,0) and v
// (0,1,0).
std::expected<PlaneFrame, std::string> frame_from_normal(core::Point3 origin, core::Vector3 normal,
                                                         std::optional<core::Vector3> x_dir) {
  const double length = core::magnitude(normal);
  if (!usable_length(length)) return std::unexpected(std::string("plane normal must be non-zero"));
  const core::Vector3 n = normal / length;
  core::Vector3 u;
  if (x_dir) {
    const core::Vector3 d = *x_dir - n * core::dot(*x_dir, n);
    const double d_length = core::magnitude(d);
    // A parallel or zero xDir leaves nothing after the projection, so no u can be derived from it.
    if (!usable_length(d_length)) {
      return std::unexpected(std::string("plane xDir must not be parallel to the normal"));
    }
    u = d / d_length;
  } else {
    auto seed = default_u(n);
    if (!seed) return std::unexpected(seed.error());
    u = *seed;
  }
  // n and u are perpendicular unit vectors, so their cross product needs no scaling.
  return PlaneFrame{origin, u, core::cross(n, u), n};
}

std::expected<PlaneFrame, std::string> face_plane_frame(core::Vector3 normal, core::Point3 point) {
  const core::Vector3 p{point.x, point.y, point.z};
  // Gives the same origin whichever point of the plane is passed: normal (0,0,1) and point (3,4,5)
  // give (0,0,5). The normal must already have unit length here; one of length 2 would put the
  // origin four times too far out.
  const core::Vector3 o = normal * core::dot(normal, p);
  return frame_from_normal(core::Point3{o.x, o.y, o.z}, normal, std::nullopt);
}

std::expected<PlaneFrame, std::string> offset_plane_frame(const PlaneFrame& frame, const Plane& plane,
                                                          const ParameterScope& scope) {
  if (!plane.offset) return frame;
  const auto value = expr_to_number(scope, *plane.offset);
  if (!value) return std::unexpected(fmt::format("plane offset: {}", value.error()));
  // The range is checked before the shift, so a refused offset never reaches the origin.
  if (auto error = core::coordinate_range_error("plane offset", *value)) return std::unexpected(std::move(*error));
  PlaneFrame moved = frame;
  // Relies on a unit normal for the offset to be a true distance. An offset of 10 on the XZ frame
  // moves the origin to (0,-10,0); the axes stay as they are.
  const core::Vector3 shift = frame.normal * *value;
  moved.origin = core::Point3{frame.origin.x + shift.x, frame.origin.y + shift.y, frame.origin.z + shift.z};
  return moved;
}

std::expected<std::array<double, 3>, std::string> eval_expr_vec3(const ExprPoint3& p, std::string_view label,
                                                                 const ParameterScope& scope) {
  std::array<double, 3> out{};
  // Pointers let the loop visit the three expressions without copying them. The first failure ends
  // it, so a bad y under the label "origin" reads "origin[1]: ..." and z is not evaluated.
  const Expr* components[] = {&p.x, &p.y, &p.z};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = expr_to_number(scope, *components[i]);
    if (!value) return std::unexpected(fmt::format("{}[{}]: {}", label, i, value.error()));
    out[i] = *value;
  }
  return out;
}

}  // namespace lv::part
