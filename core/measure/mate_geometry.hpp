#pragma once
// The simple geometry a mate holds on to: a plane, an axis (a line or a
// cylinder's axis), a point (a vertex, a free point or a sphere's centre) or
// a circle, made from one edge or one face of a body, with the refusal texts
// a user sees when the entity is unsuitable, and the check that everything
// one selector matched is the same primitive. Exact bodies give the kernel's
// own measurements, mesh bodies the display-mesh classification; both end
// here so that mates read them alike.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure {

struct MatePlane {
  core::Point3 origin;
  core::Vector3 normal;  // unit
  friend bool operator==(const MatePlane&, const MatePlane&) = default;
};
struct MateAxis {
  std::optional<double> radius;  // present for a cylinder
  core::Point3 origin;           // a point on the axis
  core::Vector3 direction;       // unit
  friend bool operator==(const MateAxis&, const MateAxis&) = default;
};
struct MatePoint {
  std::optional<double> radius;  // present for a sphere
  core::Point3 position;
  friend bool operator==(const MatePoint&, const MatePoint&) = default;
};
struct MateCircle {
  core::Point3 centre;
  core::Vector3 normal;  // unit normal of the circle's plane
  double radius = 0.0;
  friend bool operator==(const MateCircle&, const MateCircle&) = default;
};

// Alternatives in their fixed order: plane, axis, point, circle.
using MatePrimitive = std::variant<MatePlane, MateAxis, MatePoint, MateCircle>;

// "plane", "axis", "point", "circle": the names every mate message uses (a
// cylinder is an "axis", a sphere a "point").
std::string_view primitive_kind_name(const MatePrimitive& primitive);

// A primitive and where it came from: "plane", "line", "cylinder", "sphere",
// "circle", "arc", and for references "datum", "point", "vertex".
struct MateGeometry {
  MatePrimitive primitive;
  std::string label;
  friend bool operator==(const MateGeometry&, const MateGeometry&) = default;
};

// A direction is usable when its length is finite and above this.
inline constexpr double kMinDirectionLength = 1e-12;
// Two directions agree when their cross product is shorter than this, two
// plane normals when their dot product is above the second.
inline constexpr double kDirectionAgreement = 1e-6;
inline constexpr double kNormalAgreement = 0.999999;

// "{} has no direction" with the vector's name.
std::string no_direction_message(std::string_view what);

// An edge by its geometry word ("line", "circle", "arc" or anything else),
// its start point and the word's data.
struct EdgeGeometryInput {
  std::string_view word;
  core::Point3 point;
  std::optional<core::Vector3> direction;
  std::optional<core::Point3> centre;
  std::optional<double> radius;
  std::optional<core::Vector3> axis;
};
std::expected<MateGeometry, std::string> edge_mate_geometry(const EdgeGeometryInput& edge);

enum class FaceGeometryKind : std::uint8_t { Plane, Cylinder, Sphere, Other };

// A face by its kind; `centre` is a cylinder's axis point or a sphere's
// centre, `point` the plane's point.
struct FaceGeometryInput {
  FaceGeometryKind kind = FaceGeometryKind::Other;
  std::optional<core::Vector3> normal;
  std::optional<core::Vector3> axis;
  std::optional<core::Point3> centre;
  std::optional<double> radius;
  core::Point3 point;
};
std::expected<MateGeometry, std::string> face_mate_geometry(const FaceGeometryInput& face);

// A face as the kernel measured it: its fit kind, normal or axis, the fit's
// point (plane point, axis point or centre) and radius.
std::expected<MateGeometry, std::string> face_measurement_geometry(const adapter::FaceMeasurement& face);

// An edge as the kernel lists it: "line", "circle" or "curve" by its shape,
// its start point and the shape's data.
std::expected<MateGeometry, std::string> edge_description_geometry(const adapter::EdgeDescription& edge);

// A face of a body that exists only as a display mesh, classified from the
// mesh; "no face {}" when the mesh lacks it.
std::expected<MateGeometry, std::string> mesh_face_mate_geometry(const api::MeshBuffers& mesh, std::uint32_t face_id);

// The one primitive everything a selector matched describes, or "the {}
// selector matched nothing", or "the {} selector matched {} {}s with
// different geometry; a mate needs one (add near, normal, plane or radius)".
// `word` is "edge" or "face"; lengths agree within `tolerance`.
std::expected<MateGeometry, std::string> unique_selector_geometry(std::span<const MateGeometry> matches,
                                                                  std::string_view word, double tolerance);

}  // namespace lv::measure
