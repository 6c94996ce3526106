// Arbitrary carried wires on a plane, a cylinder-like ring, a sphere and a
// torus through the loop builder and the inside test of its result.

#include <cstdint>
#include <vector>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_boundary.hpp"
#include "kernel/meshing/fuzz/carried_points.hpp"

namespace {

constexpr double kFold = 64.0;

lv::geometry::Surface surface_for(std::uint8_t kind) {
  using namespace lv::geometry;
  switch (kind % 4) {
    case 0:
      return Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    case 1:
      return RevolutionSurface{RevolvedCurve{Line{{1, 0, 0}, {1, 0, 1}}, Revolution{{0, 0, 0}, {0, 0, 1}}},
                               lv::core::Matrix4::identity(), (kind & 4) != 0};
    case 2:
      return SphericalSurface{Sphere{{0, 0, 0}, 1.0}, lv::core::Matrix4::identity(), (kind & 4) != 0};
    default:
      return ToroidalSurface{Torus{{0, 0, 0}, 3.0, 1.0}};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::meshing;
  if (size < 1) return 0;
  const lv::geometry::Surface surface = surface_for(*data++);
  --size;
  // A coarse grid over two periods, where seams and poles lie.
  std::vector<ParameterPolyline> polylines =
      lv::meshing::fuzz::read_carried_points(data, size, surface, {-3.0, 1.5707963267948966, -2.0, 0.8},
                                             {kFold, 9, 256});
  // Every polyline the projection hands over holds a point.
  std::erase_if(polylines, [](const ParameterPolyline& p) { return p.empty(); });
  const BoundaryLoops loops = build_boundary_loops(std::move(polylines), surface, 0.05);
  for (const auto& loop : loops.loops) {
    for (const auto& p : loop) (void)loops_contain_point(loops, p.u + 1e-3, p.v + 1e-3);
  }
  return 0;
}
