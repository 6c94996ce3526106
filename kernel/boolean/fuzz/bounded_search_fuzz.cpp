// The bounded nearest-point search on arbitrary B-spline surfaces (degrees,
// knots and control points from the bytes; NaN, infinite and huge
// coordinates, repeated knots) and arbitrary points, with the normal at a
// point that falls back on it. It must answer or give none; kernel faults
// are allowed outcomes, crashes and undefined behaviour are not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/boolean/surface_queries.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace {

using namespace lv;
using core::Point3;
using geometry::fuzz::guarded;

struct Reader : geometry::fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 220) return static_cast<double>(static_cast<std::int8_t>(byte())) / 8.0;
    return raw_double();
  }
  Point3 point() {
    const double x = number();
    const double y = number();
    return {x, y, number()};
  }
  // count + degree + 1 non-decreasing knots; their range may be zero.
  geometry::KnotVec knots(std::size_t count, std::size_t degree) {
    std::vector<double> k{static_cast<double>(byte() % 3)};
    while (k.size() < count + degree + 1) k.push_back(k.back() + static_cast<double>(byte() % 3) * 0.5);
    return geometry::KnotVec{k};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const std::size_t pu = in.byte() % 4;
  const std::size_t pv = in.byte() % 4;
  const std::size_t rows = pu + 1 + in.byte() % 3;
  const std::size_t cols = pv + 1 + in.byte() % 3;
  std::pair<geometry::KnotVec, geometry::KnotVec> knots{in.knots(rows, pu), in.knots(cols, pv)};
  std::vector<std::vector<Point3>> net(rows);
  for (auto& row : net) {
    for (std::size_t j = 0; j < cols; ++j) row.push_back(in.point());
  }
  // Only records the kernel would build reach the search.
  auto s = geometry::bspline_surface_new(std::move(knots), std::move(net));
  if (!s) return 0;
  const geometry::Surface surface{std::move(*s)};
  const Point3 p = in.point();
  guarded([&] { (void)boolean::surface_nearest_parameter_bounded(surface, p); });
  guarded([&] { (void)boolean::normal_at_point(p, surface); });
  return 0;
}
