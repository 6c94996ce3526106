#pragma once
// The presearch grid of a NURBS surface: the samples of the presearch
// evaluated once for many searches (kept apart from bspline_surface.hpp so
// that the many users of that header do not rebuild with it).

#include <utility>
#include <vector>

#include "kernel/geometry/bspline_surface.hpp"

namespace lv::geometry {

// The presearch samples of a NURBS surface over a box, evaluated once for
// many searches: every query of the grid answers exactly (bit for bit) what
// nurbs_surface_presearch answers for the same surface, box and point, and
// most queries compare only a few samples.
struct NurbsPresearchGrid {
  // Sample parameters, and the sample points u-major (u index times the row
  // length plus the v index).
  std::vector<double> us;
  std::vector<double> vs;
  std::vector<core::Point3> points;
  // Square blocks of samples with the box of their finite points (`any` when
  // the block has one), row by row.
  struct Block {
    core::Point3 lo;
    core::Point3 hi;
    bool any = false;
  };
  std::vector<Block> blocks;
  // Square tiles of blocks with the box of their blocks' boxes, row by row:
  // a query passes over a whole tile whose box lies farther than its best.
  std::vector<Block> tiles;
};

[[nodiscard]] NurbsPresearchGrid nurbs_surface_presearch_grid(
    const NurbsSurface& s, std::pair<std::pair<double, double>, std::pair<double, double>> box);

// The sample nearest to the point, as the direct presearch picks it.
[[nodiscard]] std::pair<double, double> nurbs_surface_presearch(const NurbsPresearchGrid& grid, core::Point3 point);

}  // namespace lv::geometry
