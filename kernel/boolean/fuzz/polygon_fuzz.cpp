// The planar polygon tools on arbitrary polygon sets (empty polygons, single
// points, repeated points, zero-length edges, NaN, infinite and huge
// coordinates) and frames of arbitrary normals. None of them may fail: no
// fault is allowed here, nor any crash, undefined behaviour or hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/boolean/plane2d.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;

constexpr std::size_t kMaxPolygons = 6;
constexpr std::size_t kMaxPoints = 24;

struct Reader : geometry::fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 240) return static_cast<double>(tag % 17) * 0.25 - 2.0;
    return raw_double();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  std::vector<Polygon2> polygons(in.byte() % (kMaxPolygons + 1));
  for (Polygon2& p : polygons) {
    const std::size_t n = in.byte() % (kMaxPoints + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = in.number();
      p.push_back({x, in.number()});
    }
  }
  const double tol = in.number();
  for (const Polygon2& p : polygons) (void)polygon_signed_area(p);
  const int axis = in.byte() & 1;
  const auto crossings = scanline_crossings(polygons, axis, in.number());
  std::size_t edges = 0;
  for (const Polygon2& p : polygons) edges += p.size();
  if (crossings.size() > edges) __builtin_trap();
  (void)polygon_interior_point(polygons, tol);
  const double nx = in.number();
  const double ny = in.number();
  const PlaneFrame frame = PlaneFrame::of({in.number(), in.number(), in.number()}, {nx, ny, in.number()});
  (void)frame.lift(frame.project({in.number(), in.number(), in.number()}));
  return 0;
}
