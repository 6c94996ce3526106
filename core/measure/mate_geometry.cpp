/*
 * Turns edges and faces from several sources into one small set of mate primitives. The kernel and
 * mesh converters only fill an EdgeGeometryInput or FaceGeometryInput; edge_mate_geometry and
 * face_mate_geometry then do the checking, scale directions to unit length and attach the label.
 * An entity that cannot serve comes back as an error text, not an exception. Once a selector's
 * matches have been converted, unique_selector_geometry reduces them to one primitive or refuses.
 */
#include "core/measure/mate_geometry.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/measure/mesh_classification.hpp"

namespace lv::measure {

namespace {

using core::Point3;
using core::Vector3;

// The unit vector of v, or nothing when v is too short or not finite.
std::optional<Vector3> usable(const Vector3& v) {
  const double length = core::magnitude(v);
  // Checked before the division, so a zero, NaN or infinite length cannot reach the result. A
  // length of exactly kMinDirectionLength is refused too.
  if (!std::isfinite(length) || length <= kMinDirectionLength) return std::nullopt;
  return v / length;
}

// Distance from p to the line through o along the unit d.
double line_distance(const Point3& p, const Point3& o, const Vector3& d) {
  // The cross product's length is the distance only because d is unit. With p - o = (3, 4, 0) and
  // d = (1, 0, 0) it is (0, 0, -4), a distance of 4.
  return core::magnitude(core::cross(p - o, d));
}

// Two absent radii agree, but one absent and one present do not, which keeps a plain line from
// matching a cylinder's axis even when both lie on the same line.
bool same_length(const std::optional<double>& a, const std::optional<double>& b, double tolerance) {
  if (!a && !b) return true;
  if (a.has_value() != b.has_value()) return false;
  return std::fabs(*a - *b) < tolerance;
}

bool agree(const MatePrimitive& first, const MatePrimitive& other, double tolerance) {
  // Must come first: std::get below throws when the two variants hold different alternatives.
  if (first.index() != other.index()) return false;
  return std::visit(
      [&](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        const T& o = std::get<T>(other);
        if constexpr (std::is_same_v<T, MatePlane>) {
          // The sign of the normal counts, so two faces in one plane that look opposite ways (dot
          // -1) disagree. Origins are compared along the normal only: (0, 0, 5) and (10, 0, 5)
          // with normal z are 0 apart and agree.
          return core::dot(e.normal, o.normal) > kNormalAgreement &&
                 std::fabs(core::dot(e.origin - o.origin, o.normal)) < tolerance;
        } else if constexpr (std::is_same_v<T, MateAxis>) {
          // A cross product is equally short for parallel and opposite vectors, so an axis running
          // the other way still agrees. The origins may lie anywhere along the shared line.
          return core::magnitude(core::cross(e.direction, o.direction)) < kDirectionAgreement &&
                 line_distance(e.origin, o.origin, o.direction) < tolerance && same_length(e.radius, o.radius, tolerance);
        } else if constexpr (std::is_same_v<T, MatePoint>) {
          return core::distance(e.position, o.position) < tolerance;
        } else {
          // The circle's normal may also be reversed, but centre and radius must both match.
          return core::magnitude(core::cross(e.normal, o.normal)) < kDirectionAgreement &&
                 core::distance(e.centre, o.centre) < tolerance && std::fabs(e.radius - o.radius) < tolerance;
        }
      },
      first);
}

}  // namespace

std::string_view primitive_kind_name(const MatePrimitive& primitive) {
  // Indexed by the variant's alternative, so the names must stay in the order in which
  // MatePrimitive lists its types.
  static constexpr std::string_view kNames[] = {"plane", "axis", "point", "circle"};
  return kNames[primitive.index()];
}

std::string no_direction_message(std::string_view what) { return fmt::format("{} has no direction", what); }

std::expected<MateGeometry, std::string> edge_mate_geometry(const EdgeGeometryInput& edge) {
  if (edge.word == "line") {
    if (!edge.direction) return std::unexpected(std::string("line without a direction"));
    const auto d = usable(*edge.direction);
    if (!d) return std::unexpected(no_direction_message("line"));
    // The empty radius is what tells this axis from a cylinder's.
    return MateGeometry{MateAxis{std::nullopt, edge.point, *d}, "line"};
  }
  // Arcs and full circles give the same primitive and can therefore agree with each other; only
  // the label keeps them apart.
  if (edge.word == "arc" || edge.word == "circle") {
    if (!edge.centre) return std::unexpected(std::string("circle without a centre"));
    if (!edge.axis) return std::unexpected(std::string("circle without an axis"));
    const auto n = usable(*edge.axis);
    if (!n) return std::unexpected(no_direction_message("circle axis"));
    if (!edge.radius) return std::unexpected(std::string("circle without a radius"));
    return MateGeometry{MateCircle{*edge.centre, *n, *edge.radius}, edge.word == "arc" ? "arc" : "circle"};
  }
  return std::unexpected(std::string("mates need a straight or circular edge (this edge is free-form)"));
}

std::expected<MateGeometry, std::string> face_mate_geometry(const FaceGeometryInput& face) {
  switch (face.kind) {
    case FaceGeometryKind::Plane: {
      if (!face.normal) return std::unexpected(std::string("planar face without a normal"));
      const auto n = usable(*face.normal);
      if (!n) return std::unexpected(no_direction_message("face normal"));
      return MateGeometry{MatePlane{face.point, *n}, "plane"};
    }
    case FaceGeometryKind::Cylinder: {
      if (!face.centre) return std::unexpected(std::string("cylinder without an axis point"));
      if (!face.axis) return std::unexpected(std::string("cylinder without an axis"));
      const auto d = usable(*face.axis);
      if (!d) return std::unexpected(no_direction_message("cylinder axis"));
      // The radius is passed on as it is, so a cylinder without one is still accepted, whereas a
      // circular edge without one is refused.
      return MateGeometry{MateAxis{face.radius, *face.centre, *d}, "cylinder"};
    }
    case FaceGeometryKind::Sphere:
      if (!face.centre) return std::unexpected(std::string("sphere without a centre"));
      return MateGeometry{MatePoint{face.radius, *face.centre}, "sphere"};
    case FaceGeometryKind::Other: break;
  }
  return std::unexpected(std::string("mates need a planar, cylindrical or spherical face (this face is free-form)"));
}

std::expected<MateGeometry, std::string> face_measurement_geometry(const adapter::FaceMeasurement& face) {
  FaceGeometryInput input;
  switch (face.kind) {
    case adapter::SurfaceFitKind::Plane: input.kind = FaceGeometryKind::Plane; break;
    case adapter::SurfaceFitKind::Cylinder: input.kind = FaceGeometryKind::Cylinder; break;
    case adapter::SurfaceFitKind::Sphere: input.kind = FaceGeometryKind::Sphere; break;
    // Any other fit kind ends as the free-form refusal in face_mate_geometry.
    default: input.kind = FaceGeometryKind::Other; break;
  }
  input.normal = face.normal;
  input.axis = face.axis;
  // The fit's point is stored for every kind, but face_mate_geometry reads `centre` only for
  // cylinders and spheres.
  input.centre = face.point;
  input.radius = face.radius;
  // Only planes read `point`; a plane fit without its own point is anchored at the face's
  // centroid.
  input.point = face.point.value_or(face.centroid);
  return face_mate_geometry(input);
}

std::expected<MateGeometry, std::string> edge_description_geometry(const adapter::EdgeDescription& edge) {
  // Looked up by the shape's numeric value, so the order must follow that enum. A value of 3 or
  // more is read as "curve" and refused. There is no "arc" here, so that label does not arise on
  // this path.
  static constexpr std::string_view kWords[] = {"line", "circle", "curve"};
  const auto shape = static_cast<std::size_t>(edge.shape);
  return edge_mate_geometry({.word = shape < 3 ? kWords[shape] : kWords[2],
                             .point = edge.start,
                             .direction = edge.direction,
                             .centre = edge.centre,
                             .radius = edge.radius,
                             .axis = edge.circle_normal});
}

std::expected<MateGeometry, std::string> mesh_face_mate_geometry(const api::MeshBuffers& mesh, std::uint32_t face_id) {
  const auto summary = face_geometry_summary(mesh, face_id);
  if (!summary) return std::unexpected(fmt::format("no face {}", face_id));
  const MeasuredEntity& e = summary->entity;
  // The kind starts as Other, so a geometry word not matched below leads to the free-form refusal.
  FaceGeometryInput input;
  if (e.geometry == "plane") {
    input.kind = FaceGeometryKind::Plane;
  } else if (e.geometry == "cylinder") {
    input.kind = FaceGeometryKind::Cylinder;
  } else if (e.geometry == "sphere") {
    input.kind = FaceGeometryKind::Sphere;
  }
  input.normal = e.normal;
  input.axis = e.axis;
  input.centre = e.center;
  input.radius = e.radius;
  input.point = e.centroid.value_or(Point3{});
  return face_mate_geometry(input);
}

// Each match is compared with the first, not with its neighbours, so two of them may differ by
// almost twice the tolerance: at 0.01, points at 0, 0.009 and -0.009 pass. The tolerance must be
// above zero, because the first is also compared with itself and the strict comparisons fail at 0.
// On success the first match supplies both primitive and label.
std::expected<MateGeometry, std::string> unique_selector_geometry(std::span<const MateGeometry> matches,
                                                                  std::string_view word, double tolerance) {
  if (matches.empty()) return std::unexpected(fmt::format("the {} selector matched nothing", word));
  const MateGeometry& first = matches.front();
  for (const MateGeometry& m : matches) {
    if (!agree(first.primitive, m.primitive, tolerance)) {
      return std::unexpected(fmt::format(
          "the {} selector matched {} {}s with different geometry; a mate needs one (add near, normal, plane or radius)",
          word, matches.size(), word));
    }
  }
  return first;
}

}  // namespace lv::measure
