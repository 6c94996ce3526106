// Builds two surfaces (planes, spheres, cylinders, bilinear patches), a
// leader and parameter-space boundaries from arbitrary bytes and runs the
// intersection-curve point, derivatives and nearest point, the exact
// parameter curves of lines and B-spline edges, re-seating and the
// projection into a parameter domain. Faults are allowed; crashes and
// undefined behaviour are not.

#include <cstddef>
#include <cstdint>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/domain_projection.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/parameter_curve_ends.hpp"

namespace {

using namespace lv::geometry;
using lv::core::Point2;
using lv::core::Point3;
using lv::core::Vector3;
using fuzz::guarded;

struct Reader : fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 220) return static_cast<double>(static_cast<int>(tag % 17) - 8) * 0.25;
    return raw_double();
  }
  Point3 point() { return {number(), number(), number()}; }
  Point2 point2() { return {number(), number()}; }

  Surface surface() {
    switch (byte() % 5) {
      case 0: return Plane{point(), point(), point()};
      case 1: return SphericalSurface{Sphere{point(), number()}};
      case 2: {
        const Point3 a = point();
        return RevolutionSurface{RevolvedCurve{Curve{Line{a, point()}}, Revolution{point(), Vector3{0, 0, 1}}},
                                 lv::core::Matrix4::identity(), byte() % 2 == 0};
      }
      case 3:
        return BsplineSurface<Point3>{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}}, {{point(), point()}, {point(), point()}}};
      default: return ToroidalSurface{Torus{point(), number(), number()}};
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const Surface s0 = in.surface();
  const Surface s1 = in.surface();
  const Point3 a = in.point();
  const Point3 b = in.point();
  IntersectionCurve c{Box<Surface>(s0), Box<Surface>(s1), Box<Curve>(Curve{Line{a, b}}), std::nullopt, std::nullopt};
  if (in.byte() % 2 == 0) c.boundary0 = ParameterCurve{Curve2D{Line2D{in.point2(), in.point2()}}, Box<Surface>(s0)};
  const double t = in.number();
  const std::size_t n = in.byte() % 5;
  guarded([&] { (void)intersection_curve_point(c, t); });
  guarded([&] { (void)intersection_curve_der(c, t); });
  guarded([&] { (void)intersection_curve_ders(c, n, t); });
  guarded([&] { (void)intersection_nearest_point(s0, s1, in.point(), 20); });
  guarded([&] { (void)line_to_parameter_curve(a, b, s0); });
  const BsplineCurve<Point3> spline{KnotVec{{0, 0, 0, 1, 1, 1}}, {a, in.point(), b}};
  guarded([&] { (void)bspline_curve_to_parameter_curve(spline, s1); });
  guarded([&] {
    Curve copy{c};
    curve_snap_parameter_ends(copy, in.point(), in.point());
  });
  // Divisions require a chord tolerance of at least 1e-6.
  const double tol = 1e-3;
  guarded([&] { (void)project_curve_into_domain(Curve{c}, s0, tol); });
  guarded([&] { (void)project_curve_into_domain(Curve{Line{a, b}}, s1, tol); });
  guarded([&] { (void)project_curve_into_domain(Curve{spline}, s0, tol); });
  return 0;
}
