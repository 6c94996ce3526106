#pragma once
// What hides line work in one view: the scene's triangles, cut at the
// section plane in section views and projected, binned in a grid over the
// view; and, in section views, the outline of the cut face, which hides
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

// A kept triangle in view coordinates: its box (read first by every test),
// corners (a corner that is not a number leaves its area NaN, and such a
// triangle is dropped) and their depths. Its barycentric rows are worked out
// where a query needs them, from the same corners by the same expressions,
// so that the store stays small.
struct ProjectedTriangle {
  core::Point2 box_lo, box_hi;
  core::Point2 a, b, c;
  double depth_a = 0, depth_b = 0, depth_c = 0;
};

// Barycentric slack: a point on a shared edge counts as inside both.
inline constexpr double kBarycentricSlack = 1e-9;

// floor(f) clamped to [0, count - 1] (count > 0); NaN gives 0. The grids'
// cell of a coordinate: monotone in it, which is all they need, since a
// search and a registration map points by the same function.
[[nodiscard]] inline std::size_t cell_index(double f, std::size_t count) {
  if (!(f >= 1.0)) return 0;
  if (f >= static_cast<double>(count)) return count - 1;
  return static_cast<std::size_t>(f);
}

// The projected triangles binned in a grid over the view: every cell lists
// the triangles whose footprint (widened a little beyond the barycentric
// slack) touches it, nearest corner first, so that a hidden test reads one
// cell and stops at the first triangle that lies deeper than the point.
// Thin triangles spanning many cells (the faces between holes) are listed
// only in the cells along them, not in their whole box. Which triangles a
// cell lists never changes an answer: every triangle that could hide a
// point of the cell is among them, and each is tested in full.
struct OcclusionGrid {
  struct Entry {
    double min_depth = 0.0;  // the triangle's nearest corner
    std::uint64_t triangle = 0;
  };
  double x0 = 0.0, y0 = 0.0;  // the lower corner of the grid
  double x1 = 0.0, y1 = 0.0;  // the upper corner
  double cell_x = 1.0, cell_y = 1.0;
  double per_cell_x = 1.0, per_cell_y = 1.0;  // 1 / cell size
  std::size_t columns = 0;  // 0: no grid
  std::size_t rows = 0;
  std::vector<std::uint64_t> starts;  // cell c lists entries[starts[c], starts[c + 1])
  std::vector<Entry> entries;
  // Triangles with a corner or a depth that is not finite: tested for
  // every point.
  std::vector<std::uint64_t> loose;

  [[nodiscard]] std::size_t column_of(double x) const { return cell_index((x - x0) * per_cell_x, columns); }
  [[nodiscard]] std::size_t row_of(double y) const { return cell_index((y - y0) * per_cell_y, rows); }
};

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

// The triangle that hid the last point asked about. Neighbouring samples of
// one candidate are mostly hidden by the same triangle, so it is tried
// first; any hiding triangle gives the same answer.
struct HiddenHint {
  std::optional<std::uint64_t> triangle;
};

class OcclusionModel {
 public:
  OcclusionModel(std::span<const Triangle3> triangles, const ViewFrame& frame, const ProjectionTolerances& tol,
                 std::optional<double> section_offset);

  [[nodiscard]] bool is_point_hidden(double x, double y, double depth) const;
  [[nodiscard]] bool is_point_hidden(double x, double y, double depth, HiddenHint& hint) const;
  // The cut outline (section views only).
  [[nodiscard]] const std::optional<std::vector<Polyline2>>& cut_outline() const { return outline_; }
  [[nodiscard]] std::size_t triangle_count() const { return triangles_.size(); }

 private:
  std::vector<ProjectedTriangle> triangles_;
  OcclusionGrid grid_;
  std::optional<std::vector<Polyline2>> outline_;
  std::optional<double> section_offset_;
  double depth_tolerance_ = 0.0;
  // How far below its nearest corner a triangle's interpolated depth can
  // come out (the barycentric slack and rounding), so that the depth bounds
  // skip only triangles that cannot hide; infinite (no skipping) when the
  // depths are not all finite.
  double depth_margin_ = 0.0;
};

// Grid cell of a coordinate: floor(x / cell), NaN as 0, saturated.
[[nodiscard]] std::int64_t grid_cell(double x, double cell);

}  // namespace lv::drawing::project
