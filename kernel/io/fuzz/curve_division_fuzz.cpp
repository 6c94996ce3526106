// Arbitrary converted curves and parameter-space curves divided over
// arbitrary ranges and tolerances, and evaluated at arbitrary parameters:
// no undefined behaviour, no unbounded work, and every division that is
// given has matching lists from t0 to t1.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/io/curve_polyline.hpp"
#include "kernel/io/step_curve_eval.hpp"

namespace {

using lv::core::Matrix3;
using lv::core::Matrix4;
using lv::core::Point2;
using lv::core::Point3;
using lv::geometry::Box;
using lv::geometry::fuzz::FuzzBytes;
using lv::geometry::fuzz::guarded;
namespace sg = lv::io::step_geometry;

// Mostly small values on a 1/16 grid, sometimes any double at all.
double value(FuzzBytes& in) {
  // One byte decides the value: 0 gives -8, 128 gives 0 and 254 gives 7.875. 0xFF takes a raw
  // double instead, so callers must expect NaN and infinities as well.
  const std::uint8_t b = in.byte();
  if (b == 0xFF) return in.raw_double();
  return (static_cast<double>(b) - 128.0) / 16.0;
}

// Braced initialisation evaluates left to right, so x, y and z take their bytes in that order and
// an input always decodes to the same point.
Point3 point(FuzzBytes& in) { return {value(in), value(in), value(in)}; }
Point2 point2(FuzzBytes& in) { return {value(in), value(in)}; }

lv::geometry::KnotVec sorted_knots(FuzzBytes& in, std::size_t count) {
  std::vector<double> k(count);
  for (auto& x : k) x = value(in);
  // The values can include NaN, and plain < on NaN breaks the strict weak ordering that std::sort
  // requires; hence the total order.
  std::sort(k.begin(), k.end(), [](double a, double b) { return lv::core::total_order_less(a, b); });
  return lv::geometry::KnotVec{std::move(k)};
}

Matrix4 transform(FuzzBytes& in) {
  Matrix4 m = Matrix4::identity();
  // 0 keeps the identity, 1 scales uniformly by a factor that may be zero or negative, and 2 fills
  // all sixteen entries column by column, the bottom row included, so the matrix need be neither
  // affine nor invertible.
  const std::uint8_t mode = in.byte() % 3;
  if (mode == 1) {
    const double s = value(in);
    m = Matrix4::from_diagonal(s, s, s, 1.0);
  } else if (mode == 2) {
    for (std::size_t c = 0; c < 4; ++c) {
      for (std::size_t r = 0; r < 4; ++r) m(r, c) = value(in);
    }
  }
  return m;
}

sg::Surface surface(FuzzBytes& in) {
  switch (in.byte() % 3) {
    case 0: return sg::ElementarySurface{sg::Plane{point(in), point(in), point(in)}};
    case 1: {
      sg::CylindricalSurface c;
      c.entity = {point(in), point(in), point(in), {0, 0, 1}};
      c.orientation = in.byte() % 2 == 0;
      return sg::ElementarySurface{c};
    }
    default:
      return sg::ElementarySurface{
          sg::SphericalSurface{lv::geometry::Sphere{point(in), value(in)}, transform(in), in.byte() % 2 == 0}};
  }
}

lv::geometry::Curve2D curve2d(FuzzBytes& in) {
  switch (in.byte() % 3) {
    case 0: return lv::geometry::Line2D{point2(in), point2(in)};
    case 1: {
      lv::geometry::Polyline2D p;
      // Zero to five points, so empty and single-point polylines occur too.
      p.points.resize(in.byte() % 6);
      for (auto& q : p.points) q = point2(in);
      return p;
    }
    default: {
      Matrix3 m = Matrix3::identity();
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) m(r, c) = value(in);
      }
      const auto kind = static_cast<lv::geometry::UnitConic>(in.byte() % 3);
      return lv::geometry::Conic2D{{kind, {value(in), value(in)}}, m, in.byte() % 2 == 0};
    }
  }
}

// `depth` bounds how many curves can wrap one another: the two recursive cases pass on depth - 1
// and yield a plain line at 0, so the input cannot drive the recursion deeper.
sg::Curve curve(FuzzBytes& in, int depth) {
  switch (in.byte() % 8) {
    case 0: return sg::Line{point(in), point(in)};
    case 1: {
      sg::Polyline p;
      p.points.resize(in.byte() % 8);
      for (auto& q : p.points) q = point(in);
      return p;
    }
    case 2: {
      const auto kind = static_cast<lv::geometry::UnitConic>(in.byte() % 3);
      return sg::Conic{{kind, {value(in), value(in)}}, transform(in), in.byte() % 2 == 0};
    }
    case 3: {
      const std::size_t n = 1 + in.byte() % 5;
      const std::size_t degree = in.byte() % 4;
      // The degree is not stored; it follows from the counts. With n = 3 and degree = 2 there are
      // 6 knots for 3 control points. The degree may also exceed n - 1, as with one point and
      // degree 3.
      sg::BsplineCurve b{sorted_knots(in, n + degree + 1), {}};
      for (std::size_t i = 0; i < n; ++i) b.control_points.push_back(point(in));
      return b;
    }
    case 4:
      return sg::StepParameterCurve{Box<lv::geometry::Curve2D>(curve2d(in)), Box<sg::Surface>(surface(in))};
    case 5:
      if (depth > 0) {
        return sg::SurfaceCurve{{}, Box<sg::Curve>(curve(in, depth - 1)),
                                sg::PreferredSurfaceCurveRepresentation::Curve3d,
                                sg::SurfaceCurveEntityKind::SurfaceCurve};
      }
      return sg::Line{point(in), point(in)};
    case 6:
      if (depth > 0) {
        return sg::IntersectionCurve{Box<sg::Surface>(surface(in)), Box<sg::Surface>(surface(in)),
                                     Box<sg::Curve>(curve(in, depth - 1))};
      }
      return sg::Line{point(in), point(in)};
    default: {
      const std::size_t n = 1 + in.byte() % 5;
      const std::size_t degree = in.byte() % 4;
      sg::NurbsCurve b{sorted_knots(in, n + degree + 1), {}};
      for (std::size_t i = 0; i < n; ++i) {
        const double w = value(in);
        const Point3 p = point(in);
        // Coordinates are stored already multiplied by the weight: w = 0.5 with p = (2, 4, 6)
        // gives (1, 2, 3, 0.5). The weight may be zero or negative.
        b.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
      }
      return b;
    }
  }
}

// A tolerance near the floor most of the time, sometimes anything.
double tolerance(FuzzBytes& in) {
  const std::uint8_t b = in.byte();
  if (b == 0xFF) return in.raw_double();
  // The exponent moves in steps of 1/8: b = 0 gives 1, b = 8 gives 0.1 and b = 63 about 1.3e-8.
  return std::pow(10.0, -static_cast<double>(b % 64) / 8.0);
}

template <class P>
void check(const std::optional<lv::geometry::Division<P>>& d, double t0, double t1) {
  // Giving no division is an accepted answer; only one that is given gets checked.
  if (!d) return;
  // The sizes come first because front() and back() below are undefined on an empty list. abort is
  // not an exception, so no enclosing handler can swallow the finding.
  if (d->parameters.size() != d->points.size() || d->parameters.size() < 2) std::abort();
  // t0 and t1 may be NaN, which never equals itself; without the second test a faithfully returned
  // NaN end would abort.
  const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  if (!same(d->parameters.front(), t0) || !same(d->parameters.back(), t1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  const sg::Curve c = curve(in, 2);
  // The range is not ordered: t0 may equal or exceed t1.
  const double t0 = value(in);
  const double t1 = value(in);
  const double tol = tolerance(in);
  guarded([&] { check(lv::io::divide_curve_traced(c, t0, t1, tol), t0, t1); });
  // Results are dropped here; these calls are only run for their behaviour at the same parameters.
  guarded([&] {
    (void)lv::io::curve_subs_in_step(c, t0);
    (void)lv::io::curve_der2_in_step(c, t1);
    (void)lv::io::curve_parameter_range_in_step(c);
  });
  // The calls above do not read from `in`, so this curve's bytes start at the same place whatever
  // they did.
  const lv::geometry::Curve2D c2 = curve2d(in);
  guarded([&] { check(lv::io::curve2d_parameter_division(c2, t0, t1, tol), t0, t1); });
  // Only an outermost intersection curve gets here, not one wrapped in a surface curve, and only
  // its first surface is used.
  if (const auto* ic = std::get_if<sg::IntersectionCurve>(&c)) {
    const double ts[] = {t0, t1};
    guarded([&] { (void)lv::io::collect_intersection_curve_face_uv(*ic, *ic->surface0, ts); });
  }
  return 0;
}
