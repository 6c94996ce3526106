#pragma once
// Body measurements: every face of a solid as a triangle mesh with its area,
// centroid and the analytic surface it matches (plane, cylinder or sphere),
// and every edge as a line, circle or other curve, in one pass. The core
// resolves face selectors (plane, normal, kind, radius, axis) and
// measurement picks from these records.
//
// A face's area is its exact area, integrated over the face's own surface
// and boundary as the body's mass properties integrate it, on every surface
// the exact path serves (tori, cones, fillets and free-form faces as well as
// planes, cylinders and spheres). A face the exact path cannot serve keeps a
// measured area, marked as not exact: its mesh area, replaced where the
// fitted surface allows and the two agree by the area enclosed by a plane's
// boundary (circle edges adding their segments exactly), the unrolled area
// of a cylinder's triangles, or the area of a sphere's triangles subdivided
// and pushed onto the sphere.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/adapter/edge_shape.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kMeasurementLabel = "measurement";
// The face meshes' chord tolerance: this fraction of the box diagonal, at
// least the floor. The faces of extrusions are meshed by their ends (no rows
// along their rulings).
inline constexpr double kMeasurementToleranceFactor = 2e-5;
inline constexpr double kMinMeasurementTolerance = 1e-4;
// Segments per measured edge.
inline constexpr std::size_t kMeasuredEdgeSegments = 256;
// A mesh normal is taken when its squared length exceeds this, and kept when
// the absolute cosine with its position's area-weighted normal is at least
// the second.
inline constexpr double kMinMeshNormal2 = 0.25;
inline constexpr double kMinNormalAgreement = 0.7;
inline constexpr double kMinAreaNormalLength = 1e-300;
// The fit: distances within this fraction of the positions' box diagonal (at
// least 1), normals within 2 degrees.
inline constexpr double kFitToleranceFactor = 1e-7;
inline constexpr double kFitAngle = 0.03490658503988659;
// An exact area replaces the mesh area within these relative windows.
inline constexpr double kPlaneAreaWindow = 0.01;
inline constexpr double kCurvedAreaWindow = 0.05;
inline constexpr double kMinAreaScale = 1e-12;
// Plane boundary sampling: segments of a line or circle edge, of any other.
inline constexpr std::size_t kBoundaryArcSegments = 64;
inline constexpr std::size_t kBoundaryCurveSegments = 1024;
// Sphere refinement: each mesh triangle is cut into 16 x 16 small ones.
inline constexpr int kSphereSubdivision = 16;

// The kind of surface a face matches, as its byte value (geometry's fit
// kinds).
enum class SurfaceFitKind : std::uint8_t {
  Plane = geometry::kSurfaceFitPlane,
  Cylinder = geometry::kSurfaceFitCylinder,
  Sphere = geometry::kSurfaceFitSphere,
  Other = geometry::kSurfaceFitNone,
};

struct FaceMeasurement {
  // The fit: a plane's unit normal, a cylinder's unit axis, the plane's point
  // (mean of the samples), a point on the cylinder's axis or the sphere's
  // centre, and the cylinder's or sphere's radius.
  std::optional<core::Vector3> normal;
  std::optional<core::Vector3> axis;
  std::optional<core::Point3> point;
  std::optional<double> radius;
  // The face's mesh, triangles wound with the face's orientation.
  std::vector<core::Point3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  double area = 0.0;  // square millimetres
  // The area is the face's exact area (body_measurements); false for one
  // measured on its mesh.
  bool exact_area = false;
  core::Point3 centroid;
  std::uint32_t face_id = 0;
  SurfaceFitKind kind = SurfaceFitKind::Other;

  friend bool operator==(const FaceMeasurement&, const FaceMeasurement&) = default;
};

struct BodyMeasurements {
  std::vector<FaceMeasurement> faces;   // in face-id order
  std::vector<EdgeDescription> edges;   // in edge-id order, 257 samples each, smooth 0
  double tolerance = 0.0;               // the face meshes' chord tolerance

  friend bool operator==(const BodyMeasurements&, const BodyMeasurements&) = default;
};

// The record of one face from its mesh (none: an empty record with the id)
// and its orientation; the face itself gives the boundary of a plane.
[[nodiscard]] FaceMeasurement measure_face(const topology::Face& face, const std::optional<mesh::IndexedMesh>& mesh,
                                           bool orientation, std::uint32_t face_id);

// The area enclosed by a planar face's boundary wires, seen along the unit
// normal n: the wires walked in the face's sense, each edge sampled (64
// segments for a line or circle, 1024 otherwise) and the polygon's area
// summed about the first sample, plus each circle edge's segments between
// chord and arc.
[[nodiscard]] double plane_boundary_area(const topology::Face& face, const core::Vector3& n);

// The measurements of a solid: solid_of's error for every other body (kind
// 4 for a mesh-only body), "empty solid" (kind 5) without a box. Guarded as
// "measurement".
[[nodiscard]] std::expected<BodyMeasurements, api::KernelError> body_measurements(const api::BodyHandle& body);

}  // namespace lv::adapter
