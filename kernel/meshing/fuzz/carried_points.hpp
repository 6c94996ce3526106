#pragma once
// Fuzz input read as point lists carried into a surface's (u, v) domain, the
// way the boundary projection hands them over: byte 0xff starts a new list,
// an odd byte takes the next 16 bytes as raw (u, v) (finite values folded
// into [-fold, fold]), an even byte picks a point of a coarse grid.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/boundary_loops.hpp"

namespace lv::meshing::fuzz {

// The grid point of an even byte: (u0 + ((op >> 1) % 8) du, v0 + (op >> 4) dv).
struct CarriedGrid {
  double u0 = 0.0;
  double du = 1.0;
  double v0 = 0.0;
  double dv = 1.0;
};

struct CarriedLimits {
  double fold = 16.0;
  std::size_t max_lists = 8;    // no list is started once this many exist
  std::size_t max_points = 64;  // further points of a full list are dropped
};

// At least one list (possibly empty); each point is evaluated on the surface.
inline std::vector<std::vector<BoundaryPoint>> read_carried_points(const std::uint8_t* data, std::size_t size,
                                                                   const geometry::Surface& surface,
                                                                   CarriedGrid grid, CarriedLimits limits) {
  std::vector<std::vector<BoundaryPoint>> lists(1);
  while (size >= 1 && lists.size() < limits.max_lists) {
    const std::uint8_t op = *data++;
    --size;
    double u = 0.0;
    double v = 0.0;
    if (op == 0xff) {
      lists.emplace_back();
      continue;
    }
    if (op & 1) {
      if (size < 16) break;
      std::memcpy(&u, data, 8);
      std::memcpy(&v, data + 8, 8);
      data += 16;
      size -= 16;
      // Huge finite values only run every division to its budget; folded,
      // they still land far outside every parameter range.
      if (std::isfinite(u)) u = std::fmod(u, limits.fold);
      if (std::isfinite(v)) v = std::fmod(v, limits.fold);
    } else {
      u = grid.u0 + ((op >> 1) % 8) * grid.du;
      v = grid.v0 + (op >> 4) * grid.dv;
    }
    if (lists.back().size() >= limits.max_points) continue;
    const core::Point3 x = geometry::surface_subs(surface, u, v);
    lists.back().push_back({u, v, x.x, x.y, x.z});
  }
  return lists;
}

}  // namespace lv::meshing::fuzz
