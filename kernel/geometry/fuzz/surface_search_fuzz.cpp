// Arbitrary surfaces of every closed-form kind and small nets, arbitrary
// points, hints and trial counts for the nearest search, the inversion, the
// normal fallback and the curve search: none may crash or invoke undefined
// behaviour. Broken records stop with KernelFault, which is caught here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace {

using namespace lv;
using namespace lv::geometry;

// Reads the input front to back; past its end every read is zero.
struct Reader {
  // The reader borrows these bytes, so the input buffer must outlive it.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  // The bound is tested before the index is used, and the position stops at the size, so reading
  // on after the end is harmless.
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // Mostly small values on a grid of 1/16, sometimes raw bit patterns
  // (infinities and NaN included).
  double number() {
    // The tag byte is spent first, then one signed byte is scaled: 24 gives 1.5 and 0xF0, read as
    // -16, gives -1.0. The range is -8.0 to 7.9375.
    if (byte() < 224) return static_cast<double>(static_cast<std::int8_t>(byte())) / 16.0;
    std::uint64_t bits = 0;
    // The byte read first ends up most significant, so 3F F0 followed by six zero bytes gives 1.0.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  core::Point3 point() {
    const double x = number();
    const double y = number();
    return {x, y, number()};
  }
  core::Vector3 vector() {
    const double x = number();
    const double y = number();
    return {x, y, number()};
  }
  core::Matrix4 transform() {
    // Exhausted input reads as 0 and so gives the identity.
    if (byte() < 128) return core::Matrix4::identity();
    core::Matrix4 m = core::Matrix4::identity();
    // Fixing the fourth components at 0, 0, 0 and 1 keeps the matrix affine whatever numbers are
    // read.
    m.x = {number(), number(), number(), 0};
    m.y = {number(), number(), number(), 0};
    m.z = {number(), number(), number(), 0};
    m.w = {number(), number(), number(), 1};
    return m;
  }
};

// Builds n + degree + 1 knots on the range 0 to 1, with the end values repeated degree + 1 times.
// Degree 2 with 4 points gives 0, 0, 0, 0.5, 1, 1, 1. It needs n greater than degree, as n -
// degree is an unsigned divisor.
KnotVec clamped_knots(std::size_t degree, std::size_t n) {
  std::vector<double> k(degree + 1, 0.0);
  for (std::size_t i = 1; i + degree < n; ++i) k.push_back(static_cast<double>(i) / static_cast<double>(n - degree));
  k.insert(k.end(), degree + 1, 1.0);
  return KnotVec{k};
}

Surface surface_from(Reader& in) {
  switch (in.byte() % 6) {
    case 0: return Plane{in.point(), in.point(), in.point()};
    case 1:
    case 2: {
      const bool rational = in.byte() & 1;
      // The remainder binds before the sum, so a net has 2 to 4 rows, and likewise 2 to 4 columns.
      const std::size_t rows = 2 + in.byte() % 3;
      const std::size_t cols = 2 + in.byte() % 3;
      std::vector<std::vector<core::Point3>> net(rows);
      std::vector<std::vector<core::Vector4>> hnet(rows);
      for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
          const core::Point3 p{static_cast<double>(i), static_cast<double>(j), in.number()};
          net[i].push_back(p);
          // A rational weight may be zero, negative or NaN. The point is stored multiplied by it:
          // (1, 2, 0.5) with weight 2 becomes (2, 4, 1, 2).
          const double w = rational ? in.number() : 1.0;
          hnet[i].push_back({p.x * w, p.y * w, p.z * w, w});
        }
      }
      // A degree one below the point count leaves no interior knots, so the net forms a single
      // patch.
      const std::pair<KnotVec, KnotVec> knots{clamped_knots(rows - 1, rows), clamped_knots(cols - 1, cols)};
      if (rational) return NurbsSurface{knots, hnet};
      return BsplineSurface<core::Point3>{knots, net};
    }
    case 3: return SphericalSurface{Sphere{in.point(), in.number()}, in.transform(), (in.byte() & 1) != 0};
    case 4: return ToroidalSurface{Torus{in.point(), in.number(), in.number()}, in.transform(), (in.byte() & 1) != 0};
    default: {
      const Curve profile{Line{in.point(), in.point()}};
      return RevolutionSurface{RevolvedCurve{profile, Revolution{in.point(), in.vector()}}, in.transform(),
                               (in.byte() & 1) != 0};
    }
  }
}

// Only a KernelFault is swallowed; another exception would escape and end the run. Wrapping each
// call separately lets the later searches run after an earlier one stops.
template <class F>
void guarded(const F& f) {
  try {
    f();
  } catch (const core::KernelFault&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const Surface surface = surface_from(in);
  const core::Point3 p = in.point();
  SurfaceHint hint;
  if (in.byte() & 1) hint = SurfaceParameter{in.number(), in.number()};
  // The remainder keeps the count within 0 to 127, which bounds the work per input.
  const std::size_t trials = in.byte() % 128;
  guarded([&] { (void)surface_search_nearest_parameter(surface, p, hint, trials); });
  guarded([&] { (void)surface_search_parameter(surface, p, hint, trials); });
  if (hint) guarded([&] { (void)surface_normal_in_adapter(surface, hint->first, hint->second); });
  guarded([&] { (void)face_normal_at_point(p, surface, (trials & 1) != 0); });
  const Curve line{Line{in.point(), in.point()}};
  guarded([&] { (void)curve_search_nearest_parameter(line, p, std::nullopt, trials); });
  return 0;
}
