// The conics the writer finds in curves held in other forms: a rational
// circle is told from its control points and takes the circle the fit of
// its samples finds, bit for bit; any other rational conic is left to the
// samples.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/io/step_edge_form.hpp"

namespace lv::io {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

constexpr double kTolerance = 1e-8;

// The conic the samples of the curve over its range give.
std::optional<StepConic> sampled(const geometry::Curve& curve) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  return conic_through([&](double t) -> std::optional<Point3> { return geometry::curve_subs(curve, t); }, t0, t1,
                       kTolerance);
}

void expect_same_conic(const std::optional<StepConic>& a, const std::optional<StepConic>& b, const std::string& what) {
  ASSERT_EQ(a.has_value(), b.has_value()) << what;
  if (!a) return;
  EXPECT_EQ(a->center, b->center) << what;
  EXPECT_EQ(a->axis, b->axis) << what;
  EXPECT_EQ(a->ref, b->ref) << what;
  EXPECT_EQ(a->radius, b->radius) << what;
  EXPECT_EQ(a->minor, b->minor) << what;
}

struct CircleCase {
  std::string name;
  Point3 centre;
  Vector3 a1;  // a2 is the axis crossed with a1
  Vector3 axis;
  double alpha;
  double beta;
  std::optional<double> single_knot;  // a knot inserted once inside a span
};

TEST(StepConicOfCurve, RationalCirclesTakeTheCircleOfTheirSamples) {
  const Vector3 tilted = core::normalize(Vector3{1, 2, 3});
  const Vector3 across = core::normalize(core::cross(tilted, Vector3{1, 0, 0}));
  const std::vector<CircleCase> cases{
      {"quarter", {0, 0, 0}, {5, 0, 0}, {0, 0, 1}, 0.0, kPi / 2, std::nullopt},
      {"three quarters tilted", {1, -2, 3}, across * 2.5, tilted, 0.3, 0.3 + 1.5 * kPi, std::nullopt},
      {"whole turn far out", {40, 25, -12}, {0, 3, 0}, {1, 0, 0}, 0.0, 2 * kPi, std::nullopt},
      {"backwards", {0, 0, 7}, {0, 0.75, 0}, {0, 0, -1}, 1.0, -2.0, std::nullopt},
      {"a span cut once", {2, 2, 2}, across * 4.0, tilted, 0.0, kPi, 0.3},
  };
  for (const CircleCase& c : cases) {
    const Vector3 a2 = core::cross(c.axis, c.a1);
    geometry::NurbsCurve nurbs = geometry::conic_arc_nurbs(c.centre, c.a1, a2, c.alpha, c.beta);
    if (c.single_knot) geometry::insert_knot_value(nurbs, *c.single_knot);
    const geometry::Curve curve{nurbs};
    const auto conic = step_conic_of(curve, kTolerance);
    expect_same_conic(conic, sampled(curve), c.name);
    ASSERT_TRUE(conic && conic->circle()) << c.name;
    EXPECT_NEAR(core::distance(conic->center, c.centre), 0.0, 1e-9) << c.name;
    EXPECT_NEAR(conic->radius, core::magnitude(c.a1), 1e-9) << c.name;
    EXPECT_NEAR(std::fabs(core::dot(conic->axis, c.axis)), 1.0, 1e-12) << c.name;
  }
}

// An ellipse, a circle's arc with its middle weight off the cosine (a conic
// that bulges off the circle), and one with a leg longer than the other: each
// is what its samples make of it, never the circle its first arc suggests.
TEST(StepConicOfCurve, OtherRationalConicsAreLeftToTheirSamples) {
  const Point3 centre{1, 2, 3};
  const geometry::NurbsCurve ellipse = geometry::conic_arc_nurbs(centre, {4, 0, 0}, {0, 3, 0}, 0.0, kPi);
  geometry::NurbsCurve heavy = geometry::conic_arc_nurbs(centre, {4, 0, 0}, {0, 4, 0}, 0.0, kPi);
  const core::Vector4 h = heavy.control_points[1];
  heavy.control_points[1] = h * (1.0 + 1e-6);
  // The middle point of the first arc moved 1e-5 along its chord.
  geometry::NurbsCurve lopsided = heavy;
  lopsided.control_points[1] = h;
  lopsided.control_points[1].x += 1e-5 * h.w;
  for (const auto& [name, nurbs] : std::vector<std::pair<std::string, geometry::NurbsCurve>>{
           {"ellipse", ellipse}, {"heavy middle", heavy}, {"lopsided", lopsided}}) {
    const geometry::Curve curve{nurbs};
    const auto conic = step_conic_of(curve, kTolerance);
    expect_same_conic(conic, sampled(curve), name);
    EXPECT_FALSE(conic && conic->circle()) << name;
  }
}

// Three quarters of a circle r 4 in three arcs, the middle arc's middle
// weight a little heavy: its samples at a third and two thirds of the curve
// lie near the arcs' ends, where the weight hardly moves the curve, so the
// circle through them stays near the first arc's while the middle arc
// bulges off it by up to a few times the tolerance. Each is what all its
// samples make of it.
TEST(StepConicOfCurve, AnArcBulgingBetweenTheSamplesIsLeftToThem) {
  for (const double heavier : {5e-9, 1e-8, 2e-8, 4e-8, 8e-8, 1.6e-7}) {
    geometry::NurbsCurve nurbs = geometry::conic_arc_nurbs({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 0.0, 1.5 * kPi);
    ASSERT_EQ(nurbs.control_points.size(), 7u);
    nurbs.control_points[3] = nurbs.control_points[3] * (1.0 + heavier);
    const geometry::Curve curve{nurbs};
    expect_same_conic(step_conic_of(curve, kTolerance), sampled(curve), std::to_string(heavier));
  }
}

// Points that may be asked in any order are first taken at every fourth
// sample, and a curve those tell from every conic is refused without the
// rest. Whatever they tell, the answer is the one the samples in order give,
// bit for bit: for conics (an eccentric ellipse, an arc of a large circle
// standing between one and a thousand tolerances off its chord), for plane
// sections of a torus (x = 3 across a torus R 20, r 5 about z: pieces just
// within and just beyond the tolerance of an ellipse, whose spread samples
// lie near one, and long ones no conic comes near) and for a curve that
// leaves every plane; those refused from the spread samples ask for no
// other.
TEST(StepConicThrough, PointsAskedInAnyOrderGiveWhatTheSamplesInOrderGive) {
  const auto torus_section = [](double v0, double v1) {
    return [v0, v1](double t) {
      const double v = v0 + (v1 - v0) * t;
      const double rho = 20.0 + 5.0 * std::cos(v);
      return Point3{3.0, std::sqrt(rho * rho - 9.0), 5.0 * std::sin(v)};
    };
  };
  struct Case {
    std::string name;
    std::function<Point3(double)> at;
    bool conic;
    bool refused_from_spread;
  };
  const std::vector<Case> cases{
      {"eccentric ellipse",
       [](double t) { return Point3{10.0 * std::cos(3.0 * t), 0.4 * std::sin(3.0 * t), 1.0}; }, true, false},
      {"flat arc of a large circle",
       [](double t) {
         const double a = 2e-4 * t;
         return Point3{1000.0 * std::cos(a), 1000.0 * std::sin(a), -2.0};
       },
       true, false},
      {"torus section just within the tolerance of an ellipse", torus_section(1.0, 1.3), true, false},
      {"torus section just beyond it", torus_section(1.0, 1.34), false, false},
      {"torus section", torus_section(-0.5, 1.5), false, true},
      {"whole torus section", torus_section(-kPi, kPi), false, true},
      {"helix", [](double t) { return Point3{3.0 * std::cos(4.0 * t), 3.0 * std::sin(4.0 * t), t}; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    const std::function<std::optional<Point3>(double)> at = [&](double t) -> std::optional<Point3> {
      ++asked;
      return c.at(t);
    };
    bool missing = false;
    const auto in_order = conic_through_telling(at, 0.0, 1.0, kTolerance, missing, false);
    asked = 0;
    const auto any_order = conic_through_telling(at, 0.0, 1.0, kTolerance, missing, true);
    expect_same_conic(any_order, in_order, c.name);
    EXPECT_EQ(in_order.has_value(), c.conic);
    EXPECT_FALSE(missing);
    if (c.refused_from_spread) {
      EXPECT_FALSE(any_order);
      EXPECT_EQ(asked, 9u);
    }
  }
}

// A short arc of a circle (0.15 long on a radius 2, tilted) is told as its
// circle at every size: made 2^-10, 2^-16 and 2^-24 times as small, its
// conic is the one at its own size multiplied by the same power of two, bit
// for bit, within a tolerance of the same share. Made 2^-16 as small and
// less, its three circle samples had once been taken for collinear (their
// cross product under a fixed floor), and the arc was found as an ellipse
// whose radii stood 1.2e-9 and 6e-10 of the circle's off.
TEST(StepConicThrough, ShortArcsAreToldAsTheirCircleAtEverySize) {
  const Vector3 axis = core::normalize(Vector3{1, 2, 3});
  const Vector3 u = core::normalize(core::cross(axis, Vector3{1, 0, 0}));
  const Vector3 v = core::cross(axis, u);
  const Point3 centre{0.5, -1.25, 0.75};
  const auto at_size = [&](double s) {
    return [&, s](double t) -> std::optional<Point3> {
      const double a = 0.075 * t;
      const Point3 p = centre + u * (2.0 * std::cos(a)) + v * (2.0 * std::sin(a));
      return Point3{p.x * s, p.y * s, p.z * s};
    };
  };
  const auto own = conic_through(at_size(1.0), 0.0, 1.0, kTolerance);
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(own->circle());
  EXPECT_NEAR(own->radius, 2.0, 1e-12);
  for (const double s : {0x1p-10, 0x1p-16, 0x1p-24}) {
    SCOPED_TRACE(s);
    const auto small = conic_through(at_size(s), 0.0, 1.0, kTolerance * s);
    ASSERT_TRUE(small.has_value());
    EXPECT_TRUE(small->circle()) << small->radius << " x " << small->minor;
    const Point3 scaled{own->center.x * s, own->center.y * s, own->center.z * s};
    expect_same_conic(small, StepConic{scaled, own->axis, own->ref, own->radius * s, own->minor * s},
                      std::to_string(s));
  }
}

}  // namespace
}  // namespace lv::io
