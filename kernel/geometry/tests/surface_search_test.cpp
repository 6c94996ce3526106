// Nearest-parameter searches on surfaces: worked cases by kind, the
// revolution search's poles, fast path and switch, and a property test over
// every kind against a dense sampling.

#include "kernel/geometry/surface_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/tests/search_test_support.hpp"

namespace lv::geometry {
namespace {

using test::kPi;
using test::kTrials;
using test::ring_torus;
using test::sphere_profile;

// The half-plane presearch of a profile, by its own walk: the first of the
// 51 samples nearest to (height, radius) in the meridian plane.
double presearch_walk(const RevolvedCurve& e, double height, double radius, SurfaceParameter range) {
  const auto [t0, t1] = range;
  double best = std::numeric_limits<double>::infinity();
  double s = t0;
  for (std::size_t i = 0; i <= kSurfacePresearchDivisions; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(kSurfacePresearchDivisions);
    const double si = f * t1 + (1.0 - f) * t0;
    const AxisCoordinates x = axis_coordinates(e.revolution, curve_subs(e.curve, si));
    const double dr = radius - core::magnitude(x.radial);
    const double dh = height - x.height;
    if (dr * dr + dh * dh < best) {
      best = dr * dr + dh * dh;
      s = si;
    }
  }
  return s;
}

// The presearch keeps the samples and ends of the profiles it met last:
// asked in turn about profiles that differ in one control point, in a
// weight, in the axis or in the range only, about two of them by turns and
// about more than it keeps, each answer is its own walk's and each end the
// curve's own, bit for bit.
TEST(HalfPlanePresearch, KeptSamplesAnswerAsTheWalk) {
  auto knots = knot_vector_try_from_sorted({0, 0, 0, 0, 0.5, 1, 1, 1, 1});
  const BsplineCurve<core::Point3> spline =
      *bspline_curve_new(std::move(*knots), std::vector<core::Point3>{{1, 0, 0}, {2, 0, 0.5}, {0.5, 0, 1.2},
                                                                      {2.5, 0, 2}, {1, 0, 3}});
  BsplineCurve<core::Point3> moved = spline;
  moved.control_points[2].x = 0.75;
  const NurbsCurve arc = nurbs_circle_arc(-0.4 * kPi, 0.4 * kPi);
  NurbsCurve heavier = arc;
  heavier.control_points[1].w *= 1.5;
  const Revolution z_axis{{0, 0, 0}, {0, 0, 1}};
  const Revolution tilted{{0.5, 0, 0}, core::normalize(core::Vector3{0.1, 0, 1})};
  const std::vector<RevolvedCurve> profiles{{spline, z_axis}, {moved, z_axis}, {spline, tilted},
                                            {arc, z_axis},    {heavier, z_axis}, {spline, z_axis}};
  const std::size_t order[] = {0, 1, 0, 1, 3, 0, 2, 3, 4, 5, 1, 0, 5, 2, 4, 3, 0};
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t k : order) {
      const RevolvedCurve& e = profiles[k];
      const auto full = curve_range_tuple(e.curve);
      const auto [front, back] = revolved_profile_ends(e);
      const auto bits = [](core::Point3 q) {
        return std::array{std::bit_cast<std::uint64_t>(q.x), std::bit_cast<std::uint64_t>(q.y),
                          std::bit_cast<std::uint64_t>(q.z)};
      };
      EXPECT_EQ(bits(front), bits(curve_front(e.curve))) << "profile " << k;
      EXPECT_EQ(bits(back), bits(curve_back(e.curve))) << "profile " << k;
      for (const SurfaceParameter range : {SurfaceParameter{full.first, full.second},
                                           SurfaceParameter{full.first, 0.5 * (full.first + full.second)}}) {
        for (const auto& [h, r] : {std::pair{0.4, 1.3}, std::pair{2.2, 0.9}, std::pair{-1.0, 3.0}}) {
          SCOPED_TRACE(testing::Message() << "round " << round << " profile " << k << " range " << range.first
                                          << ".." << range.second << " at " << h << ", " << r);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(half_plane_presearch(e, h, r, range)),
                    std::bit_cast<std::uint64_t>(presearch_walk(e, h, r, range)));
        }
      }
    }
  }
}

TEST(SurfaceSearchNearest, WorkedCasesByKind) {
  struct Case {
    std::string name;
    Surface surface;
    core::Point3 p;
    SurfaceHint hint;
    std::size_t trials;
    std::optional<SurfaceParameter> want;
  };
  const std::vector<Case> cases = {
      // The plane projects whatever the distance, hint and trial count.
      {"plane far", test::plane_surface(), {1, 1.5, 7}, std::nullopt, kTrials, SurfaceParameter{0.5, 0.5}},
      {"plane hint zero trials", test::plane_surface(), {1, 1.5, 7}, SurfaceParameter{9, 9}, 0,
       SurfaceParameter{0.5, 0.5}},
      {"flat patch", test::flat_patch(), {0.25, 0.75, 3}, std::nullopt, kTrials, SurfaceParameter{0.25, 0.75}},
      {"flat patch hint", test::flat_patch(), {0.25, 0.75, 3}, SurfaceParameter{0.9, 0.1}, kTrials,
       SurfaceParameter{0.25, 0.75}},
      // A hint outside the range is used unchanged.
      {"flat patch outside", test::flat_patch(), {1.5, -0.5, 1}, SurfaceParameter{2, -1}, kTrials,
       SurfaceParameter{1.5, -0.5}},
      // A point on the surface with its exact parameters: one zero step.
      {"zero trials on surface", test::flat_patch(), {0.25, 0.75, 0}, SurfaceParameter{0.25, 0.75}, 0,
       SurfaceParameter{0.25, 0.75}},
      // Off the surface the first step moves t.
      {"zero trials off surface", test::flat_patch(), {0.25, 0.75, 3}, SurfaceParameter{0.25, 0.75}, 0, std::nullopt},
      {"sphere", test::unit_sphere(), {0, -2, 0}, std::nullopt, kTrials, SurfaceParameter{kPi / 2, 3 * kPi / 2}},
      {"sphere hint", test::unit_sphere(), {0, -2, 0}, SurfaceParameter{0, -1.5}, kTrials, SurfaceParameter{kPi / 2, -kPi / 2}},
      {"sphere reversed", test::unit_sphere(false), {0, -2, 0}, std::nullopt, kTrials, SurfaceParameter{3 * kPi / 2, kPi / 2}},
      // The hint's second component still steers the longitude.
      {"sphere reversed hint", test::unit_sphere(false), {0, -2, 0}, SurfaceParameter{0, -1.5}, kTrials,
       SurfaceParameter{-kPi / 2, kPi / 2}},
      // On the +z axis and at the centre the start is the pole, where the
      // Jacobian is singular; the pole itself is its own foot.
      {"sphere axis", test::unit_sphere(), {0, 0, 5}, std::nullopt, kTrials, std::nullopt},
      {"sphere pole", test::unit_sphere(), {0, 0, 1}, std::nullopt, kTrials, SurfaceParameter{0, 0}},
      {"sphere centre", test::unit_sphere(), {0, 0, 0}, std::nullopt, kTrials, std::nullopt},
      {"torus axis", ring_torus(), {0, 0, 3}, std::nullopt, kTrials, std::nullopt},
      {"torus core circle", ring_torus(), {2, 0, 0}, std::nullopt, kTrials, std::nullopt},
      {"torus outside", ring_torus(), {3, 0, 0}, std::nullopt, kTrials, SurfaceParameter{0, 0}},
      {"torus inside", ring_torus(), {1, 0, 0}, std::nullopt, kTrials, SurfaceParameter{0, kPi}},
      {"torus hint", ring_torus(), {3, 0, 0}, SurfaceParameter{6.5, -6}, kTrials, SurfaceParameter{2 * kPi, -2 * kPi}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_parameters(surface_search_nearest_parameter(c.surface, c.p, c.hint, c.trials), c.want, 1e-9);
  }
}

TEST(SurfaceSearchNearest, ClosedFormStartsPickTheTurn) {
  // Without a hint a sphere point with y = 0 on the +x side starts from the
  // azimuth 2 pi; a torus point there from 0.
  const auto s = sphere_nearest_start(Sphere{{0, 0, 0}, 1}, {2, 0, 0}, std::nullopt);
  EXPECT_DOUBLE_EQ(s.second, 2 * kPi);
  const auto t = torus_nearest_start(Torus{{0, 0, 0}, 2, 0.5}, {3, 0, 0.1}, std::nullopt);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->first, 0.0);
  // The hint moves both torus angles by whole turns, never the sphere's polar angle.
  const auto th = torus_nearest_start(Torus{{0, 0, 0}, 2, 0.5}, {3, 0, 0.1}, SurfaceParameter{13, -7});
  ASSERT_TRUE(th);
  EXPECT_NEAR(th->first, 4 * kPi, 1e-12);
  EXPECT_NEAR(th->second, t->second - 2 * kPi, 1e-12);
  const auto sh = sphere_nearest_start(Sphere{{0, 0, 0}, 1}, {0, -2, 1}, SurfaceParameter{50, 0});
  EXPECT_NEAR(sh.first, std::acos(1 / std::sqrt(5.0)), 1e-12);
  EXPECT_NEAR(sh.second, -kPi / 2, 1e-12);
  // A spindle torus takes its start from the closed torus search.
  EXPECT_TRUE(torus_nearest_start(Torus{{0, 0, 0}, 0.5, 1}, {0, 0, 0.3}, std::nullopt).has_value());
}

TEST(SurfaceSearchNearest, RevolvedCurvePolesAndAngles) {
  const RevolvedCurve e = sphere_profile();
  struct Case {
    std::string name;
    core::Point3 p;
    SurfaceHint hint;
    core::Point3 foot;
    double theta;
  };
  const std::vector<Case> cases = {
      {"north pole outside", {0, 0, 2}, std::nullopt, {0, 0, 1}, 0.0},
      {"north pole hint", {0, 0, 2}, SurfaceParameter{0.3, 1.0}, {0, 0, 1}, 1.0},
      {"south pole", {0, 0, -3}, std::nullopt, {0, 0, -1}, 2 * kPi},
      {"+y", {0, 2, 0}, std::nullopt, {1, 0, 0}, kPi / 2},
      {"-y", {0, -2, 0}, std::nullopt, {1, 0, 0}, 3 * kPi / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = revolved_curve_search_nearest_parameter(e, c.p, c.hint, kTrials);
    ASSERT_TRUE(r);
    EXPECT_TRUE(core::near(curve_subs(e.curve, r->first), c.foot));
    EXPECT_NEAR(r->second, c.theta, 1e-9);
  }
  // Inside the sphere on the axis both pole tests fail; the search converges
  // to a pole and the angle is the default one.
  const auto inside = revolved_curve_search_nearest_parameter(e, {0, 0, 0.5}, std::nullopt, kTrials);
  ASSERT_TRUE(inside);
  EXPECT_TRUE(core::near(curve_subs(e.curve, inside->first), {0, 0, 1}));
  EXPECT_EQ(inside->second, 0.0);
}

TEST(RevolutionAngle, KeepsItsDigitsNextToTheSeamAndHalfATurn) {
  // A skew axis and a radial direction with three non-zero components: the
  // cosine of two such unit directions a few 1e-9 apart rounds to 1 or to
  // one unit below it, which an arc cosine reads as 0 or 1.5e-8.
  const core::Vector3 skew{0.3, -0.5, 1.0};
  const core::Vector3 axis = skew / core::magnitude(skew);
  const core::Vector3 side = core::cross(axis, core::Vector3{1.0, 0.2, 0.1});
  const core::Vector3 from = side / core::magnitude(side) * 0.6;
  for (const double angle : {0.0, 1e-12, 1e-9, 3e-8, 1e-4, 1.0, kPi - 1e-9, kPi, kPi + 1e-9, 4.0,
                             2.0 * kPi - 3e-8, 2.0 * kPi - 1e-9}) {
    SCOPED_TRACE(angle);
    const core::Vector3 to = core::rotation(axis, angle) * from;
    // Modulo a turn: no turn at all reads as 0 or 2 pi.
    const auto off = [&](double got) { return std::abs(std::remainder(got - angle, 2.0 * kPi)); };
    EXPECT_LE(off(revolution_angle(axis, from, to)), 1e-15 * (1.0 + angle));
    // The lengths of the two directions do not matter.
    EXPECT_LE(off(revolution_angle(axis, from * 5.0, to * 0.25)), 1e-15 * (1.0 + angle));
  }
}

TEST(SurfaceSearchNearest, RevolvedSearchStartAsksOnlyEndsOnTheAxis) {
  struct Asked {
    core::Point3 end;
    double t;
  };
  std::vector<Asked> asked;
  const auto refuse = [&asked](core::Point3 end, double t) {
    asked.push_back({end, t});
    return false;
  };
  // Both ends of the meridian lie on the axis: front first, then back, and
  // the start comes from the presearch or the hint.
  const RevolvedCurve sphere = sphere_profile();
  const auto [t0, t1] = curve_range_tuple(sphere.curve);
  const core::Point3 p{0, 3, 4};
  const auto opening = revolved_curve_search_start(sphere, p, std::nullopt, refuse);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(core::near(asked[0].end, {0, 0, 1}));
  EXPECT_EQ(asked[0].t, t0);
  EXPECT_TRUE(core::near(asked[1].end, {0, 0, -1}));
  EXPECT_EQ(asked[1].t, t1);
  const auto* start = std::get_if<RevolvedSearchStart>(&opening);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->range, (SurfaceParameter{t0, t1}));
  EXPECT_EQ(start->point.height, 4.0);
  EXPECT_EQ(start->radius, 3.0);
  EXPECT_EQ(start->s, half_plane_presearch(sphere, 4.0, 3.0, {t0, t1}));
  const auto hinted = revolved_curve_search_start(sphere, p, SurfaceParameter{0.3, 1.0}, refuse);
  EXPECT_EQ(std::get<RevolvedSearchStart>(hinted).s, 0.3);
  // An accepted end answers with the hint's angle, else 0 at the front and
  // 2 pi at the back.
  const auto back_only = [](core::Point3 end, double) { return end.z < 0.0; };
  EXPECT_EQ(std::get<SurfaceParameter>(revolved_curve_search_start(sphere, p, std::nullopt, back_only)),
            (SurfaceParameter{t1, 2 * kPi}));
  EXPECT_EQ(std::get<SurfaceParameter>(revolved_curve_search_start(sphere, p, SurfaceParameter{0.3, 1.0}, back_only)),
            (SurfaceParameter{t1, 1.0}));
  EXPECT_EQ(std::get<SurfaceParameter>(revolved_curve_search_start(sphere, p, std::nullopt,
                                                                   [](core::Point3, double) { return true; })),
            (SurfaceParameter{t0, 0.0}));
  // A profile off the axis is never asked.
  asked.clear();
  const RevolvedCurve off = test::revolved_about_z(Curve{test::wavy_profile()});
  EXPECT_TRUE(std::holds_alternative<RevolvedSearchStart>(revolved_curve_search_start(off, p, std::nullopt, refuse)));
  EXPECT_TRUE(asked.empty());
}

TEST(SurfaceSearchNearest, ProfileIterationStepsAndStops) {
  struct Case {
    const char* name;
    std::size_t trials;
    std::optional<double> (*next)(double);
    std::optional<double> want;
    std::size_t calls;
  };
  const auto halve = [](double s) -> std::optional<double> { return s / 2; };
  const auto walk = [](double s) -> std::optional<double> { return s + 1; };
  const auto stuck = [](double) -> std::optional<double> { return std::nullopt; };
  const auto nan = [](double) -> std::optional<double> { return std::nan(""); };
  const Case cases[] = {
      // 1 / 2^20 is the first step within 1e-6 of its start: the 20th call.
      {"settles", kTrials, halve, 1.0 / (1 << 20), 20},
      {"settles on the last step", 19, halve, 1.0 / (1 << 20), 20},
      {"steps run out", 18, halve, std::nullopt, 19},
      {"never settles", 3, walk, std::nullopt, 4},
      {"zero denominator", kTrials, stuck, std::nullopt, 1},
      {"NaN never settles", 5, nan, std::nullopt, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    const auto r = settle_profile_parameter(1.0, c.trials, [&](double s) {
      ++calls;
      return c.next(s);
    });
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(SurfaceSearchNearest, RevolvedCurveOffTheAxis) {
  // A circle of radius 1 centred 3 from the axis never touches it.
  NurbsCurve circle = nurbs_unit_circle();
  for (auto& p : circle.control_points) p = core::Vector4{p.x + 3 * p.w, 0, p.y, p.w};
  const RevolvedCurve e = test::revolved_about_z(Curve{circle});
  const auto r = revolved_curve_search_nearest_parameter(e, {0, -5, 0.2}, std::nullopt, kTrials);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->second, 3 * kPi / 2, 1e-9);
  const core::Point3 x = curve_subs(e.curve, r->first);
  EXPECT_NEAR(x.x, 3 + 2 / std::sqrt(4.04), 1e-6);
  // On the axis the angle is the default front angle.
  const auto a = revolved_curve_search_nearest_parameter(e, {0, 0, 0.4}, SurfaceParameter{0.1, 0.7}, kTrials);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->second, 0.7);
}

// A cone's profile from its base circle to its apex, the apex a rounding
// residue off the axis across the profile's half-plane (as a profile turned
// about an axis away from the origin comes out). Hinted at the apex, as
// when the boundary point before was the apex, the Newton step shrank to
// nothing next to the axis and the search answered the apex for every point
// of the base circle.
TEST(SurfaceSearchNearest, ConeApexHintNextToTheAxis) {
  const RevolvedCurve cone = test::revolved_about_z(Curve{Line{{1.3, 0, 0}, {0, 9e-16, -2.5}}});
  struct Case {
    const char* name;
    double s;
    double theta;
  };
  const Case cases[] = {
      {"base circle, at the profile", 0.0, 0.0},
      {"base circle, a quarter on", 0.0, kPi / 2},
      {"base circle, half a turn on", 0.0, kPi},
      {"half way up", 0.5, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Point3 p = core::to_point(core::rotation({0, 0, 1}, c.theta) * core::to_vector(curve_subs(cone.curve, c.s)));
    for (const SurfaceHint& hint : {SurfaceHint{SurfaceParameter{1.0, 0.0}}, SurfaceHint{}}) {
      const auto r = revolved_curve_search_nearest_parameter(cone, p, hint, kTrials);
      ASSERT_TRUE(r);
      EXPECT_NEAR(r->first, c.s, 1e-9);
      EXPECT_NEAR(std::remainder(r->second - c.theta, 2 * kPi), 0.0, 1e-9);
    }
  }
  // Beyond the apex, off the axis, the apex is the nearest point.
  const auto beyond = revolved_curve_search_nearest_parameter(cone, {0.1, 0, -4}, SurfaceParameter{1.0, 0.0}, kTrials);
  ASSERT_TRUE(beyond);
  EXPECT_NEAR(beyond->first, 1.0, 1e-9);
}

// Points of the cone within the presearch's last sample of its apex,
// searched without a hint: the presearch picked the apex, where the Newton
// step is nothing, and the search answered nothing (the kernel search then
// ran a plain Newton iteration whose angle ran off to 1e12 and settled on
// a point far from the cone).
TEST(SurfaceSearchNearest, ConePointsNextToTheApex) {
  const RevolvedCurve cone = test::revolved_about_z(Curve{Line{{1.3, 0, 0}, {0, 9e-16, -2.5}}});
  for (const double s : {0.985, 0.995, 0.998, 0.9999}) {
    for (const double theta : {0.3, 2.0, 4.0}) {
      SCOPED_TRACE(testing::Message() << "s " << s << " theta " << theta);
      const core::Point3 p =
          core::to_point(core::rotation({0, 0, 1}, theta) * core::to_vector(curve_subs(cone.curve, s)));
      const auto r = revolved_curve_search_nearest_parameter(cone, p, std::nullopt, kTrials);
      ASSERT_TRUE(r);
      EXPECT_NEAR(r->first, s, 1e-9);
      EXPECT_NEAR(std::remainder(r->second - theta, 2 * kPi), 0.0, 1e-9);
    }
  }
}

// Generatrices (a cylinder's, a cone's, one reversed, one on a tilted axis
// off the origin) take their half-plane foot in closed form; points on the
// surface and off it along its normal, hinted and not, land on the
// parameters they were made from. A segment skew to the axis (a
// hyperboloid), one crossing the axis and a foot beyond a cone's apex take
// no closed form.
TEST(SurfaceSearchNearest, GeneratrixFootInClosedForm) {
  const Revolution tilted{{1, -2, 0.5}, core::normalize(core::Vector3{1, 2, 2})};
  const core::Vector3 across = core::normalize(core::cross(tilted.axis, core::Vector3{0, 0, 1}));
  const core::Point3 base = tilted.origin + across * 2.0;
  struct Case {
    const char* name;
    RevolvedCurve entity;
  };
  const Case cases[] = {
      {"cylinder", test::revolved_about_z(Curve{Line{{3, 0, -1}, {3, 0, 4}}})},
      {"cylinder reversed", test::revolved_about_z(Curve{Line{{0, -3, 4}, {0, -3, -1}}})},
      {"cone", test::revolved_about_z(Curve{Line{{2, 2, 0}, {0.5, 0.5, 3}}})},
      {"cone to its apex", test::revolved_about_z(Curve{Line{{1.3, 0, 0}, {0, 9e-16, -2.5}}})},
      {"tilted cylinder", RevolvedCurve{Curve{Line{base, base + tilted.axis * 5.0}}, tilted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double s : {0.0, 0.3, 0.9}) {
      for (const double theta : {0.2, 2.5, 5.0}) {
        SCOPED_TRACE(testing::Message() << "s " << s << " theta " << theta);
        const core::Point3 on = c.entity.revolution.origin +
                                core::rotation(c.entity.revolution.axis, theta) *
                                    (curve_subs(c.entity.curve, s) - c.entity.revolution.origin);
        const core::Vector3 n = core::normalize(revolved_curve_normal(c.entity, s, theta));
        for (const double offset : {0.0, 0.25, -0.1}) {
          const core::Point3 p = on + n * offset;
          const AxisCoordinates x = axis_coordinates(c.entity.revolution, p);
          const auto foot = generatrix_foot(c.entity, x.height, core::magnitude(x.radial));
          ASSERT_TRUE(foot);
          EXPECT_NEAR(*foot, s, 1e-12);
          for (const SurfaceHint& hint : {SurfaceHint{}, SurfaceHint{SurfaceParameter{0.5, theta + 0.1}}}) {
            const auto r = revolved_curve_search_nearest_parameter(c.entity, p, hint, kTrials);
            ASSERT_TRUE(r);
            EXPECT_NEAR(r->first, s, 1e-12);
            EXPECT_NEAR(std::remainder(r->second - theta, 2 * kPi), 0.0, 1e-12);
          }
        }
      }
    }
  }
  const RevolvedCurve skew = test::revolved_about_z(Curve{Line{{1, -1, 0}, {1, 1, 2}}});
  EXPECT_FALSE(generatrix_foot(skew, 1.0, 1.2));
  // The skew segment's search still finds its foot by Newton's method: no
  // nearby profile parameter comes nearer.
  const core::Point3 p{1.3, 0.4, 1.0};
  const auto r = revolved_curve_search_nearest_parameter(skew, p, std::nullopt, kTrials);
  ASSERT_TRUE(r);
  const auto distance = [&](double s, double theta) {
    return core::distance(core::to_point(core::rotation({0, 0, 1}, theta) * core::to_vector(curve_subs(skew.curve, s))), p);
  };
  const double d = distance(r->first, r->second);
  for (const double ds : {-1e-3, 1e-3}) {
    for (const double dt : {-1e-3, 0.0, 1e-3}) EXPECT_LE(d, distance(r->first + ds, r->second + dt) + 1e-12);
  }
  const RevolvedCurve through = test::revolved_about_z(Curve{Line{{1, 0, 0}, {-1, 0, 2}}});
  EXPECT_FALSE(generatrix_foot(through, 1.0, 0.5));
  const RevolvedCurve cone = test::revolved_about_z(Curve{Line{{1.3, 0, 0}, {0, 0, -2.5}}});
  EXPECT_FALSE(generatrix_foot(cone, -4.0, 0.1));
  EXPECT_FALSE(generatrix_foot(test::revolved_about_z(Curve{Line{{1, 0, 2}, {1, 0, 2}}}), 1.0, 1.0));
  EXPECT_FALSE(generatrix_foot(sphere_profile(), 0.5, 0.5));
}

// A point on the circle a profile's end sweeps about the axis starts its
// search at that end: the very sample the presearch over the whole profile
// picks, so the search from it answers to the bit what the search without
// a hint answers. A closed profile's two ends tie and the front is taken,
// as the presearch takes its first sample; a point 2e-6 off the circle, or
// on the circle of an inner profile point, has no such start.
TEST(SurfaceSearchNearest, PointsOnAProfileEndsCircleStartAtThatEnd) {
  // The circle of radius 0.5 about (2, 0, 0) in the xz-plane, or a quarter
  // of it, as a torus's profile is revolved.
  const auto tube = [](NurbsCurve c) {
    for (auto& p : c.control_points) p = core::Vector4{2 * p.w + 0.5 * p.x, 0, 0.5 * p.y, p.w};
    return Curve{c};
  };
  struct Case {
    const char* name;
    RevolvedCurve entity;
    bool closed;
  };
  const Case cases[] = {
      {"spline profile", test::revolved_about_z(Curve{test::wavy_profile()}), false},
      {"quarter of a tube", test::revolved_about_z(tube(nurbs_circle_arc(0.3, 0.3 + kPi / 2))), false},
      {"whole tube", test::revolved_about_z(tube(nurbs_unit_circle())), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [t0, t1] = curve_range_tuple(c.entity.curve);
    for (const double end : {t0, t1}) {
      for (const double theta : {0.0, 1.3, 4.0}) {
        for (const double off : {0.0, 5e-7, 2e-6}) {
          SCOPED_TRACE(testing::Message() << "end " << end << " theta " << theta << " off " << off);
          const core::Point3 p =
              core::to_point(core::rotation({0, 0, 1}, theta) * core::to_vector(curve_subs(c.entity.curve, end))) +
              core::Vector3{0, 0, off};
          const AxisCoordinates x = axis_coordinates(c.entity.revolution, p);
          const auto start = half_plane_end_start(c.entity, x.height, core::magnitude(x.radial));
          if (off > 1e-6) {
            EXPECT_FALSE(start);
            continue;
          }
          ASSERT_TRUE(start);
          EXPECT_EQ(*start, c.closed ? t0 : end);
          const auto plain = revolved_curve_search_nearest_parameter(c.entity, p, std::nullopt, kTrials);
          const auto from_end = revolved_curve_search_nearest_parameter(c.entity, p, SurfaceParameter{*start, 0.0}, kTrials);
          ASSERT_TRUE(plain);
          ASSERT_TRUE(from_end);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(from_end->first), std::bit_cast<std::uint64_t>(plain->first));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(from_end->second), std::bit_cast<std::uint64_t>(plain->second));
        }
      }
    }
    const core::Point3 inner = curve_subs(c.entity.curve, 0.5 * (t0 + t1));
    EXPECT_FALSE(half_plane_end_start(c.entity, inner.z, std::hypot(inner.x, inner.y)));
  }
}

TEST(SurfaceSearchNearest, RangeTuple) {
  const Curve profile{test::wavy_profile()};
  using Ranges = std::pair<SurfaceParameter, SurfaceParameter>;
  EXPECT_EQ(surface_range_tuple(test::revolution_of(profile)), (Ranges{{0, 1}, {0, 2 * kPi}}));
  EXPECT_EQ(surface_range_tuple(test::revolution_of(profile, core::Matrix4::identity(), false)),
            (Ranges{{0, 2 * kPi}, {0, 1}}));
  EXPECT_EQ(surface_range_tuple(test::wavy_bspline()), (Ranges{{0, 1}, {0, 1}}));
}

TEST(SurfaceSearchNearest, SphereAndTorusSecondDerivativesAreTheirPartials) {
  // Taken together from one sine and cosine per angle, the point and partials
  // are bit for bit those of the partial-by-partial evaluation, through a
  // transform and with the parameters exchanged.
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 3}), 0.7));
  m.w = {1.5, -2.0, 0.25, 1.0};
  m.x.x *= 1.7;
  std::vector<Surface> surfaces;
  for (const bool orientation : {true, false}) {
    surfaces.push_back(SphericalSurface{Sphere{{0.5, -1, 2}, 1.25}, m, orientation});
    surfaces.push_back(ToroidalSurface{Torus{{0.5, -1, 2}, 2.0, 0.5}, m, orientation});
  }
  const SurfaceParameter params[] = {{0.3, 1.1}, {-2.5, 7.0}, {1e9, -3e10}, {kPi, 0.0}};
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    for (const auto& [u, v] : params) {
      SCOPED_TRACE(testing::Message() << "surface " << k << " at (" << u << ", " << v << ")");
      const Surface& s = surfaces[k];
      const SurfaceSecondDerivatives d = surface_second_ders(s, u, v);
      EXPECT_EQ(core::to_vector(d.point), surface_der_mn(s, 0, 0, u, v));
      EXPECT_EQ(d.su, surface_der_mn(s, 1, 0, u, v));
      EXPECT_EQ(d.sv, surface_der_mn(s, 0, 1, u, v));
      EXPECT_EQ(d.suu, surface_der_mn(s, 2, 0, u, v));
      EXPECT_EQ(d.suv, surface_der_mn(s, 1, 1, u, v));
      EXPECT_EQ(d.svv, surface_der_mn(s, 0, 2, u, v));
    }
  }
}

TEST(SurfaceSearchNearest, SimilarityTest) {
  core::Matrix4 rot_scale = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 1, 0}), 0.4));
  rot_scale = rot_scale * core::Matrix4::from_scale(2.0);
  rot_scale.w = {1, 2, 3, 1};
  core::Matrix4 projective = core::Matrix4::identity();
  projective.x.w = 2e-10;
  struct Case {
    const char* name;
    core::Matrix4 m;
    bool want;
  };
  const Case cases[] = {
      {"identity", core::Matrix4::identity(), true},
      {"rotation, scale 2, translation", rot_scale, true},
      {"diag(2, 1, 1)", core::Matrix4::from_nonuniform_scale(2, 1, 1), false},
      {"last row off by 2e-10", projective, false},
      {"zero", core::Matrix4::zero(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transform_is_similarity(c.m), c.want);
  }
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

TEST(SurfaceSearchNearest, RevolutionFastPathAndSwitch) {
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 2}), 0.9));
  m = m * core::Matrix4::from_scale(2.0);
  m.w = {0.5, -1, 2, 1};
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation);
    const RevolutionSurface s{test::revolved_about_z(Curve{test::wavy_profile()}), m, orientation};
    const core::Point3 p = core::transform_point(m, {1.6, -0.4, 0.9});
    const auto fast = revolution_search_nearest_parameter(s, p, std::nullopt, kTrials);
    // The fast path is exactly the entity search's answer, reordered.
    const auto entity = revolved_curve_search_nearest_parameter(s.entity, core::transform_point(*core::inverse(m), p), std::nullopt, kTrials);
    ASSERT_TRUE(fast && entity);
    const SurfaceParameter reordered = orientation ? *entity : SurfaceParameter{entity->second, entity->first};
    EXPECT_EQ(*fast, reordered);
    // Set with an empty value, the switch turns the fast path off; the slow
    // path agrees within the Newton tolerance.
    {
      ScopedEnv off(kRevolutionFastPathSwitch, "");
      // The switch is kept as first read until it is asked to be read again.
      EXPECT_FALSE(revolution_fast_path_switch_set());
      EXPECT_EQ(revolution_search_nearest_parameter(s, p, std::nullopt, kTrials), fast);
      reread_revolution_fast_path_switch();
      EXPECT_TRUE(revolution_fast_path_switch_set());
      const auto slow = revolution_search_nearest_parameter(s, p, std::nullopt, kTrials);
      test::expect_parameters(slow, fast, 1e-6);
    }
    reread_revolution_fast_path_switch();
    EXPECT_FALSE(revolution_fast_path_switch_set());
  }
}

TEST(SurfaceSearchNearest, RevolutionFallsBackToPresearchAndStart) {
  // Under a non-uniform placement the slow path refines the entity answer.
  const Surface s = test::revolution_of(Curve{test::wavy_profile()}, test::skew_placement(), false);
  const core::Point3 on = surface_subs(s, 2.0, 0.3);
  const auto r = surface_search_nearest_parameter(s, on, std::nullopt, kTrials);
  ASSERT_TRUE(r);
  EXPECT_TRUE(core::near(surface_subs(s, r->first, r->second), on));
}

TEST(SurfaceSearchNearest, RevolutionStartStandsInWhenEverySearchFails) {
  // The apex of a double cone: the half-plane search meets 0 / 0 there and
  // the Newton system is singular, but the start reproduces the point.
  const Surface cone = test::revolution_of(Curve{Line{{-1, 0, 0}, {1, 0, 1}}});
  const core::Point3 apex{0, 0, 0.5};
  test::expect_parameters(surface_search_nearest_parameter(cone, apex, SurfaceParameter{0.5, 0.3}, kTrials),
                          SurfaceParameter{0.5, 0.3}, 0.0);
  test::expect_parameters(surface_search_nearest_parameter(cone, apex, std::nullopt, kTrials),
                          SurfaceParameter{0.5, 0.0}, 0.0);
  // A start that misses the point gives nothing.
  EXPECT_FALSE(surface_search_nearest_parameter(cone, apex, SurfaceParameter{0.5 + 1e-5, 0.3}, 0));
}

// Random points near every kind: the nearest search returns a point no
// farther than the best of a dense sampling of the surface.
TEST(SurfaceSearchNearest, NoFartherThanDenseSampling) {
  test::for_random_parameters(20261216, 8, [](const test::SearchKind& k, double u, double v, std::mt19937& rng) {
    std::uniform_real_distribution<double> off(-0.05, 0.05);
    const core::Point3 p = surface_subs(k.surface, u, v) + surface_normal(k.surface, u, v) * off(rng);
    const auto r = surface_search_nearest_parameter(k.surface, p, std::nullopt, kTrials);
    ASSERT_TRUE(r);
    const double found = core::distance(surface_subs(k.surface, r->first, r->second), p);
    // The dense sampling covers a neighbourhood of the source parameters.
    double dense = HUGE_VAL;
    constexpr int kDense = 60;
    for (int i = 0; i <= kDense; ++i) {
      for (int j = 0; j <= kDense; ++j) {
        const double su = u + (i - kDense / 2) * 0.004;
        const double sv = v + (j - kDense / 2) * 0.004;
        dense = std::min(dense, core::distance(surface_subs(k.surface, su, sv), p));
      }
    }
    EXPECT_LE(found, dense + 1e-9);
    // With the found parameters as hint the search stays there.
    const auto again = surface_search_nearest_parameter(k.surface, p, r, kTrials);
    ASSERT_TRUE(again);
    EXPECT_NEAR(core::distance(surface_subs(k.surface, again->first, again->second), p), found, 1e-9);
  });
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

// The knot start of a spline net: the knot pair (or span middle) whose point
// lies nearest, from which the search lands on the point's own parameters;
// none where it could not serve (another kind, a net with a pole line).
TEST(SplineKnotStart, NearestKnotPairOrNone) {
  // A unit circle extruded 2 along z: u around (four rational quarters), v up.
  const Surface cylinder{extrusion_to_nurbs(nurbs_unit_circle(), {0, 0, 2})};
  const auto [ur, vr] = surface_range_tuple(cylinder);
  const double um = 0.5 * (ur.first + ur.second);
  struct Case {
    const char* name;
    core::Point3 point;
    std::optional<SurfaceParameter> start;
  };
  const Case cases[] = {
      {"corner", surface_subs(cylinder, ur.first, vr.first), SurfaceParameter{ur.first, vr.first}},
      {"knot line at the top", surface_subs(cylinder, um, vr.second), SurfaceParameter{um, vr.second}},
      {"span middle", surface_subs(cylinder, um, 0.5 * (vr.first + vr.second)),
       SurfaceParameter{um, 0.5 * (vr.first + vr.second)}},
  };
  // The pairs found once for the net answer every point as a search of its own does.
  const std::optional<SplineKnotStarts> starts = spline_knot_starts(cylinder);
  ASSERT_TRUE(starts.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = spline_knot_start(cylinder, c.point);
    test::expect_parameters(start, c.start, 0.0);
    test::expect_parameters(nearest_knot_start(*starts, c.point), c.start, 0.0);
    const auto found = surface_search_nearest_parameter(cylinder, c.point, start, kTrials);
    ASSERT_TRUE(found.has_value());
    EXPECT_LT(core::distance(surface_subs(cylinder, found->first, found->second), c.point), 1e-12);
  }
  // A point between knots starts at the nearest candidate, not a far one.
  const core::Point3 off = surface_subs(cylinder, ur.first + 0.3 * (um - ur.first), 0.2 * vr.second);
  const auto near = spline_knot_start(cylinder, off);
  ASSERT_TRUE(near.has_value());
  EXPECT_LT(core::distance(surface_subs(cylinder, near->first, near->second), off), 0.8);

  // A cone to its apex: the last row of the net collapses to one point.
  NurbsSurface cone = std::get<NurbsSurface>(static_cast<const Surface::variant&>(cylinder));
  for (auto& row : cone.control_points) row.back() = core::Vector4{0, 0, 2 * row.back().w, row.back().w};
  EXPECT_FALSE(spline_knot_start(Surface{cone}, {1, 0, 0}).has_value());
  EXPECT_FALSE(spline_knot_starts(Surface{cone}).has_value());
  EXPECT_FALSE(spline_knot_start(test::unit_sphere(), {0, 0, 1}).has_value());
  EXPECT_FALSE(spline_knot_starts(test::unit_sphere()).has_value());
  EXPECT_FALSE(spline_knot_start(Surface{Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 0}).has_value());
}

}  // namespace
TEST(PlaneFrame, GivesThePlaneCoordinatesBitForBit) {
  // The frame taken once must give each point the coordinates the plane
  // gives it, and none where the plane gives none.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Plane planes[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {{1.5, -2, 0.25}, {4.1, -1.3, 0.9}, {0.7, 1.9, -2.2}},  // skewed spans of other lengths
      {{1e-9, 2e-9, 0}, {3e-9, 2e-9, 0}, {1e-9, 5e-9, 1e-9}},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},  // parallel spans: no frame
      {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}},
  };
  const core::Point3 points[] = {{0.3, 0.7, 0.0}, {-12.5, 3.25, 8.0}, {1e12, -1e12, 3.0}, {nan, 0, 0}, {0, 0, 1e308}};
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  // The coordinates as the plane's search formed them before the frame was
  // kept: the inverse of [a b n] by cofactors, each coordinate divided by the
  // determinant, none when the determinant or a coordinate is not finite.
  const auto written_out = [](const Plane& plane, core::Point3 p) -> std::optional<PlaneCoordinates> {
    const core::Vector3 a = plane.p - plane.o;
    const core::Vector3 b = plane.q - plane.o;
    const core::Vector3 ab = core::cross(a, b);
    const core::Vector3 n = ab / core::magnitude(ab);
    const core::Vector3 bn = core::cross(b, n);
    const double det = core::dot(a, bn);
    if (!(det != 0.0) || !std::isfinite(det)) return std::nullopt;
    const core::Vector3 d = p - plane.o;
    const PlaneCoordinates c{core::dot(d, bn) / det, core::dot(d, core::cross(n, a)) / det, core::dot(d, ab) / det};
    if (!std::isfinite(c.u) || !std::isfinite(c.v) || !std::isfinite(c.w)) return std::nullopt;
    return c;
  };
  for (std::size_t i = 0; i < std::size(planes); ++i) {
    const PlaneFrame frame = plane_frame(planes[i]);
    for (const core::Point3& p : points) {
      SCOPED_TRACE(testing::Message() << "plane " << i << " point (" << p.x << ", " << p.y << ", " << p.z << ")");
      const auto expected = written_out(planes[i], p);
      for (const auto& got : {plane_coordinates(planes[i], p), plane_coordinates(frame, p)}) {
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (!expected) continue;
        EXPECT_EQ(bits(got->u), bits(expected->u));
        EXPECT_EQ(bits(got->v), bits(expected->v));
        EXPECT_EQ(bits(got->w), bits(expected->w));
      }
    }
  }
  EXPECT_TRUE(plane_coordinates(planes[1], points[1]).has_value());
  EXPECT_FALSE(plane_coordinates(planes[3], points[0]).has_value());
}

}  // namespace lv::geometry

namespace lv::geometry {
namespace {

// A NURBS net of the given degrees and control counts, with interior knots
// spread unevenly, weights between 0.6 and 1.8 and a wavy lift, from a fixed
// seed.
NurbsSurface wavy_net(std::size_t pu, std::size_t pv, std::size_t nu, std::size_t nv, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto knots = [&](std::size_t p, std::size_t n) {
    std::vector<double> k(p + 1, 0.0);
    for (std::size_t i = 1; i + p < n; ++i) k.push_back((static_cast<double>(i) + 0.3 * unit(rng)) / static_cast<double>(n - p));
    k.insert(k.end(), p + 1, 1.0);
    return knot_vector_try_from_sorted(k).value();
  };
  NurbsSurface net;
  net.knot_vecs = {knots(pu, nu), knots(pv, nv)};
  for (std::size_t i = 0; i < nu; ++i) {
    net.control_points.emplace_back();
    for (std::size_t j = 0; j < nv; ++j) {
      const double w = 0.6 + 1.2 * unit(rng);
      const core::Point3 c{static_cast<double>(i), static_cast<double>(j), std::sin(1.7 * i + 0.9 * j) + 0.2 * unit(rng)};
      net.control_points.back().push_back({c.x * w, c.y * w, c.z * w, w});
    }
  }
  return net;
}

// The parameters worth asking at: every knot, the middles of the spans and
// points beyond both ends.
std::vector<double> knot_parameters(const KnotVec& k) {
  std::vector<double> out{k.front() - 0.3, k.back() + 0.2};
  for (std::size_t i = 0; i < k.size(); ++i) {
    out.push_back(k[i]);
    if (i + 1 < k.size() && k[i + 1] > k[i]) out.push_back(0.5 * (k[i] + k[i + 1]));
  }
  return out;
}

std::array<std::uint64_t, 3> vector_bits(const core::Vector3& d) {
  return {std::bit_cast<std::uint64_t>(d.x), std::bit_cast<std::uint64_t>(d.y), std::bit_cast<std::uint64_t>(d.z)};
}

std::array<std::uint64_t, 3> point_bits(const core::Point3& p) { return vector_bits(p - core::Point3{}); }

struct NamedNet {
  const char* name;
  NurbsSurface net;
};

std::vector<NamedNet> evaluation_nets() {
  NurbsSurface cap;
  const NurbsCurve arc = nurbs_circle_arc(0.0, kPi / 2);
  cap.knot_vecs = {arc.knot_vec, KnotVec{{0, 0, 1, 1}}};
  for (const core::Vector4& c : arc.control_points) cap.control_points.push_back({{0, 0, c.w, c.w}, {4 * c.x, 4 * c.y, c.w, c.w}});
  return {
      {"rational cylinder side", extrusion_to_nurbs(nurbs_unit_circle(), {0, 0, 2})},
      {"quarter disc with a pole column", cap},
      {"bicubic", wavy_net(3, 3, 6, 5, 11)},
      {"quartic by quadratic (no fixed window)", wavy_net(4, 2, 7, 4, 12)},
      {"bilinear", wavy_net(1, 1, 3, 4, 13)},
      {"quintic by linear", wavy_net(5, 1, 6, 2, 14)},
  };
}

TEST(NetFirstAndSecondDerivatives, AreTheTwoEvaluationsBitForBit) {
  // The pole tests' partials and the next search's first Newton step come
  // from one evaluation; each must have the bits its own evaluation gives,
  // on every way the basis windows are summed, on and between the knots and
  // beyond the range.
  for (const NamedNet& n : evaluation_nets()) {
    for (const double u : knot_parameters(n.net.knot_vecs.first)) {
      for (const double v : knot_parameters(n.net.knot_vecs.second)) {
        SCOPED_TRACE(testing::Message() << n.name << " u=" << u << " v=" << v);
        const NetFirstAndSecondDerivatives both = nurbs_surface_first_and_second_ders(n.net, u, v);
        const RationalFirstDerivatives first = nurbs_surface_first_ders(n.net, u, v);
        EXPECT_EQ(point_bits(both.first.point), point_bits(first.point));
        EXPECT_EQ(vector_bits(both.first.uder), vector_bits(first.uder));
        EXPECT_EQ(vector_bits(both.first.vder), vector_bits(first.vder));
        const SurfaceSecondDerivatives second = nurbs_surface_second_ders(n.net, u, v);
        EXPECT_EQ(point_bits(both.second.point), point_bits(second.point));
        EXPECT_EQ(vector_bits(both.second.su), vector_bits(second.su));
        EXPECT_EQ(vector_bits(both.second.sv), vector_bits(second.sv));
        EXPECT_EQ(vector_bits(both.second.suu), vector_bits(second.suu));
        EXPECT_EQ(vector_bits(both.second.suv), vector_bits(second.suv));
        EXPECT_EQ(vector_bits(both.second.svv), vector_bits(second.svv));
      }
    }
  }
}

TEST(SurfaceSearchNearest, KnownEvaluationAtTheHintGivesThePlainAnswer) {
  // Points off each net searched one after another, each from the answer
  // before, as a boundary is carried: told the evaluation at the hint, the
  // search answers as without it, bit for bit. An evaluation known anywhere
  // else, or of another net, is not taken, and one known at the hint is (a
  // false one there moves the answer).
  const auto bits = [](const std::optional<SurfaceParameter>& r) {
    return r ? std::optional(std::pair{std::bit_cast<std::uint64_t>(r->first), std::bit_cast<std::uint64_t>(r->second)})
             : std::nullopt;
  };
  const SurfaceSecondDerivatives false_ders{{1, 2, 3}, {0.5, 0, 0}, {0, 0.5, 0}, {}, {}, {}};
  std::size_t taken = 0;
  for (const NamedNet& n : evaluation_nets()) {
    const Surface surface{n.net};
    const NurbsSurface* net = &std::get<NurbsSurface>(static_cast<const Surface::variant&>(surface));
    const auto [ur, vr] = surface_range_tuple(surface);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    SurfaceHint hint;
    for (int i = 0; i < 40; ++i) {
      const double u = ur.first + (ur.second - ur.first) * (0.05 + 0.9 * (i % 20) / 19.0);
      const double v = vr.first + (vr.second - vr.first) * (0.1 + 0.8 * unit(rng));
      const core::Point3 p = surface_subs(surface, u, v) + core::Vector3{0.05, -0.03, 0.04} * (unit(rng) - 0.5);
      SCOPED_TRACE(testing::Message() << n.name << " point " << i);
      const auto plain = surface_search_nearest_parameter(surface, p, hint, kTrials);
      if (hint) {
        const KnownSecondDerivatives at_hint{
            net, *hint, nurbs_surface_first_and_second_ders(n.net, hint->first, hint->second).second};
        EXPECT_EQ(bits(surface_search_nearest_parameter(surface, p, hint, kTrials, &at_hint)), bits(plain));
        const KnownSecondDerivatives elsewhere{net, {std::nextafter(hint->first, 10.0), hint->second}, false_ders};
        EXPECT_EQ(bits(surface_search_nearest_parameter(surface, p, hint, kTrials, &elsewhere)), bits(plain));
        const KnownSecondDerivatives other_net{&n.net, *hint, false_ders};
        EXPECT_EQ(bits(surface_search_nearest_parameter(surface, p, hint, kTrials, &other_net)), bits(plain));
        const KnownSecondDerivatives false_at_hint{net, *hint, false_ders};
        if (bits(surface_search_nearest_parameter(surface, p, hint, kTrials, &false_at_hint)) != bits(plain)) ++taken;
      }
      if (plain) hint = plain;
    }
  }
  EXPECT_GT(taken, 100u);
}

// Nets with crease knots (interior knots of multiplicity the degree, where
// the net is only continuous): the square spline tube about z (degree 1 in
// u, its corners at u = 1, 2, 3) and a roof of degree 2 in u whose two
// slopes meet square at the ridge x = 0, z = 2 (a double knot at u = 1).
// Searched from a hint on one side for a point on the other, the search
// answers the point's own parameters. Back across a knot (or from the knot
// itself, which is evaluated with the span after it) it stopped on the
// corner with the later side's foot-point equations, whose foot of the
// point is the corner itself. A point inside the roof's ridge keeps its
// foot on the slope it faces.
TEST(SurfaceSearchNearest, AcrossACreaseKnot) {
  std::vector<std::vector<core::Point3>> square;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}) {
    square.push_back({{x, y, 0}, {x, y, 1}});
  }
  const BsplineSurface<core::Point3> tube{{knot_vector_try_from_sorted({0, 0, 1, 2, 3, 4, 4}).value(),
                                           knot_vector_try_from_sorted({0, 0, 1, 1}).value()},
                                          square};
  std::vector<std::vector<core::Point3>> slopes;
  for (const auto& [x, z] : std::vector<std::pair<double, double>>{{-2, 0}, {-1, 1}, {0, 2}, {1, 1}, {2, 0}}) {
    slopes.push_back({{x, 0, z}, {x, 1, z}});
  }
  const BsplineSurface<core::Point3> roof{{knot_vector_try_from_sorted({0, 0, 0, 1, 1, 2, 2, 2}).value(),
                                           knot_vector_try_from_sorted({0, 0, 1, 1}).value()},
                                          slopes};
  // On the tube, side k runs from corner k to corner k + 1 as u goes from k
  // to k + 1; on the roof, u in [0, 1] climbs from x = -2 to the ridge
  // (x = 2u - 2) and u in [1, 2] goes down (x = 2u - 2).
  const auto tube_at = [](double u, double v) {
    const std::array<core::Point3, 5> c{{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}};
    const auto k = static_cast<std::size_t>(std::min(std::floor(u), 3.0));
    const double f = u - static_cast<double>(k);
    return core::Point3{c[k].x + (c[k + 1].x - c[k].x) * f, c[k].y + (c[k + 1].y - c[k].y) * f, v};
  };
  const auto roof_at = [](double u, double v) {
    const double x = 2 * u - 2;
    return core::Point3{x, v, 2 - std::abs(x)};
  };
  struct Case {
    const char* what;
    Surface surface;
    core::Point3 p;
    SurfaceParameter hint;
    core::Point3 expected;
  };
  const Surface nurbs_tube = bspline_surface_to_nurbs(tube);
  const Case cases[] = {
      {"tube, on past the corner at u = 1", tube, tube_at(1.3, 0.4), {0.9, 0.4}, tube_at(1.3, 0.4)},
      {"tube, back past the corner at u = 2", tube, tube_at(1.8, 0.7), {2.2, 0.7}, tube_at(1.8, 0.7)},
      {"tube, back from the corner at u = 3 itself", tube, tube_at(2.9, 0.5), {3.0, 0.5}, tube_at(2.9, 0.5)},
      {"tube as a net of weights, back past the corner at u = 1", nurbs_tube, tube_at(0.7, 0.4), {1.1, 0.4},
       tube_at(0.7, 0.4)},
      {"roof, back over the ridge", roof, roof_at(0.6, 0.5), {1.2, 0.5}, roof_at(0.6, 0.5)},
      {"roof, inside the ridge", roof, {-0.2, 0.5, 1.6}, {0.8, 0.5}, {-0.3, 0.5, 1.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = surface_search_nearest_parameter(c.surface, c.p, c.hint, kTrials);
    ASSERT_TRUE(found.has_value());
    const core::Point3 q = surface_subs(c.surface, found->first, found->second);
    EXPECT_LT(core::distance(q, c.expected), 1e-9) << "at (" << found->first << ", " << found->second << ")";
  }
}

// A point on a pole line of a surface (a sphere's pole, a cone's apex, the
// ends of a profile on the axis, a spindle torus's apex, a net's collapsed
// row) has a nearest parameter: the polar one at its end of range (at the
// apex's tube angle), the free one the hint's where a hint is given (any
// value of it names the same point). The pole points are searched with
// hints at several values of the free parameter, with the polar one on the
// pole and off it, and without a hint.
TEST(SurfaceSearchNearest, PolePointsAnswerThePolesParameters) {
  core::Matrix4 rigid = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{-1, 2, 0.5}), 1.1));
  rigid.w = {1, 0, -2, 1};
  const NurbsSurface sphere_net =
      revolved_nurbs_net(test::meridian_half_circle(), {0, 0, 0}, {0, 0, 1}).value();
  struct Case {
    std::string name;
    Surface surface;
    core::Point3 pole;
    std::size_t polar;   // which parameter runs off the pole (0: u, 1: v)
    double polar_value;  // its end of range at the pole
    std::vector<double> free_values;  // hints' values of the other
    double off;          // the polar distance of the hints taken off the pole
  };
  const std::vector<double> angles = {0.0, 0.3, 2.0, 5.5};
  const std::vector<Case> cases = {
      {"sphere north", test::unit_sphere(), {0, 0, 1}, 0, 0.0, angles, 0.2},
      {"sphere south", test::unit_sphere(), {0, 0, -1}, 0, kPi, angles, -0.2},
      {"sphere reversed north", test::unit_sphere(false), {0, 0, 1}, 1, 0.0, angles, 0.2},
      {"sphere placed reversed",
       SphericalSurface{Sphere{{1, 2, 3}, 1.5}, rigid, false},
       core::transform_point(rigid, {1, 2, 4.5}), 1, 0.0, angles, 0.2},
      {"cone apex", test::revolution_of(Curve{Line{{0, 0, 1}, {1, 0, 0}}}), {0, 0, 1}, 0, 0.0, angles, 0.2},
      {"cone apex placed reversed", test::revolution_of(Curve{Line{{0, 0, 1}, {1, 0, 0}}}, rigid, false),
       core::transform_point(rigid, {0, 0, 1}), 1, 0.0, angles, 0.2},
      {"revolved meridian north", test::revolution_of(Curve{test::meridian_half_circle()}), {0, 0, 1}, 0,
       curve_range_tuple(Curve{test::meridian_half_circle()}).first, angles, 0.1},
      {"revolved meridian south", test::revolution_of(Curve{test::meridian_half_circle()}), {0, 0, -1}, 0,
       curve_range_tuple(Curve{test::meridian_half_circle()}).second, angles, -0.1},
      // A spindle torus's tube crosses its axis: its apexes are poles of the
      // angle about the axis, at the tube angle where R + r cos psi = 0.
      {"spindle torus apex", ToroidalSurface{Torus{{0, 0, 0}, 0.5, 1.0}, core::Matrix4::identity(), true},
       {0, 0, std::sqrt(0.75)}, 1, 2 * kPi / 3, angles, 0.1},
      {"net collapsed row north", sphere_net, {0, 0, 1}, 0, bspline_surface_parameter_range(sphere_net).first.first,
       {0.0, 0.1, 0.4, 0.85}, 0.05},
      {"net collapsed row south", sphere_net, {0, 0, -1}, 0,
       bspline_surface_parameter_range(sphere_net).first.second, {0.0, 0.1, 0.4, 0.85}, -0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = [&](const std::optional<SurfaceParameter>& r) {
      ASSERT_TRUE(r);
      const double polar = c.polar == 0 ? r->first : r->second;
      EXPECT_NEAR(polar, c.polar_value, 1e-9);
      EXPECT_TRUE(core::near(surface_subs(c.surface, r->first, r->second), c.pole));
    };
    {
      SCOPED_TRACE("no hint");
      check(surface_search_nearest_parameter(c.surface, c.pole, std::nullopt, kTrials));
    }
    for (const double free : c.free_values) {
      for (const double off : {0.0, c.off}) {
        SCOPED_TRACE(::testing::Message() << "hint " << free << ", off the pole " << off);
        const double polar = c.polar_value + off;
        const SurfaceHint hint = c.polar == 0 ? SurfaceParameter{polar, free} : SurfaceParameter{free, polar};
        const auto r = surface_search_nearest_parameter(c.surface, c.pole, hint, kTrials);
        check(r);
        if (r && off == 0.0) {
          EXPECT_NEAR(c.polar == 0 ? r->second : r->first, free, 1e-9);
        }
      }
    }
  }
}

// Points beside a sphere's poles, on the sphere down to where the polar
// angle's sine is a ten-millionth and a little off it down to 5e-6: each
// foot is the point's own nearest point of the sphere, not the pole (which
// the search once answered for every point within a millionth of the
// radius of the axis, 2.3e-7 off a ball of radius 2.25), placed and
// reversed alike. Nearer the axis the Newton system of a point off the
// sphere is singular to its rounding in the azimuth.
TEST(SurfaceSearchNearest, PointsBesideASpherePoleFindTheirOwnFoot) {
  core::Matrix4 rigid = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{-1, 2, 0.5}), 1.1));
  rigid.w = {1, 0, -2, 1};
  const Sphere ball{{-3.2, -6.8, -0.9}, 2.252028848736304};
  const core::Point3 centre = core::transform_point(rigid, ball.center);
  for (const bool orientation : {true, false}) {
    const Surface sphere = SphericalSurface{ball, rigid, orientation};
    for (const double theta : {1e-7, 5e-7, 5e-6, 1e-4, 1e-2}) {
      for (const double pole : {0.0, kPi}) {
        for (const double phi : {0.3, 2.0, 4.0, 5.5}) {
          for (const double radius : {ball.radius, 1.01 * ball.radius}) {
            if (radius != ball.radius && theta < 5e-6) continue;
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", polar angle "
                                              << std::abs(pole - theta) << ", azimuth " << phi << ", radius " << radius);
            const double polar = pole == 0.0 ? theta : kPi - theta;
            const core::Vector3 out{std::sin(polar) * std::cos(phi), std::sin(polar) * std::sin(phi), std::cos(polar)};
            const core::Point3 p = core::transform_point(rigid, ball.center + out * radius);
            const auto r = surface_search_nearest_parameter(sphere, p, std::nullopt, kTrials);
            ASSERT_TRUE(r);
            const core::Point3 foot = centre + (p - centre) * (ball.radius / core::distance(p, centre));
            EXPECT_LT(core::distance(surface_subs(sphere, r->first, r->second), foot), 1e-12);
          }
        }
      }
    }
  }
}

// A ball answers at every size as at its own: made 1e-3 .. 1e-6 times as
// large (its entity so, placed as it is or turned), points on it and a
// hundredth of its radius off it, beside its poles and away from them, get
// the closed form's parameters and a foot within 1e-12 of the radius. A
// ball 1.3e-4 across had every point taken for its centre (a fixed distance
// of 1e-3) and started at the pole, where the search found the pole the foot
// of points beside it.
TEST(SurfaceSearchNearest, SmallBallsFindTheirFeetAsLargeOnesDo) {
  core::Matrix4 turned = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{-1, 2, 0.5}), 1.1));
  for (const double size : {1.0, 1e-3, 1e-4, std::ldexp(1.0, -13), 1e-6}) {
    const Sphere ball{{0.5 * size, -1.0 * size, 2.0 * size}, 1.308023191159808 * size};
    turned.w = {size, 0, -2 * size, 1};
    for (const core::Matrix4& placement : {core::Matrix4::identity(), turned}) {
      const Surface sphere = SphericalSurface{ball, placement, true};
      const core::Point3 centre = core::transform_point(placement, ball.center);
      for (const double polar : {1e-2, 0.4, kPi / 2, 2.5, kPi - 1e-3}) {
        for (const double azimuth : {0.3, 2.0, 4.0, 5.5}) {
          for (const double out : {1.0, 0.99, 1.01}) {
            SCOPED_TRACE(::testing::Message() << "size " << size << ", polar angle " << polar << ", azimuth "
                                              << azimuth << ", radius x " << out);
            const core::Vector3 d{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                                  std::cos(polar)};
            const core::Point3 p = core::transform_point(placement, ball.center + d * (ball.radius * out));
            const core::Point3 foot = centre + (p - centre) * (ball.radius / core::distance(p, centre));
            EXPECT_TRUE(closed_form_nearest_parameter(sphere, p, std::nullopt));
            const auto r = surface_search_nearest_parameter(sphere, p, std::nullopt, kTrials);
            ASSERT_TRUE(r);
            EXPECT_LT(core::distance(surface_subs(sphere, r->first, r->second), foot), 1e-12 * ball.radius);
          }
        }
      }
    }
  }
}

// The closed form of a sphere's or ring torus's nearest point: the point at
// its parameters is the foot of the point (along the ray from the centre, or
// from the tube's centre circle), on and off the surface, beside the seams
// and poles, placed and with the parameters exchanged, to the rounding of
// its arc cosines (2.8e-8 beside the seam's half-plane at radius 1.75), and
// the search refines it to 1e-12; the angles take the hint's turn. No closed
// form where the foot is not one point, nor on other kinds.
TEST(ClosedFormNearestParameter, IsTheFootOfThePoint) {
  core::Matrix4 rigid = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{0.3, -1, 2}), 0.8));
  rigid.w = {2, -1, 0.5, 1};
  const Sphere ball{{1, 2, -3}, 1.75};
  const Torus ring{{-1, 0.5, 2}, 3.0, 0.75};
  for (const bool orientation : {true, false}) {
    const Surface sphere = SphericalSurface{ball, rigid, orientation};
    const Surface torus = ToroidalSurface{ring, rigid, orientation};
    for (const double a : {0.0, 1e-9, 0.4, kPi / 2, kPi - 1e-9, kPi, 4.0, 2 * kPi - 1e-9}) {
      for (const double b : {1e-4, 0.7, kPi / 2, 2.5, kPi - 1e-4}) {
        for (const double scale : {1.0, 0.6, 1.3}) {
          SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", angles " << a << ", " << b
                                            << ", scale " << scale);
          // On the ball: b the polar angle, a the azimuth.
          const core::Vector3 out{std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
          const core::Point3 p = core::transform_point(rigid, ball.center + out * (ball.radius * scale));
          const core::Point3 foot = core::transform_point(rigid, ball.center + out * ball.radius);
          const auto s = closed_form_nearest_parameter(sphere, p, std::nullopt);
          ASSERT_TRUE(s);
          EXPECT_LT(core::distance(surface_subs(sphere, s->first, s->second), foot), 2e-8 * ball.radius);
          const auto searched = surface_search_nearest_parameter(sphere, p, std::nullopt, kTrials);
          ASSERT_TRUE(searched);
          EXPECT_LT(core::distance(surface_subs(sphere, searched->first, searched->second), foot), 1e-12);
          // On the ring: a about the axis, b (and b + pi, the inner side)
          // about the tube.
          for (const double tube : {b, b + kPi}) {
            const core::Vector3 radial{std::cos(a), std::sin(a), 0.0};
            const core::Vector3 across = radial * std::cos(tube) + core::Vector3{0, 0, std::sin(tube)};
            const core::Point3 centre = ring.center + radial * ring.large_radius;
            const core::Point3 q = core::transform_point(rigid, centre + across * (ring.small_radius * scale));
            const core::Point3 q_foot = core::transform_point(rigid, centre + across * ring.small_radius);
            const auto t = closed_form_nearest_parameter(torus, q, std::nullopt);
            ASSERT_TRUE(t);
            EXPECT_LT(core::distance(surface_subs(torus, t->first, t->second), q_foot), 2e-8 * ring.large_radius);
          }
        }
      }
    }
    // The angles about the axis come a whole turn nearer the hint, as the
    // search's do.
    const core::Point3 p = core::transform_point(rigid, ball.center + core::Vector3{0, ball.radius, 0});
    const auto plain = closed_form_nearest_parameter(sphere, p, std::nullopt);
    const SurfaceParameter far = orientation ? SurfaceParameter{kPi / 2, kPi / 2 + 4 * kPi}
                                             : SurfaceParameter{kPi / 2 + 4 * kPi, kPi / 2};
    const auto turned = closed_form_nearest_parameter(sphere, p, far);
    ASSERT_TRUE(plain && turned);
    const double azimuth = orientation ? plain->second : plain->first;
    const double azimuth_turned = orientation ? turned->second : turned->first;
    EXPECT_NEAR(azimuth, kPi / 2, 1e-15);
    EXPECT_NEAR(azimuth_turned, kPi / 2 + 4 * kPi, 1e-14);
  }
  const Surface sphere = SphericalSurface{ball, rigid, true};
  const Surface torus = ToroidalSurface{ring, rigid, true};
  EXPECT_FALSE(closed_form_nearest_parameter(sphere, core::transform_point(rigid, ball.center), std::nullopt));
  EXPECT_FALSE(closed_form_nearest_parameter(
      torus, core::transform_point(rigid, ring.center + core::Vector3{0, 0, 0.4}), std::nullopt));
  EXPECT_FALSE(closed_form_nearest_parameter(ToroidalSurface{Torus{{0, 0, 0}, 0.5, 1.0}, rigid, true},
                                             {0.2, 0.1, 0.3}, std::nullopt));
  EXPECT_FALSE(closed_form_nearest_parameter(test::plane_surface(), {1, 1.5, 7}, std::nullopt));
  EXPECT_FALSE(closed_form_nearest_parameter(test::flat_patch(), {0.25, 0.75, 3}, std::nullopt));
}

// The closed form's foot decides a lift without evaluating the surface: at
// random points beside balls and tubes (on them, off them by up to a
// sixth of their radius, beside the seam's half-plane, the poles and the
// tubes' tops and bottoms, with hints turns away), placed rigidly, scaled
// unevenly and sheared, the evaluation at the parameters lies within the
// slack of the foot's distance, the parameters are the closed form's bit
// for bit, and the slack stays far below any model tolerance. A projective
// transform and angles many turns away leave the slack infinite.
TEST(ClosedFormNearestFoot, EvaluatedDistanceLiesWithinTheSlack) {
  core::Matrix4 rigid = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{0.3, -1, 2}), 0.8));
  rigid.w = {2, -1, 0.5, 1};
  core::Matrix4 stretched = rigid * core::Matrix4::from_nonuniform_scale(2.5, 0.4, 1.1);
  stretched.y.x = 0.3;  // a shear
  core::Matrix4 far_away = rigid;
  far_away.w = {1.5e4, -2e4, 7e3, 1};
  const Sphere ball{{1, 2, -3}, 1.75};
  const Torus ring{{-1, 0.5, 2}, 3.0, 0.75};
  const std::uint64_t seed = 20270104;
  std::mt19937_64 random(seed);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  // Angles spread over the turn, a third of them beside 0, pi / 2 or pi.
  const auto angle = [&](double span) {
    const int pick = static_cast<int>(random() % 6);
    const double near = pick == 0 ? 0.0 : pick == 1 ? kPi / 2 : pick == 2 ? kPi : -1.0;
    return near < 0.0 ? uniform(0.0, span) : near + uniform(-1e-7, 1e-7);
  };
  struct Case {
    const char* name;
    core::Matrix4 transform;
  };
  const Case cases[] = {{"rigid", rigid}, {"stretched and sheared", stretched}, {"far from the origin", far_away}};
  for (const Case& c : cases) {
    for (const bool orientation : {true, false}) {
      const Surface sphere = SphericalSurface{ball, c.transform, orientation};
      const Surface torus = ToroidalSurface{ring, c.transform, orientation};
      for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(::testing::Message() << c.name << ", orientation " << orientation << ", point " << i
                                          << ", seed " << seed);
        const double a = angle(2 * kPi);
        const double b = angle(kPi);
        const double off = i % 4 == 0 ? 0.0 : uniform(-1.0 / 6.0, 1.0 / 6.0);
        const SurfaceHint hint =
            i % 3 == 0 ? SurfaceHint{} : SurfaceHint{SurfaceParameter{uniform(-9.0, 15.0), uniform(-9.0, 15.0)}};
        const core::Vector3 out{std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
        const core::Vector3 radial{std::cos(a), std::sin(a), 0.0};
        const core::Vector3 across = radial * std::cos(2 * b) + core::Vector3{0, 0, std::sin(2 * b)};
        const std::array<std::pair<const Surface*, core::Point3>, 2> points{{
            {&sphere, core::transform_point(c.transform, ball.center + out * (ball.radius * (1 + off)))},
            {&torus, core::transform_point(c.transform, ring.center + radial * ring.large_radius +
                                                            across * (ring.small_radius * (1 + off)))},
        }};
        for (const auto& [surface, p] : points) {
          const auto foot = closed_form_nearest_foot(*surface, p, hint);
          const auto plain = closed_form_nearest_parameter(*surface, p, hint);
          ASSERT_TRUE(foot && plain);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(foot->parameters.first), std::bit_cast<std::uint64_t>(plain->first));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(foot->parameters.second), std::bit_cast<std::uint64_t>(plain->second));
          const double evaluated = core::distance(surface_subs(*surface, plain->first, plain->second), p);
          EXPECT_LE(std::fabs(evaluated - foot->distance), foot->slack);
          EXPECT_LT(foot->slack, 1e-4 * (1.0 + core::magnitude(core::to_vector(p))));
          // Well within the slack: the lift's error is some 3e-8 of a radian
          // at most.
          EXPECT_LE(std::fabs(evaluated - foot->distance), 0.1 * foot->slack);
        }
      }
    }
  }
  core::Matrix4 projective = rigid;
  projective.x.w = 1e-3;
  const Surface tilted = SphericalSurface{ball, projective, true};
  const core::Point3 q = core::transform_point(projective, ball.center + core::Vector3{0, 0, ball.radius});
  const auto tilted_foot = closed_form_nearest_foot(tilted, q, std::nullopt);
  ASSERT_TRUE(tilted_foot);
  EXPECT_EQ(tilted_foot->slack, std::numeric_limits<double>::infinity());
  const Surface sphere = SphericalSurface{ball, rigid, true};
  const core::Point3 p = core::transform_point(rigid, ball.center + core::Vector3{0, ball.radius, 0});
  const auto turned = closed_form_nearest_foot(sphere, p, SurfaceParameter{kPi / 2, kPi / 2 + 20 * kPi});
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->slack, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(closed_form_nearest_foot(sphere, core::transform_point(rigid, ball.center), std::nullopt));
  EXPECT_FALSE(closed_form_nearest_foot(test::plane_surface(), {1, 1.5, 7}, std::nullopt));
}

// The net of a meridian turned about the z axis whose first two and last
// two control points all but coincide (it starts and ends all but at rest:
// the net's u partial is some 1e-6 of its v partial along the bottom and
// top circles), the nearly coinciding points ahead of the others or behind
// them. A point of the bottom circle, or of the meridian just above it,
// searched from the circle beside it is found where it stands: the first
// Newton step there ran hundreds of ranges off, and the search settled
// half a unit from the point beyond the top circle, where the rows turn
// back on themselves past the range.
TEST(SurfaceSearchNearest, ASideWhereTheNetAllButRestsFindsItsPoints) {
  for (const core::Vector3 apart : {core::Vector3{4e-7, 0, 0}, core::Vector3{-4e-7, 0, -2e-7}}) {
    SCOPED_TRACE(apart.x);
    std::vector<core::Vector4> meridian;
    for (const core::Point3 q : {core::Point3{1, 0, 0}, core::Point3{1, 0, 0} + apart, core::Point3{1.25, 0, 0.5},
                                 core::Point3{1, 0, 1} - apart, core::Point3{1, 0, 1}}) {
      meridian.push_back({q.x, q.y, q.z, 1.0});
    }
    const auto net =
        revolved_nurbs_net(NurbsCurve{KnotVec{{0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, meridian}, {0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(net);
    const Surface surface{*net};
    for (const double v : {0.1, 0.375, 0.8}) {
      for (const double u : {0.0, 1e-3, 0.01}) {
        SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
        const core::Point3 p = surface_subs(surface, u, v);
        const auto found = surface_search_nearest_parameter(surface, p, SurfaceParameter{0.0, v + 0.005}, kTrials);
        ASSERT_TRUE(found);
        // On the point, or on its mirror just below the range (the rows go
        // on past u = 0 all but back along themselves) within a few times
        // the search's tolerance of it.
        EXPECT_NEAR(std::fabs(found->first), u, 1e-3);
        EXPECT_LE(core::distance(surface_subs(surface, found->first, found->second), p), 4 * kSearchTolerance);
      }
    }
  }
}

}  // namespace
}  // namespace lv::geometry
