// Arbitrary carried wires on a plane, a cylinder-like ring, a sphere and a
// torus through the loop builder and the inside test of its result.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_boundary.hpp"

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
  std::vector<ParameterPolyline> polylines(1);
  while (size >= 1 && polylines.size() <= 8) {
    const std::uint8_t op = *data++;
    --size;
    double u = 0.0;
    double v = 0.0;
    if (op == 0xff) {
      polylines.emplace_back();
      continue;
    }
    if (op & 1) {
      // Raw doubles, anything a broken projection might hand over.
      if (size < 16) break;
      std::memcpy(&u, data, 8);
      std::memcpy(&v, data + 8, 8);
      data += 16;
      size -= 16;
      // Huge finite values only make every segment division run to its
      // split budget; folded, they still land far outside every range.
      if (std::isfinite(u)) u = std::fmod(u, kFold);
      if (std::isfinite(v)) v = std::fmod(v, kFold);
    } else {
      // A coarse grid over two periods, where seams and poles lie.
      u = ((op >> 1) % 8) * 1.5707963267948966 - 3.0;
      v = (op >> 4) * 0.8 - 2.0;
    }
    if (polylines.back().size() >= 256) continue;
    const auto x = lv::geometry::surface_subs(surface, u, v);
    polylines.back().push_back({u, v, x.x, x.y, x.z});
  }
  // Every polyline the projection hands over holds a point.
  std::erase_if(polylines, [](const ParameterPolyline& p) { return p.empty(); });
  const BoundaryLoops loops = build_boundary_loops(std::move(polylines), surface, 0.05);
  for (const auto& loop : loops.loops) {
    for (const auto& p : loop) (void)loops_contain_point(loops, p.u + 1e-3, p.v + 1e-3);
  }
  return 0;
}
