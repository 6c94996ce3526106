#pragma once
// What hides line work in one view: the scene's triangles, cut at the
// section plane in section views and projected, in a 2D bounding-volume
// tree; and, in section views, the outline of the cut face, which hides
// what lies behind the plane inside it. Answers whether a view point at a
// depth is hidden.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/drawing/project/projection.hpp"

namespace lv::drawing::project {

// A kept triangle in view coordinates: finite corners (a corner that is not
// a number leaves its area NaN, and such a triangle is dropped) and their
// depths. Its box and barycentric rows are worked out where a query needs
// them, from the same corners by the same expressions, so the store stays
// small: a view of a finely meshed part holds hundreds of thousands.
struct ProjectedTriangle {
  core::Point2 a, b, c;
  double depth_a = 0, depth_b = 0, depth_c = 0;
};

struct OcclusionNode {
  core::Point2 box_min, box_max;
  std::uint64_t first = 0;
  std::uint64_t count = 0;  // > 0: a leaf over triangles[first, first + count)
  std::uint64_t left = 0;
  std::uint64_t right = 0;
};

// Leaves hold at most this many triangles.
inline constexpr std::size_t kLeafTriangles = 4;
// Barycentric slack: a point on a shared edge counts as inside both.
inline constexpr double kBarycentricSlack = 1e-9;

// Appends the subtree over triangles[first, first + count), which it
// reorders so that every leaf's triangles lie together, and returns its
// root's index. Recursion depth is logarithmic in the count. Which tree the
// split builds never changes an answer: a point is hidden when any triangle
// whose box holds it hides it, and every such triangle's leaf is visited.
std::uint64_t build_occlusion_tree(std::span<ProjectedTriangle> triangles, std::uint64_t first, std::uint64_t count,
                                   std::vector<OcclusionNode>& nodes);

// A cell of a square grid and its hash; lookups only, never iterated, so
// no order depends on the hash.
struct GridCell {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};
struct GridCellHash {
  std::size_t operator()(const GridCell& c) const noexcept;
};
template <typename T>
using GridMap = std::unordered_map<GridCell, std::vector<T>, GridCellHash>;

// Points welded within a radius, looked up in a square grid.
struct WeldGrid {
  double cell = 1.0;
  double radius = 0.0;
  GridMap<std::size_t> cells;
};
std::size_t weld_point(WeldGrid& grid, std::vector<core::Point2>& points, core::Point2 p);

// Ramer-Douglas-Peucker; two points or fewer come back unchanged.
[[nodiscard]] Polyline2 simplify_polyline(std::span<const core::Point2> points, double tolerance);

class OcclusionModel {
 public:
  OcclusionModel(std::span<const Triangle3> triangles, const ViewFrame& frame, const ProjectionTolerances& tol,
                 std::optional<double> section_offset);

  [[nodiscard]] bool is_point_hidden(double x, double y, double depth) const;
  // The cut outline (section views only).
  [[nodiscard]] const std::optional<std::vector<Polyline2>>& cut_outline() const { return outline_; }
  [[nodiscard]] std::size_t triangle_count() const { return triangles_.size(); }

 private:
  std::vector<ProjectedTriangle> triangles_;  // in leaf order
  std::vector<OcclusionNode> nodes_;
  std::optional<std::vector<Polyline2>> outline_;
  std::optional<double> section_offset_;
  double depth_tolerance_ = 0.0;
};

// Grid cell of a coordinate: floor(x / cell), NaN as 0, saturated.
[[nodiscard]] std::int64_t grid_cell(double x, double cell);

}  // namespace lv::drawing::project
