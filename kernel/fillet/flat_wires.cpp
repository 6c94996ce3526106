#include "kernel/fillet/flat_wires.hpp"

#include <algorithm>

#include "kernel/geometry/planar_loops.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::fillet {

namespace {

double flat_turn(core::Point2 o, core::Point2 a, core::Point2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

FlatFrame flat_frame_across(core::Point3 origin, core::Vector3 normal) {
  const auto [e1, e2] = geometry::frame_from_normal(normal);
  return FlatFrame{origin, e1, e2};
}

void FlatBox::add(core::Point2 p) {
  lo = core::Point2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
  hi = core::Point2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
}

void FlatBox::add(std::span<const core::Point2> points) {
  for (const core::Point2 p : points) add(p);
}

bool FlatBox::meets(const FlatBox& b) const {
  return !(b.lo.x > hi.x || lo.x > b.hi.x || b.lo.y > hi.y || lo.y > b.hi.y);
}

bool flat_polygons_meet(std::span<const core::Point2> p, std::span<const core::Point2> q) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const core::Point2 a = p[i];
    const core::Point2 b = p[(i + 1) % p.size()];
    FlatBox ab;
    ab.add(a);
    ab.add(b);
    for (std::size_t j = 0; j < q.size(); ++j) {
      const core::Point2 c = q[j];
      const core::Point2 d = q[(j + 1) % q.size()];
      FlatBox cd;
      cd.add(c);
      cd.add(d);
      if (!ab.meets(cd)) continue;
      // Each segment's ends not strictly on one side of the other's line.
      const double d1 = flat_turn(c, d, a);
      const double d2 = flat_turn(c, d, b);
      const double d3 = flat_turn(a, b, c);
      const double d4 = flat_turn(a, b, d);
      if (!(d1 > 0.0 && d2 > 0.0) && !(d1 < 0.0 && d2 < 0.0) && !(d3 > 0.0 && d4 > 0.0) && !(d3 < 0.0 && d4 < 0.0)) {
        return true;
      }
    }
  }
  return false;
}

bool flat_point_inside(std::span<const core::Point2> polygon, core::Point2 p) {
  if (geometry::polygon_signed_area(polygon) >= 0.0) return mesh::point_in_polygon_hashed_ray(polygon, p.x, p.y);
  std::vector<core::Point2> turned(polygon.rbegin(), polygon.rend());
  return mesh::point_in_polygon_hashed_ray(turned, p.x, p.y);
}

}  // namespace lv::fillet
