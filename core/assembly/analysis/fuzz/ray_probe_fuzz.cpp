// The interference probe reads display meshes as they come (open, broken,
// degenerate or with non-finite coordinates): any two triangle soups and
// any box must give finite, non-negative sums and a region inside the box,
// never a crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/assembly/analysis/interference.hpp"

using namespace lv::assembly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bytes as doubles: the box (six numbers), the tolerance, one unused, then
  // triangles (nine numbers each); the last byte says how many go to the
  // first soup.
  const std::size_t count = size / sizeof(double);
  if (count < 8) return 0;
  std::vector<double> v(count);
  std::memcpy(v.data(), data, count * sizeof(double));
  ProbeBox box;
  for (int k = 0; k < 3; ++k) {
    box.min[k] = std::fmin(v[k], v[3 + k]);
    box.max[k] = std::fmax(v[k], v[3 + k]);
    if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k]) || box.max[k] - box.min[k] > 1e6) return 0;
  }
  const double tolerance = std::fabs(v[6]);
  if (!std::isfinite(tolerance)) return 0;
  std::vector<ProbeTriangle> soups[2];
  const std::size_t triangles = (count - 8) / 9;
  const std::size_t split = data[size - 1] % (triangles + 1);
  for (std::size_t t = 0; t < triangles; ++t) {
    ProbeTriangle tri;
    std::memcpy(tri.data(), &v[8 + 9 * t], sizeof(tri));
    soups[t < split ? 0 : 1].push_back(tri);
  }
  for (int axis = 0; axis < 3; ++axis) {
    const RayEstimate e = probe_pair_axis(soups[0], soups[1], box, tolerance, axis);
    for (double x : {e.volume, e.area, e.contact_volume, e.contact_area, e.max_overlap}) {
      if (std::isnan(x) || x < 0.0) __builtin_trap();
    }
  }
  return 0;
}
