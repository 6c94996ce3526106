// Runs the parameter divisions, the B-spline forms, the T-spline-free
// interpolation and the shape fits on curves, surfaces, ranges and
// tolerances built from arbitrary bytes. Faults are allowed; crashes,
// undefined behaviour and unbounded work are not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/geometry/tspline_to_bspline.hpp"

namespace {

using namespace lv::geometry;
using lv::core::Point3;
using lv::core::Vector3;

// Mostly small values, sometimes raw bit patterns (NaN, infinities, huge).
struct Reader : fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    // Seventeen steps of an eighth from -0.5 to 1.5, so zero and negative values occur without a
    // raw draw: tag 20 gives 3 * 0.125 - 0.5 = -0.125.
    if (tag < 200) return static_cast<double>(tag % 17) * 0.125 - 0.5;
    return raw_double();
  }
  double tolerance() {
    const std::uint8_t tag = byte();
    // Powers of two times 1e-6, up to about 0.52: tag 25 shifts by 5 and gives 3.2e-5. Larger tags
    // go through number(), so a tolerance can also be zero, negative or NaN.
    if (tag < 128) return 1e-6 * (1 << (tag % 20));
    return number();
  }
  Point3 point() { return {number(), number(), number()}; }
};

using fuzz::guarded;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  std::vector<double> knots(in.byte() % 10);
  for (double& k : knots) k = in.number();
  std::vector<Point3> points(in.byte() % 6);
  for (auto& p : points) p = in.point();
  const double t0 = in.number();
  const double t1 = in.number();
  const double tol = in.tolerance();

  // The knots stay in drawn order and their count is independent of the points, so the curve may
  // be malformed; the guarded calls below must cope with that.
  const Curve curve = BsplineCurve<Point3>{KnotVec{knots}, points};
  guarded([&] { (void)curve_division(curve, t0, t1, tol); });
  guarded([&] { (void)circle_parameter_division({t0, t1}, tol); });
  guarded([&] { (void)hyperbola_parameter_division({t0, t1}, tol); });
  // The second range is the first one reversed, so unless the ends are equal or NaN, one of the
  // two runs backwards.
  guarded([&] { (void)torus_parameter_division({t0, t1}, {t1, t0}, in.number(), in.number(), tol); });

  const double u0 = in.number();
  const double u1 = in.number();
  const Surface revolution =
      RevolutionSurface{RevolvedCurve{curve, Revolution{in.point(), {in.number(), in.number(), in.number()}}},
                        lv::core::Matrix4::from_scale(in.number()), in.byte() % 2 == 0};
  guarded([&] { (void)surface_kind_parameter_division(revolution, {{u0, u1}, {t0, t1}}, tol); });
  const Surface sphere = SphericalSurface{Sphere{in.point(), in.number()}, lv::core::Matrix4::identity(), true};
  guarded([&] { (void)surface_kind_parameter_division(sphere, {{u0, u1}, {t0, t1}}, tol); });
  if (points.size() >= 2) {
    std::vector<std::vector<Point3>> net{points, points};
    // The second row is the first lifted by one unit. With the fixed knots 0, 0, 1, 1 the surface
    // is linear between the two rows, and only the other direction takes the drawn knots.
    for (auto& p : net[1]) p.z += 1.0;
    const Surface surface = BsplineSurface<Point3>{{KnotVec{{0, 0, 1, 1}}, KnotVec{knots}}, net};
    guarded([&] { (void)surface_kind_parameter_division(surface, {{u0, u1}, {t0, t1}}, tol); });
  }

  std::vector<std::pair<double, Point3>> pairs;
  // Parameters are neither sorted nor made distinct, so the interpolation also meets repeated
  // ones.
  for (const auto& p : points) pairs.push_back({in.number(), p});
  guarded([&] { (void)bspline_curve_interpolate(KnotVec{knots}, pairs); });

  std::vector<Vector3> normals;
  for (std::size_t i = 0; i < points.size(); ++i) normals.push_back({in.number(), in.number(), in.number()});
  guarded([&] { (void)fit_surface(points, normals, tol, in.number()); });
  guarded([&] { (void)fit_curve(points, tol); });
  // Sized to match the knots, so only a list of fewer than two knots breaks the spline's length
  // precondition.
  std::vector<double> values(knots.size());
  for (double& v : values) v = in.number();
  guarded([&] {
    // The end is always clamped and only the start varies. The evaluation reuses the solved
    // slopes, so it runs only if the solve returns.
    const auto sol = natural_cubic_spline(knots, values, in.byte() % 2 == 0, in.number(), in.number(), true);
    (void)hermite_spline_value(CubicSpline{knots, values, sol.slopes}, in.number());
  });
  return 0;
}
