// Builds a Boolean edge curve from arbitrary bytes (an intersection of two
// closed-form surfaces led by 0, 1 or many points, or a kernel line), with
// numbers that may be NaN, infinite or huge, and runs its point, derivative,
// nearest parameter, cut, the point queries, the sequential division and the
// parallel division on it. Every call must answer or give none; kernel
// faults are allowed outcomes, crashes and undefined behaviour are not.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/parallel_division.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;
using core::Point3;
using geometry::fuzz::guarded;

struct Reader : geometry::fuzz::FuzzBytes {
  // Mostly small values on a grid of 1/4, sometimes raw bit patterns.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 230) return static_cast<double>(static_cast<std::int8_t>(byte())) / 4.0;
    return raw_double();
  }
  Point3 point() {
    const double x = number();
    const double y = number();
    return {x, y, number()};
  }
  core::Vector3 vector() { return core::to_vector(point()); }

  geometry::Surface surface() {
    switch (byte() % 3) {
      case 0: return geometry::Plane{point(), point(), point()};
      case 1:
        return geometry::SphericalSurface{geometry::Sphere{point(), number()}, core::Matrix4::identity(),
                                          (byte() & 1) != 0};
      default: {
        const Point3 a = point();
        return geometry::RevolutionSurface{
            geometry::RevolvedCurve{geometry::Curve{geometry::Line{a, point()}}, geometry::Revolution{point(), vector()}},
            core::Matrix4::identity(), (byte() & 1) != 0};
      }
    }
  }

  BooleanCurve curve() {
    if (byte() % 5 == 0) return BooleanCurve(geometry::Curve{geometry::Line{point(), point()}});
    IntersectionCurve c{surface(), surface(), {}};
    const std::size_t n = byte() % 9;
    for (std::size_t i = 0; i < n; ++i) c.leader.points.push_back(point());
    return BooleanCurve(std::move(c));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const BooleanCurve curve = in.curve();
  const geometry::Surface other = in.surface();
  const double t = in.number();
  const Point3 p = in.point();
  guarded([&] {
    (void)boolean_curve_range(curve);
    (void)boolean_curve_point(curve, t);
    (void)boolean_curve_der(curve, t);
    (void)boolean_curve_search_parameter(curve, p, std::nullopt, 20);
    (void)signed_distance_to_surface(curve, other, std::nullopt, t);
    (void)refine_curve_surface_intersection(curve, std::nullopt, other, std::nullopt, p, 20);
    (void)normal_at_point(p, other);
    (void)surfaces_tangent_at(other, other, p);
  });
  guarded([&] { (void)exact_crossing(curve, other, p); });
  if (const auto* c = std::get_if<IntersectionCurve>(&curve)) {
    guarded([&] {
      IntersectionCurve head = *c;
      (void)intersection_curve_cut(head, t);
    });
  }
  // Divisions over a sub-range of at most a few leader segments, with a
  // tolerance that is usually coarse. The parallel division runs first on a
  // counter that allows 512 splits at most; the sequential one (whose
  // budget of 65,536 splits is fixed) follows only where that sufficed, so
  // that one input stays within the fuzzer's time.
  const double a = in.number();
  const double b = a + static_cast<double>(in.byte() % 4) * 0.5;
  const std::uint8_t tol_tag = in.byte();
  const double tol = tol_tag < 200 ? 1e-3 * (1 + tol_tag % 50) : in.raw_double();
  const auto* c = std::get_if<IntersectionCurve>(&curve);
  if (!c || !(tol >= 1e-6) || !(a < b)) {
    guarded([&] { (void)boolean_curve_division(curve, a, b, tol); });
    return 0;
  }
  bool within = false;
  guarded([&] {
    std::atomic<std::uint64_t> counter{kParallelSplitLimit - 512};
    within = divide_intersection_curve_parallel(*c, intersection_curve_point(*c, a), intersection_curve_point(*c, b),
                                                kParallelDivisionDepth, counter, kParallelForkDepth, a, b, tol,
                                                std::nullopt)
                 .has_value();
  });
  if (within) guarded([&] { (void)boolean_curve_division(curve, a, b, tol); });
  return 0;
}
