// Point inversion on surfaces: worked cases by kind, the revolution search's
// ends and angles, the bounded refinement, and a property test over every
// kind (transformed and reversed processors included).

#include "kernel/geometry/point_inversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/search_test_support.hpp"

namespace lv::geometry {
namespace {

using test::kPi;
using test::kTrials;

TEST(SurfaceSearchParameter, WorkedCasesByKind) {
  const Surface torus = test::ring_torus();
  struct Case {
    std::string name;
    Surface surface;
    core::Point3 p;
    SurfaceHint hint;
    std::optional<SurfaceParameter> want;
  };
  const std::vector<Case> cases = {
      {"plane on", test::plane_surface(), {1, 1.5, 0}, std::nullopt, SurfaceParameter{0.5, 0.5}},
      {"plane 1e-7 off", test::plane_surface(), {1, 1.5, 1e-7}, std::nullopt, SurfaceParameter{0.5, 0.5}},
      {"plane 5e-7 off", test::plane_surface(), {1, 1.5, 5e-7}, std::nullopt, SurfaceParameter{0.5, 0.5}},
      {"plane 2e-6 off", test::plane_surface(), {1, 1.5, 2e-6}, std::nullopt, std::nullopt},
      {"degenerate plane", Plane{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0.5, 0, 0}, std::nullopt, std::nullopt},
      {"flat patch on", test::flat_patch(), {0.25, 0.75, 0}, std::nullopt, SurfaceParameter{0.25, 0.75}},
      {"flat patch off", test::flat_patch(), {0.25, 0.75, 0.001}, std::nullopt, std::nullopt},
      {"sphere", test::unit_sphere(), {0, -1, 0}, std::nullopt, SurfaceParameter{kPi / 2, 3 * kPi / 2}},
      {"sphere reversed", test::unit_sphere(false), {0, -1, 0}, std::nullopt, SurfaceParameter{3 * kPi / 2, kPi / 2}},
      {"sphere off", test::unit_sphere(), {0, -1.5, 0}, std::nullopt, std::nullopt},
      {"sphere +x", test::unit_sphere(), {1, 0, 0}, std::nullopt, SurfaceParameter{kPi / 2, 2 * kPi}},
      {"sphere pole", test::unit_sphere(), {0, 0, 1}, std::nullopt, SurfaceParameter{0, 0}},
      {"sphere pole hint", test::unit_sphere(), {0, 0, 1}, SurfaceParameter{0.3, 2}, SurfaceParameter{0, 2}},
      {"sphere wrap", test::unit_sphere(), {0, -1, 0}, SurfaceParameter{0, -1}, SurfaceParameter{kPi / 2, -kPi / 2}},
      {"torus outer", torus, {2.5, 0, 0}, std::nullopt, SurfaceParameter{0, 0}},
      {"torus inner", torus, {1.5, 0, 0}, std::nullopt, SurfaceParameter{0, kPi}},
      {"torus off", torus, {3, 0, 0}, std::nullopt, std::nullopt},
      {"torus axis", torus, {0, 0, 0.2}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_parameters(surface_search_parameter(c.surface, c.p, c.hint, kTrials), c.want, 1e-9);
  }
}

TEST(SurfaceSearchParameter, RevolutionEndsAnglesAndOrientation) {
  const Curve meridian{test::meridian_half_circle()};
  const auto [t0, t1] = curve_range_tuple(meridian);
  const Surface s = test::revolution_of(meridian);
  const Surface reversed = test::revolution_of(meridian, core::Matrix4::identity(), false);
  struct Case {
    std::string name;
    const Surface* surface;
    core::Point3 p;
    SurfaceHint hint;
    std::optional<SurfaceParameter> want;
  };
  const std::vector<Case> cases = {
      {"north pole", &s, {0, 0, 1}, std::nullopt, SurfaceParameter{t0, 0}},
      {"south pole", &s, {0, 0, -1}, std::nullopt, SurfaceParameter{t1, 2 * kPi}},
      {"north pole hint", &s, {0, 0, 1}, SurfaceParameter{0.2, 1.0}, SurfaceParameter{t0, 1.0}},
      {"south pole hint", &s, {0, 0, -1}, SurfaceParameter{0.2, 1.0}, SurfaceParameter{t1, 1.0}},
      {"outside", &s, {0, -2, 0}, std::nullopt, std::nullopt},
      // The hint is in the surface's order: (theta, s) with the angle first.
      {"reversed pole hint", &reversed, {0, 0, 1}, SurfaceParameter{1.0, 0.2}, SurfaceParameter{1.0, t0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_parameters(surface_search_parameter(*c.surface, c.p, c.hint, kTrials), c.want, 1e-9);
  }
  // A point at 3 pi / 2 from the profile's own radial direction.
  const auto r = surface_search_parameter(s, {0, -1, 0}, std::nullopt, kTrials);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->second, 3 * kPi / 2, 1e-9);
  const auto rr = surface_search_parameter(reversed, {0, -1, 0}, std::nullopt, kTrials);
  ASSERT_TRUE(rr);
  EXPECT_EQ(rr->first, r->second);
  EXPECT_EQ(rr->second, r->first);
}

// Both searches read the hint in the surface's own order, as they answer,
// whichever way a sphere, torus or surface of revolution has its parameters:
// the hint's angle picks the closed angle's turn and answers at a pole. Read
// in the entity's order with the angle first, the turn came from the other
// parameter and a pole took the profile parameter as its angle.
TEST(SurfaceSearchParameter, HintInTheSurfacesOrderEitherWay) {
  const Curve meridian{test::meridian_half_circle()};
  const double t0 = curve_range_tuple(meridian).first;
  struct Case {
    std::string name;
    Surface surface;
    // The point's parameters and the hint's, in the entity's order.
    SurfaceParameter at;
    SurfaceParameter hint;
  };
  const Surface sphere = SphericalSurface{Sphere{{1, 2, 3}, 1.5}, core::Matrix4::identity(), true};
  const std::vector<Case> cases = {
      {"sphere, azimuth a turn up", sphere, {1.1, 2 * kPi + 1.0}, {1.0, 2 * kPi + 1.1}},
      {"torus, both angles a turn off", test::ring_torus(), {-2 * kPi + 0.7, 2 * kPi + 2.0},
       {-2 * kPi + 0.6, 2 * kPi + 2.1}},
      {"revolution, pole at the hint's angle", test::revolution_of(meridian), {t0, 1.0}, {t0 + 0.2, 1.0}},
  };
  for (const auto& c : cases) {
    for (const bool exchanged : {false, true}) {
      SCOPED_TRACE(c.name + (exchanged ? ", exchanged" : ""));
      const Surface s = exchanged ? surface_inverted(c.surface) : c.surface;
      const auto order = [&](SurfaceParameter x) { return exchanged ? SurfaceParameter{x.second, x.first} : x; };
      const SurfaceParameter at = order(c.at);
      const core::Point3 p = surface_subs(s, at.first, at.second);
      test::expect_parameters(surface_search_parameter(s, p, order(c.hint), kTrials), at, 1e-9);
      test::expect_parameters(surface_search_nearest_parameter(s, p, order(c.hint), kTrials), at, 1e-9);
    }
  }
}

TEST(SurfaceSearchParameter, RevolutionAxisCrossing) {
  // A profile crossing the axis in its interior: the crossing answers with
  // the default angle, or the hint's.
  const Curve line{Line{{-1, 0, 0}, {1.2, 0, 1}}};
  const RevolvedCurve e = test::revolved_about_z(line);
  const double crossing = 1.0 / 2.2;
  const auto r = revolved_curve_search_parameter(e, {0, 0, crossing}, std::nullopt, kTrials);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->first, crossing, 1e-9);
  EXPECT_EQ(r->second, 0.0);
  const auto h = revolved_curve_search_parameter(e, {0, 0, crossing}, SurfaceParameter{0.4, 2.5}, kTrials);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->second, 2.5);
  // A presearch sample exactly on the axis: the radius rate there is the
  // radial speed, not 0 / 0.
  const RevolvedCurve exact = test::revolved_about_z(Curve{Line{{-1, 0, 0}, {1, 0, 1}}});
  const auto x = revolved_curve_search_parameter(exact, {0, 0, 0.5}, std::nullopt, kTrials);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->first, 0.5);
}

TEST(SurfaceSearchParameter, SphereAndTorusAnglesKeepTheirDigitsBesideTheSeam) {
  // The azimuth of a point a few 1e-9 beside the seam (or half a turn): an
  // arc cosine of its cosine alone read it as 0 or 1.5e-8 there.
  const Sphere sphere{{1, -2, 3}, 2};
  const Torus torus{{1, -2, 3}, 3, 1};
  for (const double angle : {1e-12, 1e-9, 3e-8, 1.0, kPi - 1e-9, kPi + 1e-9, 2.0 * kPi - 3e-8, 2.0 * kPi - 1e-9}) {
    SCOPED_TRACE(angle);
    const double theta = 1.1;
    const double beta = 0.4;
    const core::Vector3 on_sphere{std::sin(theta) * std::cos(angle), std::sin(theta) * std::sin(angle),
                                  std::cos(theta)};
    const auto s = sphere_search_parameter(sphere, sphere.center + on_sphere * sphere.radius, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->first, theta, 1e-14);
    EXPECT_NEAR(s->second, angle, 1e-14);
    const double ring = torus.large_radius + torus.small_radius * std::cos(beta);
    const core::Vector3 on_torus{ring * std::cos(angle), ring * std::sin(angle), torus.small_radius * std::sin(beta)};
    const auto t = torus_search_parameter_on_surface(torus, torus.center + on_torus, std::nullopt);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->first, angle, 1e-14);
    EXPECT_NEAR(t->second, beta, 1e-14);
  }
}

// A surface whose Gauss-Newton phase cannot settle from the start is still
// inverted by the bounded refinement, which never leaves the domain.
TEST(SurfaceSearchParameter, BoundedRefinement) {
  const Surface s = test::wavy_bspline();
  const core::Point3 p = surface_subs(s, 0.83, 0.17);
  struct Eval {
    const Surface& s;
    core::Point3 point(double u, double v) const { return surface_subs(s, u, v); }
    SurfaceFirstDerivatives first(double u, double v) const { return surface_first_ders(s, u, v); }
    SurfaceSecondDerivatives second(double u, double v) const { return surface_second_ders(s, u, v); }
  };
  const ParameterBox box{{0, 1}, {0, 1}};
  const auto r = bounded_point_refinement(Eval{s}, p, {40.0, -25.0}, box, kTrials);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->first, 0.83, 1e-6);
  EXPECT_NEAR(r->second, 0.17, 1e-6);
  // Off the surface the refinement ends at a minimum that misses the point.
  EXPECT_FALSE(bounded_point_refinement(Eval{s}, p + core::Vector3{0, 0, 0.01}, {0.5, 0.5}, box, kTrials));
  // Asked for the minimiser, the same descent answers the foot point: no
  // nearer than the point it was lifted from, with the residual along the
  // normal (no tangential gradient left).
  const core::Point3 off = p + core::Vector3{0, 0, 0.01};
  const auto m = bounded_point_refinement(Eval{s}, off, {0.5, 0.5}, box, kTrials, RefinementAnswer::Minimiser);
  ASSERT_TRUE(m);
  const auto d = surface_first_ders(s, m->first, m->second);
  EXPECT_LE(core::distance(d.point, off), 0.01 + 1e-12);
  EXPECT_NEAR(core::dot(d.su, d.point - off), 0.0, 1e-9);
  EXPECT_NEAR(core::dot(d.sv, d.point - off), 0.0, 1e-9);
  // Unusable rectangles and starts.
  const double nan = std::nan("");
  EXPECT_FALSE(bounded_point_refinement(Eval{s}, p, {nan, 0.5}, box, kTrials));
  EXPECT_FALSE(bounded_point_refinement(Eval{s}, p, {0.5, 0.5}, ParameterBox{{1, 0}, {0, 1}}, kTrials));
  // Through the kernel search a hint far outside the knot domain lands too.
  const auto k = surface_search_parameter(s, p, SurfaceParameter{40.0, -25.0}, kTrials);
  ASSERT_TRUE(k);
  EXPECT_TRUE(core::near(surface_subs(s, k->first, k->second), p));
}

TEST(SurfaceSearchParameter, GaussNewtonOutcomes) {
  const Surface s = test::flat_patch();
  const auto first = [&s](double u, double v) { return surface_first_ders(s, u, v); };
  const auto found = gauss_newton_point_search(first, {0.3, 0.4, 0}, {0.3, 0.4}, 0);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->first, 0.3, 1e-12);
  EXPECT_NEAR(found->second, 0.4, 1e-12);
  EXPECT_EQ(gauss_newton_point_search(first, {0.3, 0.4, 1}, {0.1, 0.1}, kTrials).error(),
            GaussNewtonFailure::OffSurface);
  // One step is not enough from an offset start when trials is 0.
  EXPECT_EQ(gauss_newton_point_search(first, {0.3, 0.4, 0}, {0.1, 0.1}, 0).error(), GaussNewtonFailure::NoConvergence);
  const Surface collapsed = bspline_surface_new_or_panic<core::Point3>(
      {KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}}, {{{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}});
  const auto cf = [&collapsed](double u, double v) { return surface_first_ders(collapsed, u, v); };
  EXPECT_EQ(gauss_newton_point_search(cf, {0.5, 0, 0}, {0.5, 0.5}, kTrials).error(), GaussNewtonFailure::Singular);
}

TEST(SurfaceSearchParameter, RandomPointsOnEveryKind) {
  test::for_random_parameters(7031, 12, [](const test::SearchKind& k, double u, double v, std::mt19937&) {
    const core::Point3 p = surface_subs(k.surface, u, v);
    for (const SurfaceHint& hint : {SurfaceHint{}, SurfaceHint{SurfaceParameter{u + 0.01, v - 0.01}}}) {
      SCOPED_TRACE(hint.has_value() ? "hint" : "no hint");
      const auto r = surface_search_parameter(k.surface, p, hint, kTrials);
      ASSERT_TRUE(r);
      EXPECT_LE(core::distance(surface_subs(k.surface, r->first, r->second), p), 1e-6);
    }
    // A point well off the surface gets nothing.
    const core::Point3 off = p + surface_normal(k.surface, u, v) * 0.01;
    EXPECT_FALSE(surface_search_parameter(k.surface, off, std::nullopt, kTrials));
  });
}

// The placement answers what the search answers, with the partials that
// surface_first_ders gives there, bit for bit: on points of every kind, with
// and without a hint, off the surface, and where the Gauss-Newton phase fails
// and the refinement answers.
// A placement's parameters and partials against the search's answer and the
// separate evaluation there, bitwise.
void expect_placement_is(const Surface& s, const std::optional<PlacedParameter>& placed,
                         const std::optional<SurfaceParameter>& plain) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  ASSERT_EQ(placed.has_value(), plain.has_value());
  if (!plain) return;
  EXPECT_EQ(bits(placed->parameter.first), bits(plain->first));
  EXPECT_EQ(bits(placed->parameter.second), bits(plain->second));
  const SurfaceFirstDerivatives d = surface_first_ders(s, plain->first, plain->second);
  const core::Vector3 got[] = {core::to_vector(placed->ders.point), placed->ders.su, placed->ders.sv};
  const core::Vector3 want[] = {core::to_vector(d.point), d.su, d.sv};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "slot " << k);
    EXPECT_EQ(bits(got[k].x), bits(want[k].x));
    EXPECT_EQ(bits(got[k].y), bits(want[k].y));
    EXPECT_EQ(bits(got[k].z), bits(want[k].z));
  }
}

TEST(SurfaceSearchParameter, PlacementIsTheSearchAndItsPartials) {
  const auto expect_same = [](const Surface& s, core::Point3 p, const SurfaceHint& hint) {
    expect_placement_is(s, surface_search_placement(s, p, hint, kTrials), surface_search_parameter(s, p, hint, kTrials));
  };
  test::for_random_parameters(4127, 6, [&](const test::SearchKind& k, double u, double v, std::mt19937&) {
    const core::Point3 p = surface_subs(k.surface, u, v);
    const core::Point3 off = p + surface_normal(k.surface, u, v) * 0.01;
    for (const SurfaceHint& hint : {SurfaceHint{}, SurfaceHint{SurfaceParameter{u + 0.02, v - 0.02}}}) {
      SCOPED_TRACE(hint.has_value() ? "hint" : "no hint");
      expect_same(k.surface, p, hint);
      expect_same(k.surface, off, hint);
    }
  });
  // A start the Gauss-Newton phase cannot settle from: the refinement's
  // answer, and its partials evaluated afresh.
  const Surface wavy = test::wavy_bspline();
  expect_same(wavy, surface_subs(wavy, 0.83, 0.17), SurfaceParameter{40.0, -25.0});
  const Surface nurbs = test::wavy_nurbs();
  expect_same(nurbs, surface_subs(nurbs, 0.83, 0.17), SurfaceParameter{40.0, -25.0});
}

// A chain of placements, each starting from the one before (its partials
// taking the place of the first step's evaluation), answers what the chain
// of hinted searches answers: along a path on the surface, across points off
// it (the chain then starts from the last placement that landed), and from a
// start the Gauss-Newton phase cannot settle from.
TEST(SurfaceSearchParameter, ChainedPlacementIsTheHintedSearch) {
  const auto chain = [](const Surface& s, const std::vector<core::Point3>& points, SurfaceParameter start) {
    SCOPED_TRACE(testing::Message() << "start " << start.first << ", " << start.second);
    std::optional<PlacedParameter> from = PlacedParameter{start, surface_first_ders(s, start.first, start.second)};
    std::optional<SurfaceParameter> hint = start;
    for (std::size_t k = 0; k < points.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "point " << k);
      const auto placed = surface_search_placement(s, points[k], *from, kTrials);
      const auto plain = surface_search_parameter(s, points[k], hint, kTrials);
      expect_placement_is(s, placed, plain);
      if (!plain) continue;
      from = placed;
      hint = plain;
    }
  };
  test::for_random_parameters(5309, 3, [&](const test::SearchKind& k, double u, double v, std::mt19937& rng) {
    std::uniform_real_distribution<double> step(-0.03, 0.03);
    std::vector<core::Point3> points;
    double a = u;
    double b = v;
    for (int n = 0; n < 12; ++n) {
      points.push_back(surface_subs(k.surface, a, b));
      // Every fourth point lies off the surface.
      if (n % 4 == 3) points.back() = points.back() + surface_normal(k.surface, a, b) * 0.01;
      a = std::clamp(a + step(rng), k.u_range.first, k.u_range.second);
      b = std::clamp(b + step(rng), k.v_range.first, k.v_range.second);
    }
    chain(k.surface, points, {u, v});
  });
  const Surface wavy = test::wavy_bspline();
  chain(wavy, {surface_subs(wavy, 0.83, 0.17), surface_subs(wavy, 0.8, 0.2)}, {40.0, -25.0});
  const Surface nurbs = test::wavy_nurbs();
  chain(nurbs, {surface_subs(nurbs, 0.83, 0.17), surface_subs(nurbs, 0.8, 0.2)}, {40.0, -25.0});
}

// A search chain answers every search as surface_search_parameter does,
// bitwise, whichever hints it is given: the last answer (carried), a hint of
// its own, none, and after a point off the surface.
TEST(SurfaceSearchParameter, ChainAnswersAsTheSearch) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  test::for_random_parameters(6113, 2, [&](const test::SearchKind& k, double u, double v, std::mt19937& rng) {
    std::uniform_real_distribution<double> step(-0.03, 0.03);
    SurfaceSearchChain chain(k.surface);
    std::optional<SurfaceParameter> last;
    double a = u;
    double b = v;
    for (int n = 0; n < 16; ++n) {
      SCOPED_TRACE(testing::Message() << "point " << n);
      core::Point3 p = surface_subs(k.surface, a, b);
      if (n % 5 == 4) p = p + surface_normal(k.surface, a, b) * 0.01;
      SurfaceHint hint = last;
      if (n % 7 == 3) hint = SurfaceParameter{a + 0.01, b - 0.01};
      if (n % 6 == 5) hint.reset();
      const auto want = surface_search_parameter(k.surface, p, hint, kTrials);
      const auto got = chain.search(p, hint, kTrials);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_EQ(bits(got->first), bits(want->first));
        EXPECT_EQ(bits(got->second), bits(want->second));
        last = want;
      }
      a = std::clamp(a + step(rng), k.u_range.first, k.u_range.second);
      b = std::clamp(b + step(rng), k.v_range.first, k.v_range.second);
    }
  });
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

// Records the kernel never builds stop the running operation instead of
// reading out of bounds or dividing by a singular transform.
TEST(SurfaceSearchParameter, BrokenRecordsAreFaults) {
  const Surface empty = BsplineSurface<core::Point3>{{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {}};
  const Surface singular = SphericalSurface{Sphere{{0, 0, 0}, 1}, core::Matrix4::zero(), true};
  for (const Surface* s : {&empty, &singular}) {
    for (const SurfaceHint& hint : {SurfaceHint{}, SurfaceHint{SurfaceParameter{0.5, 0.5}}}) {
      EXPECT_THROW(static_cast<void>(surface_search_parameter(*s, {0, 0, 0}, hint, kTrials)), core::KernelFault);
      EXPECT_THROW(static_cast<void>(surface_search_nearest_parameter(*s, {0, 0, 0}, hint, kTrials)),
                   core::KernelFault);
    }
  }
}

}  // namespace
}  // namespace lv::geometry
