#include "kernel/geometry/fitting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

// ---- Cubic splines -------------------------------------------------------------

CubicSpline spline_of(std::vector<double> x, std::vector<double> y, bool cs, double s0, double s1, bool ce) {
  auto sol = natural_cubic_spline(x, y, cs, s0, s1, ce);
  return CubicSpline{std::move(x), std::move(y), std::move(sol.slopes)};
}

TEST(CubicSpline, TwoNaturalKnotsGiveTheChord) {
  const auto sol = natural_cubic_spline(std::vector<double>{1, 3}, std::vector<double>{2, 6}, false, 0, 0, false);
  EXPECT_EQ(sol.second_derivatives, (std::vector<double>{0, 0}));
  EXPECT_EQ(sol.slopes, (std::vector<double>{2, 2}));
  const CubicSpline s{{1, 3}, {2, 6}, sol.slopes};
  for (double x : {1.0, 1.5, 2.7, 3.0}) {
    const auto [v, d] = hermite_spline_value(s, x);
    EXPECT_NEAR(v, 2 + 2 * (x - 1), 1e-14);
    EXPECT_NEAR(d, 2, 1e-14);
  }
}

TEST(CubicSpline, ClampedEndsReproduceACubic) {
  // A clamped spline with the true end slopes reproduces a cubic exactly;
  // the ends take the given slopes exactly.
  const auto f = [](double x) { return x * x * x - 2 * x + 1; };
  const auto df = [](double x) { return 3 * x * x - 2; };
  const std::vector<double> x{-1, -0.2, 0.5, 1.1, 2};
  std::vector<double> y;
  for (double xi : x) y.push_back(f(xi));
  const auto s = spline_of(x, y, true, df(-1), df(2), true);
  EXPECT_EQ(s.slopes.front(), df(-1));
  EXPECT_EQ(s.slopes.back(), df(2));
  for (double t : {-0.9, -0.2, 0.1, 0.77, 1.5, 1.99}) {
    const auto [v, d] = hermite_spline_value(s, t);
    EXPECT_NEAR(v, f(t), 1e-12);
    EXPECT_NEAR(d, df(t), 1e-11);
  }
  // Natural ends have zero curvature at both ends.
  const auto natural = natural_cubic_spline(x, y, false, 0, 0, false);
  EXPECT_EQ(natural.second_derivatives.front(), 0.0);
  EXPECT_EQ(natural.second_derivatives.back(), 0.0);
}

TEST(CubicSpline, EvaluationClampsToTheKnotRange) {
  const auto s = spline_of({0, 1, 2}, {1, 3, 2}, false, 0, 0, false);
  const auto [below, below_d] = hermite_spline_value(s, -5);
  EXPECT_EQ(below, 1.0);
  EXPECT_EQ(below_d, s.slopes[0]);
  const auto [above, above_d] = hermite_spline_value(s, 9);
  EXPECT_EQ(above, 2.0);
  EXPECT_DOUBLE_EQ(above_d, s.slopes[2]);
}

TEST(CubicSpline, MisuseIsAFault) {
  const std::vector<double> one{1.0};
  const std::vector<double> two{1.0, 2.0};
  for (auto [x, y] : {std::pair{one, one}, std::pair{two, one}}) {
    try {
      (void)natural_cubic_spline(x, y, false, 0, 0, false);
      ADD_FAILURE() << "no fault";
    } catch (const core::KernelFault& e) {
      EXPECT_STREQ(e.what(), "assertion failed: n >= 2 && y.len() == n");
    }
  }
  EXPECT_THROW((void)hermite_spline_value(CubicSpline{}, 0.0), core::KernelFault);
  EXPECT_THROW((void)hermite_spline_value(CubicSpline{{2, 1}, {0, 0}, {0, 0}}, 1.5), core::KernelFault);
  EXPECT_THROW((void)hermite_spline_value(CubicSpline{{0, 1}, {0}, {0, 0}}, 0.5), core::KernelFault);
}

// ---- Surface recognition ---------------------------------------------------------

struct Samples {
  std::vector<Point3> points;
  std::vector<Vector3> normals;
};

// Points of a cylinder of radius r about the z axis through (1, 2, 0), over
// an angle span, normals outward (sign +1) or inward (-1).
Samples cylinder_samples(double r, double span, double sign) {
  Samples s;
  for (int i = 0; i < 8; ++i) {
    for (double z : {0.0, 1.5, 3.0}) {
      const double a = span * i / 7.0;
      s.points.push_back({1 + r * std::cos(a), 2 + r * std::sin(a), z});
      s.normals.push_back(Vector3{std::cos(a), std::sin(a), 0} * sign);
    }
  }
  return s;
}

Samples sphere_samples(Point3 c, double r, bool great_circle_only) {
  Samples s;
  for (int i = 0; i < 10; ++i) {
    for (double lat : great_circle_only ? std::vector<double>{0.0} : std::vector<double>{-0.8, 0.1, 0.9}) {
      const double lon = 2 * kPi * i / 10.0;
      const Vector3 n{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
      s.points.push_back(c + n * r);
      s.normals.push_back(n);
    }
  }
  return s;
}

TEST(FitSurface, TooFewOrBrokenSamplesGiveNone) {
  const std::vector<Point3> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Vector3> up{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  EXPECT_EQ(fit_surface(std::span(pts).first(2), std::span(up).first(2), 0.01, 0.01), SurfaceFit{});
  EXPECT_EQ(fit_surface(pts, std::span(up).first(2), 0.01, 0.01), SurfaceFit{});
  const std::vector<Vector3> zero{{0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  EXPECT_EQ(fit_surface(pts, zero, 0.01, 0.01).kind, kSurfaceFitNone);
  const std::vector<Vector3> nan{{0, 0, 1}, {0, std::nan(""), 1}, {0, 0, 1}};
  EXPECT_EQ(fit_surface(pts, nan, 0.01, 0.01).kind, kSurfaceFitNone);
}

TEST(FitSurface, PlaneTakesTheNormalSumAndCentroid) {
  const std::vector<Point3> pts{{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1.004}};
  const std::vector<Vector3> ns{{0.01, 0, 1}, {0, 0.01, 1}, {0, 0, 2}, {-0.005, 0, 1}};
  const SurfaceFit fit = fit_surface(pts, ns, 0.01, 0.05);
  ASSERT_EQ(fit.kind, kSurfaceFitPlane);
  Vector3 sum{};
  for (const auto& n : ns) sum += core::normalize(n);
  const Vector3 want = core::normalize(sum);
  EXPECT_NEAR(fit.normal->x, want.x, 1e-15);
  EXPECT_NEAR(fit.normal->z, want.z, 1e-15);
  EXPECT_NEAR(fit.point->z, 1.001, 1e-15);
  EXPECT_FALSE(fit.radius.has_value());
  // The same normals with a point off the plane: no plane (and no other shape).
  auto off = pts;
  off[1].z = 1.5;
  EXPECT_NE(fit_surface(off, ns, 0.01, 0.05).kind, kSurfaceFitPlane);
}

TEST(FitSurface, CylindersHolesAndBossesAlike) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const Samples s = cylinder_samples(2.0, 2.0, sign);
    const SurfaceFit fit = fit_surface(s.points, s.normals, 1e-6, 0.01);
    ASSERT_EQ(fit.kind, kSurfaceFitCylinder);
    EXPECT_NEAR(std::abs(fit.axis->z), 1.0, 1e-12);
    EXPECT_NEAR(fit.point->x, 1.0, 1e-9);
    EXPECT_NEAR(fit.point->y, 2.0, 1e-9);
    EXPECT_NEAR(fit.point->z, 1.5, 1e-9);  // the mean height of the samples
    EXPECT_NEAR(*fit.radius, 2.0, 1e-9);
  }
  // A radius not above the distance tolerance is no cylinder.
  const Samples thin = cylinder_samples(0.005, 2.0, 1.0);
  EXPECT_NE(fit_surface(thin.points, thin.normals, 0.01, 0.01).kind, kSurfaceFitCylinder);
  // Normals that turn by less than 0.001 rad never try the cylinder.
  const Samples strip = cylinder_samples(100.0, 0.0009, 1.0);
  EXPECT_NE(fit_surface(strip.points, strip.normals, 1e-9, 1e-6).kind, kSurfaceFitCylinder);
}

TEST(FitSurface, SpheresAndTheGreatCircleCase) {
  const Samples s = sphere_samples({1, -1, 2}, 3.0, false);
  const SurfaceFit fit = fit_surface(s.points, s.normals, 1e-6, 0.01);
  ASSERT_EQ(fit.kind, kSurfaceFitSphere);
  EXPECT_NEAR(fit.point->x, 1.0, 1e-9);
  EXPECT_NEAR(fit.point->y, -1.0, 1e-9);
  EXPECT_NEAR(fit.point->z, 2.0, 1e-9);
  EXPECT_NEAR(*fit.radius, 3.0, 1e-9);
  EXPECT_FALSE(fit.axis.has_value());
  // Samples along one great circle with radial normals pass as a cylinder first.
  const Samples ring = sphere_samples({0, 0, 0}, 3.0, true);
  EXPECT_EQ(fit_surface(ring.points, ring.normals, 1e-6, 0.01).kind, kSurfaceFitCylinder);
}

TEST(FitSurface, ConeGivesNone) {
  Samples s;
  const double half = 0.5;  // half-angle well above the angle tolerance
  for (int i = 0; i < 8; ++i) {
    for (double h : {1.0, 2.0}) {
      const double a = 2 * kPi * i / 8.0;
      s.points.push_back({h * std::tan(half) * std::cos(a), h * std::tan(half) * std::sin(a), h});
      s.normals.push_back({std::cos(half) * std::cos(a), std::cos(half) * std::sin(a), -std::sin(half)});
    }
  }
  EXPECT_EQ(fit_surface(s.points, s.normals, 1e-6, 0.01).kind, kSurfaceFitNone);
}

// The normals of a w x w grid of (u, v) in [0, 1]^2 on a patch the lambda
// places, with the points beside them.
template <class Place>
Samples patch_samples(int w, const Place& place) {
  Samples s;
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < w; ++j) {
      const auto [p, n] = place(i / double(w - 1), j / double(w - 1));
      s.points.push_back(p);
      s.normals.push_back(n);
    }
  }
  return s;
}

TEST(NormalsExcludePlaneAndCylinder, CurvedPatchesOnlyAndNeverWhereTheFitFindsEither) {
  // Each patch's 9 x 9 grid goes to the fit; its 4 x 4 subgrid (rows and
  // columns 0, 3, 5, 8) to the exclusion, which must never rule out what the
  // fit finds, and rules out the doubly curved patches that are far from
  // flat.
  constexpr double angle = 0.0008726646259971648;
  const auto sphere = [](double r, double span) {
    return [=](double u, double v) {
      const double lon = span * u, lat = span * (v - 0.5);
      const Vector3 n{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
      return std::pair{Point3{0, 0, 0} + n * r, n};
    };
  };
  const auto torus = [](double span_u, double span_v) {
    return [=](double u, double v) {
      const double a = span_u * u, b = span_v * v;
      const Vector3 n{std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
      return std::pair{Point3{10 * std::cos(a), 10 * std::sin(a), 0} + n * 3.0, n};
    };
  };
  const auto cylinder = [](double tilt) {
    return [=](double u, double v) {
      const double a = 2.0 * u;
      // Normals tilted along the axis by `tilt` (within the angle or not).
      const Vector3 n = core::normalize(Vector3{std::cos(a), std::sin(a), tilt});
      return std::pair{Point3{5 * std::cos(a), 5 * std::sin(a), 4 * v}, n};
    };
  };
  const auto bent_plane = [](double bend) {
    return [=](double u, double v) {
      const Vector3 n = core::normalize(Vector3{-bend * (u - 0.5), -bend * (v - 0.5), 1});
      return std::pair{Point3{u, v, 0.5 * bend * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5))}, n};
    };
  };
  struct Case {
    std::string name;
    std::function<std::pair<Point3, Vector3>(double, double)> place;
    bool excluded;
  };
  const Case cases[] = {
      {"octant of a sphere", sphere(2.0, kPi / 2), true},
      {"small patch of a sphere", sphere(2.0, 0.3), true},
      {"near-flat cap of a huge sphere", sphere(1e7, 1e-7), false},
      {"torus over both whole periods", torus(2 * kPi, 2 * kPi), true},
      {"torus quarter", torus(kPi / 2, kPi / 2), true},
      {"torus band along its outer equator", torus(kPi / 2, 1e-9), false},
      {"cylinder", cylinder(0.0), false},
      {"cylinder with normals just within the angle", cylinder(0.99 * std::tan(angle)), false},
      {"plane", bent_plane(0.0), false},
      {"plane bent within the angle", bent_plane(0.9 * angle), false},
      {"plane bent well beyond it", bent_plane(0.2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Samples s = patch_samples(9, c.place);
    std::vector<Vector3> probe;
    for (int i : {0, 3, 5, 8}) {
      for (int j : {0, 3, 5, 8}) probe.push_back(s.normals[i * 9 + j]);
    }
    const bool excluded = normals_exclude_plane_and_cylinder(probe, angle);
    EXPECT_EQ(excluded, c.excluded);
    const std::uint8_t kind = fit_surface(s.points, s.normals, 1e-7 * 10.0, angle).kind;
    if (kind == kSurfaceFitPlane || kind == kSurfaceFitCylinder) EXPECT_FALSE(excluded) << int(kind);
  }
}

TEST(NormalsExcludePlaneAndCylinder, BoundsAreTheFitsOwn) {
  // Unit x and y and a third normal whose z part is their triple product t:
  // excluded only beyond the larger of the cylinder's bound 3 sin(angle) and
  // the plane's 2 sin(angle'), angle' the fit's own floor of 1.4e-6 rad
  // under a smaller angle tolerance. A normal without length, and fewer
  // than three, exclude nothing.
  const auto with_triple = [](double t) {
    return std::vector<Vector3>{{1, 0, 0}, {0, 1, 0}, {std::sqrt(1 - t * t), 0, t}};
  };
  struct Case {
    double angle;
    double triple;
    bool excluded;
  };
  const double floor_sine = std::sqrt(1.0 - 0.999999999999 * 0.999999999999);
  const Case cases[] = {
      {0.001, 3.3 * std::sin(0.001), true},
      {0.001, 2.7 * std::sin(0.001), false},
      {1e-9, 2.2 * floor_sine, true},
      {1e-9, 1.8 * floor_sine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle=" << c.angle << " triple=" << c.triple);
    EXPECT_EQ(normals_exclude_plane_and_cylinder(with_triple(c.triple), c.angle), c.excluded);
  }
  auto broken = with_triple(0.5);
  EXPECT_TRUE(normals_exclude_plane_and_cylinder(broken, 0.001));
  broken.push_back({0, 0, 0});
  EXPECT_FALSE(normals_exclude_plane_and_cylinder(broken, 0.001));
  EXPECT_FALSE(normals_exclude_plane_and_cylinder(std::vector<Vector3>{{1, 0, 0}, {0, 1, 0}}, 0.001));
}

// ---- Curve recognition -----------------------------------------------------------

TEST(FitCurve, LinesCirclesAndNone) {
  EXPECT_EQ(fit_curve(std::vector<Point3>{{1, 1, 1}}, 0.1), CurveFit{CurveFitNone{}});
  const auto two = fit_curve(std::vector<Point3>{{0, 0, 0}, {0, 3, 4}}, 0.1);
  ASSERT_TRUE(std::holds_alternative<CurveFitLine>(two));
  EXPECT_EQ(std::get<CurveFitLine>(two).direction, (Vector3{0, 0.6, 0.8}));

  // A full circle whose ends coincide skips the line and is a circle.
  std::vector<Point3> ring;
  for (int i = 0; i <= 12; ++i) {
    const double a = 2 * kPi * i / 12;
    ring.push_back({5 + 2 * std::cos(a), 2 * std::sin(a), 1});
  }
  const auto circle = fit_curve(ring, 1e-9);
  ASSERT_TRUE(std::holds_alternative<CurveFitCircle>(circle));
  const auto& c = std::get<CurveFitCircle>(circle);
  EXPECT_NEAR(c.center.x, 5, 1e-12);
  EXPECT_NEAR(c.center.z, 1, 1e-12);
  EXPECT_NEAR(c.radius, 2, 1e-12);
  EXPECT_NEAR(std::abs(c.normal.z), 1, 1e-12);

  // Bent off the circle: none. Closed and collinear: none.
  ring[4].z += 0.1;
  EXPECT_EQ(fit_curve(ring, 1e-3), CurveFit{CurveFitNone{}});
  const std::vector<Point3> back_and_forth{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(fit_curve(back_and_forth, 1e-3), CurveFit{CurveFitNone{}});
}

// A quarter turn sampled nine times is the same circle at any size: the
// three samples' span is judged at their own extent, not as an absolute
// area (an arc of a few microns spans some 1e-12, once read as a line).
TEST(FitCurve, AQuarterTurnIsACircleAtEverySize) {
  for (const double radius : {2e-6, 1e-3, 2.0, 3e4}) {
    SCOPED_TRACE(radius);
    std::vector<Point3> arc;
    for (int i = 0; i <= 8; ++i) {
      const double a = kPi / 2 * i / 8;
      arc.push_back({radius * (3 + std::cos(a)), radius * std::sin(a), radius});
    }
    const auto fit = fit_curve(arc, 1e-9 * std::max(1.0, radius));
    ASSERT_TRUE(std::holds_alternative<CurveFitCircle>(fit));
    const auto& c = std::get<CurveFitCircle>(fit);
    EXPECT_NEAR(c.radius / radius, 1, 1e-9);
    EXPECT_NEAR(c.center.x / radius, 3, 1e-9);
    EXPECT_NEAR(std::abs(c.normal.z), 1, 1e-9);
  }
  // Small and straight stays no circle.
  const std::vector<Point3> tiny_back_and_forth{{0, 0, 0}, {1e-6, 0, 0}, {2e-6, 0, 0}, {1e-6, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(fit_curve(tiny_back_and_forth, 1e-12), CurveFit{CurveFitNone{}});
}

TEST(PerpendicularUnitVector, UnitAndPerpendicular) {
  for (const Vector3 a : {Vector3{1, 0, 0}, Vector3{0, 0, 1}, core::normalize(Vector3{0.95, 0.1, -0.3}),
                          core::normalize(Vector3{-1, 2, 3})}) {
    const Vector3 p = perpendicular_unit_vector(a);
    EXPECT_NEAR(core::magnitude(p), 1.0, 1e-15);
    EXPECT_NEAR(core::dot(p, a), 0.0, 1e-15);
  }
  EXPECT_EQ(perpendicular_unit_vector({1, 0, 0}), (Vector3{0, 1, 0}));
  EXPECT_EQ(perpendicular_unit_vector({std::nan(""), 0, 0}), (Vector3{0, 0, 1}));
}

}  // namespace
}  // namespace lv::geometry
