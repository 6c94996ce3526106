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

struct ProjectedTriangle {
  std::array<double, 2> row_b{};  // dotted with (p - a): the weight of B
  std::array<double, 2> row_c{};  // the weight of C
  core::Point2 a, b, c;
  core::Point2 box_min, box_max;
  double depth_a = 0, depth_b = 0, depth_c = 0;
};

struct OcclusionNode {
  core::Point2 box_min, box_max;
  std::uint64_t first = 0;
  std::uint64_t count = 0;  // > 0: a leaf over permutation[first, first + count)
  std::uint64_t left = 0;
  std::uint64_t right = 0;
};

// Leaves hold at most this many triangles.
inline constexpr std::size_t kLeafTriangles = 4;
// Barycentric slack: a point on a shared edge counts as inside both.
inline constexpr double kBarycentricSlack = 1e-9;

// Appends the subtree over permutation[first, first + count) and returns its
// root's index. Recursion depth is logarithmic in the count.
std::uint64_t build_occlusion_tree(std::span<const ProjectedTriangle> triangles,
                                   std::vector<std::uint64_t>& permutation, std::uint64_t first,
                                   std::uint64_t count, std::vector<OcclusionNode>& nodes);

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
  std::vector<ProjectedTriangle> triangles_;
  std::vector<std::uint64_t> permutation_;
  std::vector<OcclusionNode> nodes_;
  std::optional<std::vector<Polyline2>> outline_;
  std::optional<double> section_offset_;
  double depth_tolerance_ = 0.0;
};

// Grid cell of a coordinate: floor(x / cell), NaN as 0, saturated.
[[nodiscard]] std::int64_t grid_cell(double x, double cell);

}  // namespace lv::drawing::project
