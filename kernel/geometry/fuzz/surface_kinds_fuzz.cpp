// Builds surfaces and curves of every kind from arbitrary bytes (ragged nets,
// unsorted or degenerate knots, singular transforms, raw bit patterns) and
// runs evaluation, derivative arrays, normals, ranges, inversion, cutting,
// NURBS forms, analytic recognition and the content hash on them. Faults are
// allowed; crashes and undefined behaviour are not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace {

using namespace lv::geometry;
using lv::core::Matrix4;
using lv::core::Point2;
using lv::core::Point3;
using lv::core::Vector4;
using fuzz::guarded;

struct Reader : fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    // Eleven quarter steps from -0.5 to 2: tag 13 gives 2 * 0.25 - 0.5 = 0, so zero radii, axes
    // and weights turn up often.
    if (tag < 220) return static_cast<double>(tag % 11) * 0.25 - 0.5;
    return raw_double();
  }
  Point3 point() { return {number(), number(), number()}; }
  Vector4 hpoint() { return {number(), number(), number(), number()}; }
  KnotVec knots() {
    std::vector<double> k(byte() % 10);
    for (auto& x : k) x = number();
    if (byte() % 4 != 0) std::sort(k.begin(), k.end(), [](double a, double b) { return a < b; });
    return KnotVec{std::move(k)};
  }
  // P has to be named by the caller, since it cannot be deduced from the maker. Each row draws its
  // own length from 0 to 5, which is what makes the nets ragged or empty.
  template <class P, class Make>
  std::vector<std::vector<P>> net(const Make& make) {
    std::vector<std::vector<P>> rows(byte() % 6);
    for (auto& r : rows) {
      r.resize(byte() % 6);
      for (auto& p : r) p = make();
    }
    return rows;
  }
  Matrix4 matrix() {
    Matrix4 m = Matrix4::identity();
    // An even byte, and so an exhausted input, keeps the identity and reads nothing more.
    // Otherwise all sixteen entries are drawn, the last row included, so the result need not be
    // affine or invertible.
    if (byte() % 2 == 0) return m;
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::size_t i = 0; i < 4; ++i) m(i, j) = number();
    }
    return m;
  }
};

// Declared ahead because surfaces and curves contain each other: a revolution holds a curve, and a
// parameter curve holds a surface.
Curve make_curve(Reader& r, int depth);

// Nothing here checks depth. The recursion ends because its only nested kind goes through
// make_curve, which does check it, so depth + 1 must be passed on.
Surface make_surface(Reader& r, int depth) {
  switch (r.byte() % 6) {
    case 0: return Plane{r.point(), r.point(), r.point()};
    case 1: return BsplineSurface<Point3>{{r.knots(), r.knots()}, r.net<Point3>([&] { return r.point(); })};
    case 2: return NurbsSurface{{r.knots(), r.knots()}, r.net<Vector4>([&] { return r.hpoint(); })};
    case 3:
      return RevolutionSurface{RevolvedCurve{make_curve(r, depth + 1), Revolution{r.point(), {r.number(), r.number(), r.number()}}},
                               r.matrix(), r.byte() % 2 == 0};
    case 4: return SphericalSurface{Sphere{r.point(), r.number()}, r.matrix(), r.byte() % 2 == 0};
    default: return ToroidalSurface{Torus{r.point(), r.number(), r.number()}, r.matrix(), r.byte() % 2 == 0};
  }
}

// Needs no depth, since none of these kinds holds another curve or surface.
Curve2D make_curve2d(Reader& r) {
  switch (r.byte() % 5) {
    case 0: return Line2D{{r.number(), r.number()}, {r.number(), r.number()}};
    case 1: {
      Polyline2D p;
      p.points.resize(r.byte() % 6);
      for (auto& q : p.points) q = {r.number(), r.number()};
      return p;
    }
    case 2:
      // The remainder keeps the enum value at 0, 1 or 2 before the cast.
      return Conic2D{{static_cast<UnitConic>(r.byte() % 3), {r.number(), r.number()}}, lv::core::Matrix3::identity(),
                     r.byte() % 2 == 0};
    case 3: {
      BsplineCurve<Point2> b{r.knots(), {}};
      b.control_points.resize(r.byte() % 6);
      for (auto& q : b.control_points) q = {r.number(), r.number()};
      return b;
    }
    default: {
      // The points are sized after the knots and independently of them, so an empty list or a
      // mismatched count is possible.
      NurbsCurve2D b{r.knots(), {}};
      b.control_points.resize(r.byte() % 6);
      for (auto& q : b.control_points) q = {r.number(), r.number(), r.number()};
      return b;
    }
  }
}

Curve make_curve(Reader& r, int depth) {
  // Beyond depth 2 a line is forced without reading a kind byte. The longest surface chain is
  // surface 0, curve 1, surface 2, curve 3, which is then a line. Raising the limit multiplies the
  // work, because an intersection curve builds three nested shapes.
  const std::uint8_t kind = depth > 2 ? 0 : r.byte() % 5;
  switch (kind) {
    case 0: return Line{r.point(), r.point()};
    case 1: {
      BsplineCurve<Point3> b{r.knots(), {}};
      b.control_points.resize(r.byte() % 6);
      for (auto& q : b.control_points) q = r.point();
      return b;
    }
    case 2: {
      NurbsCurve b{r.knots(), {}};
      b.control_points.resize(r.byte() % 6);
      for (auto& q : b.control_points) q = r.hpoint();
      return b;
    }
    case 3: return ParameterCurve{make_curve2d(r), make_surface(r, depth + 1)};
    default:
      return IntersectionCurve{make_surface(r, depth + 1), make_surface(r, depth + 1), make_curve(r, depth + 1),
                               std::nullopt, std::nullopt};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{{data, size}};
  // The draw order decides what a stored input means: adding or moving a draw changes every shape
  // and parameter read after it.
  const Surface s = make_surface(r, 0);
  Curve c = make_curve(r, 0);
  Curve2D c2 = make_curve2d(r);
  const double u = r.number();
  const double v = r.number();
  const std::size_t order = r.byte() % 40;
  guarded([&] { (void)surface_subs(s, u, v); });
  // One number from 0 to 39 serves several calls: 27 asks for orders 7 and 2 here, order 3 in
  // surface_ders, order 2 in curve_ders and the full 27 in curve2d_ders.
  guarded([&] { (void)surface_der_mn(s, order % 10, order / 10, u, v); });
  guarded([&] { (void)surface_ders(s, order % 4, u, v); });
  guarded([&] { (void)surface_normal(s, u, v); });
  guarded([&] { (void)surface_parameter_range_in_geometry(s); });
  guarded([&] { (void)surface_inverted(s); });
  guarded([&] { (void)surface_to_nurbs_surface(s); });
  guarded([&] { (void)surface_to_analytic(s); });
  guarded([&] { (void)surface_content_digest(s); });
  guarded([&] { (void)curve_subs(c, u); });
  guarded([&] { (void)curve_ders(c, order % 5, u); });
  guarded([&] { (void)curve_front(c); });
  guarded([&] { (void)curve_to_nurbs_for_export(c); });
  guarded([&] { (void)curve_content_digest(c); });
  // Kept after the evaluation, export and digest calls so that those see the curve as drawn; the
  // inversion then works on whatever the cut left in c.
  guarded([&] { (void)curve_cut(c, v); });
  guarded([&] { curve_invert(c); });
  guarded([&] { (void)curve2d_ders(c2, order, u); });
  guarded([&] { (void)curve2d_cut(c2, v); });
  // Reads the range after the cut, so it covers the state c2 is left in, even when the cut
  // faulted.
  guarded([&] { (void)curve2d_range_tuple(c2); });
  return 0;
}
