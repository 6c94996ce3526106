#pragma once
// The projection scene: the source bodies of a drawing in world coordinates,
// prepared once for every view. It holds the triangle soup that hides line
// work, the curved faces with unit vertex normals (for silhouettes), the
// edges with their ids, the groups of coaxial cylindrical faces with their
// hole and through-hole flags, the model bounds and the tolerance. Nothing is
// projected here; the view projection reads the finished scene, possibly
// from several threads at once, and never changes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::project {

using adapter::BodyMeasurements;
using Triangle3 = std::array<core::Point3, 3>;

// One source body: its name prefixes every id of the scene, its smooth flags
// are indexed by edge id (non-zero = smooth; a short or empty list leaves the
// remaining edges sharp), and an exploded view moves it by the offset times
// the explode factor.
struct SceneBody {
  std::string name;
  std::vector<std::uint8_t> smooth_flags;
  std::shared_ptr<const BodyMeasurements> measurements;
  core::Vector3 explode_offset;
};

struct CylinderSurface {
  core::Point3 origin;
  core::Vector3 axis;  // unit
  double radius = 0.0;
  friend bool operator==(const CylinderSurface&, const CylinderSurface&) = default;
};
struct SphereSurface {
  core::Point3 center;
  double radius = 0.0;
  friend bool operator==(const SphereSurface&, const SphereSurface&) = default;
};
struct MeshSurface {
  friend bool operator==(const MeshSurface&, const MeshSurface&) = default;
};
// The view projection reads the alternative's index as the face kind:
// 0 cylinder, 1 sphere, 2 any other surface.
using SceneSurface = std::variant<CylinderSurface, SphereSurface, MeshSurface>;

// A curved face that can show a silhouette.
struct SceneFace {
  SceneSurface surface;
  std::string id;  // "{body}:s{face id}"
  std::vector<core::Point3> positions;
  std::vector<core::Vector3> normals;  // unit, or zero where none is defined
  std::vector<std::array<std::uint32_t, 3>> triangles;
  friend bool operator==(const SceneFace&, const SceneFace&) = default;
};

struct SceneEdge {
  std::optional<core::Point3> center;
  std::optional<double> radius;
  std::optional<core::Vector3> normal;  // unit normal of a circle's plane
  // A smooth straight edge lying on the cylinder group at cylinder_index
  // (meaningful only with the flag).
  bool on_cylinder_line = false;
  std::size_t cylinder_index = 0;
  std::string id;  // "{body}:e{edge id}"
  std::vector<core::Point3> points;
  // What the views sample of a curved edge: its points thinned to the
  // scene's tolerances (see thin_curve_points); empty for a straight edge,
  // and where it would be all the points.
  std::vector<core::Point3> view_points;
  bool smooth = false;
  bool seam = false;  // a smooth edge on a full cylinder or on a sphere
  std::uint8_t kind = 2;  // 0 line, 1 circle, 2 other
  friend bool operator==(const SceneEdge&, const SceneEdge&) = default;
};

// Coaxial cylindrical faces of equal radius, across all bodies. The axial
// extent is measured along the axis from the origin.
struct CylinderGroup {
  core::Point3 origin;
  core::Vector3 axis;  // unit
  double radius = 0.0;
  double axial_min = 0.0;
  double axial_max = 0.0;
  bool full = false;     // the faces go (almost) all the way round
  bool hole = false;     // the faces look towards the axis
  bool through = false;  // a full hole open at both ends
  friend bool operator==(const CylinderGroup&, const CylinderGroup&) = default;
};

struct ProjectionScene {
  std::vector<Triangle3> triangles;
  std::vector<SceneEdge> edges;
  std::vector<SceneFace> faces;
  std::vector<CylinderGroup> cylinders;
  double diagonal = 1.0;
  core::Point3 min;
  core::Point3 max;
  double tolerance = 0.0;
  friend bool operator==(const ProjectionScene&, const ProjectionScene&) = default;
};

// Group matching: radii and axis offsets within this fraction of
// max(1, diagonal), axes parallel beyond the cosine.
inline constexpr double kGroupToleranceFactor = 1e-6;
inline constexpr double kParallelAxisCosine = 0.999999999;
// Points within this fraction of max(1, diagonal) lie on a surface.
inline constexpr double kSurfaceToleranceFactor = 1e-5;
// Through-hole probes stand this fraction of the diagonal beyond the extent.
inline constexpr double kProbeOffsetFactor = 1e-3;
inline constexpr double kMinDiagonal = 1e-6;
inline constexpr double kMinToleranceFactor = 1e-6;
// Coverage slots of 5 degrees round a group's axis; "full" needs this many
// marked slots, a little under all of them.
inline constexpr int kCoverageSlots = 72;
inline constexpr int kFullCoverageSlots = 68;
// Explode factors at or below this leave the bodies where they are.
inline constexpr double kMinExplodeFactor = 0.0;

// Builds the scene of the bodies, moved apart by the explode factor. A crash
// while building (a triangle index past its face's positions, say) is kind
// panic "projection crashed: {text}".
[[nodiscard]] std::expected<ProjectionScene, document::CommandError> project_view_edges(
    std::span<const SceneBody> bodies, double explode_factor);

// Row-major 3x3 matrix m followed by the translation t: a point p becomes
// m p + t, a vector v becomes m v.
using BodyTransform = std::array<double, 12>;

// A moved copy of the measurements: points (origin, centre, positions,
// centroid, polyline points, start, end) and vectors (normal, axis,
// direction) mapped; radii, triangles, areas, lengths, ids, flags, kinds and
// the tolerance copied.
[[nodiscard]] BodyMeasurements transform_body_measurements(const BodyMeasurements& body,
                                                           const BodyTransform& transform);

// The 5-degree slots round the group's axis that the triangles cover (the
// coverage behind `full`).
[[nodiscard]] std::size_t covered_slots(const CylinderGroup& group, std::span<const Triangle3> triangles);

// Whether the point lies inside the closed triangle soup: one ray in a fixed
// oblique direction, crossings counted, an odd count is inside. An empty
// soup gives false.
[[nodiscard]] bool point_inside_mesh(std::span<const Triangle3> triangles, core::Point3 point);

// point_inside_mesh for many points of one soup: the triangles binned once
// by where they lie seen along the ray, so that a point tests only those
// its ray can meet. Same answers; the soup must outlive the tester.
class InsideTester {
 public:
  explicit InsideTester(std::span<const Triangle3> triangles);
  [[nodiscard]] bool inside(core::Point3 point) const;

 private:
  std::size_t cell_of(double u) const;
  std::size_t cell_of_v(double v) const;
  std::span<const Triangle3> triangles_;
  double origin_u_ = 0.0;
  double origin_v_ = 0.0;
  double cell_ = 1.0;
  std::size_t side_ = 0;  // 0: no grid, every triangle is tested
  std::vector<std::size_t> starts_;     // cell c holds entries_[starts_[c], starts_[c + 1])
  std::vector<std::uint32_t> entries_;  // triangle indices
};

}  // namespace lv::drawing::project
