#include "kernel/geometry/curve_division.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/tests/division_test_support.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using division_test::max_chord_deviation;
using division_test::fault_text;
using division_test::strictly_increasing;

BsplineCurve<Point3> cubic_on_line(std::vector<double> xs) {
  std::vector<Point3> pts;
  for (double x : xs) pts.push_back({x, 2.0 * x, -x});
  return bspline_curve_new_or_panic(KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, std::move(pts));
}

TEST(DivisionHash, WorkedValues) {
  struct Case {
    double h;
    double r;
    double got_h;
  };
  const Case cases[] = {
      {0.330631, 0.466126, division_hash(Point3{0, 0, 0})},
      {0.658763, 0.531753, division_hash(Point2{0, 0})},
      {0.747603, 0.549521, division_hash(Point3{1, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    EXPECT_NEAR(c.got_h, c.h, 1e-6);
    EXPECT_NEAR(division_ratio(c.got_h), c.r, 1e-6);
  }
  // The pair's first output is the plain hash; both outputs lie in [0, 1).
  const auto [h, h2] = division_hash_pair(Point3{0.3, -2.0, 7.5});
  EXPECT_EQ(h, division_hash(Point3{0.3, -2.0, 7.5}));
  EXPECT_GE(h2, 0.0);
  EXPECT_LT(h2, 1.0);
}

// One memo carried along a division's midpoints answers each the plain
// hash's bits: repeated coordinates on every axis, a coordinate repeated on
// another axis, signed zeros, NaN and infinities.
TEST(DivisionHash, MemoAnswersThePlainHash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Point3 points[] = {
      {1.25, -3.5, 10.0}, {2.0, -3.5, 10.0}, {2.0, 4.0, 10.0},  {2.0, 4.0, 10.0},   {10.0, 2.0, 4.0},
      {0.0, 0.0, 0.0},    {-0.0, 0.0, -0.0}, {-0.0, -0.0, 0.0}, {nan, 1.0, 10.0},   {nan, 1.0, 10.0},
      {inf, -inf, 10.0},  {1.0, nan, inf},   {1e300, 1.0, 1.0}, {0.1, 0.2, 10.0},   {0.1, 0.2, 10.0 + 1e-15},
  };
  DivisionHashMemo memo;
  for (const Point3& m : points) {
    SCOPED_TRACE(testing::Message() << m.x << " " << m.y << " " << m.z);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(division_hash(m, memo)), std::bit_cast<std::uint64_t>(division_hash(m)));
  }
}

// The hashes a thread remembers across divisions answer the plain hash's
// bits (and a surface cell's second ratio the bits it has on a thread that
// hashes nothing else), from the thread's first midpoint on (zero
// coordinates meet the slots' initial content first, as do coordinates that
// hash to zero): coordinates drawn from a small pool, so that they and their
// pairs come back often, share slots and push each other out, each short
// run of midpoints through its own memo as one division.
TEST(DivisionHash, RecentHashesAnswerThePlainHash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 61.909685033545934 x + 8.436303256302796 is exactly 0 here.
  const double zero_hash = -0x1.1713a0fe4eae3p-3;
  std::vector<double> pool = {0.0, -0.0, zero_hash, nan, inf, -inf, 5e-324, 1e300, -2.5, 10.0};
  for (int i = 0; i < 55; ++i) pool.push_back(0.125 * i - 3.0 + 1e-13 * i);
  const std::uint64_t seed = 20261220;
  std::vector<Point3> points = {{0.0, 0.0, 0.0},       {0.0, 0.0, 0.0},       {0.0, 1.0, 0.0},
                                {-0.0, 0.0, 0.0},      {zero_hash, zero_hash, zero_hash},
                                {zero_hash, 1.0, zero_hash}};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 40000; ++i) {
    points.push_back({pool[rng() % pool.size()], pool[rng() % pool.size()], pool[rng() % pool.size()]});
  }
  const auto bits = [](double h) { return std::bit_cast<std::uint64_t>(h); };
  // The surface cells' second ratios of the first points, each hashed first
  // on a thread of its own.
  constexpr std::size_t kFresh = 24;
  std::vector<double> fresh(kFresh);
  for (std::size_t i = 0; i < kFresh; ++i) {
    std::thread([&] { fresh[i] = division_hash_pair(points[i]).second; }).join();
  }
  std::size_t mismatches = 0;
  std::size_t first = 0;
  // On a thread of its own, whose remembered hashes start empty; the cells'
  // pair and the midpoints' hash share them.
  std::thread([&] {
    DivisionHashMemo memo;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i % 7 == 0) memo = {};
      const Point3& m = points[i];
      const double plain = division_hash(m);
      const double h = i % 3 == 0 ? division_hash_pair(m).first : division_hash(m, memo);
      if (bits(h) != bits(plain) || (i < kFresh && bits(division_hash_pair(m).second) != bits(fresh[i]))) {
        if (mismatches++ == 0) first = i;
      }
    }
    for (std::size_t i = 0; i < kFresh; ++i) {
      if (bits(division_hash_pair(points[i]).second) != bits(fresh[i]) && mismatches++ == 0) first = i;
    }
  }).join();
  EXPECT_EQ(mismatches, 0U) << "seed " << seed << ", first at midpoint " << first;
}

TEST(ParameterDivision, StraightUniformSegmentGivesTwoPointsUnevenOneSplits) {
  const auto even = cubic_on_line({0, 1, 2, 3});
  const auto d = parameter_division<Point3>([&](double t) { return bspline_curve_subs(even, t); }, {0, 1}, 1e-6);
  EXPECT_EQ(d.parameters, (std::vector<double>{0, 1}));
  // The same line with uneven speed deviates from the chord interpolation.
  const auto uneven = cubic_on_line({0, 0.2, 2.5, 3});
  const auto e = parameter_division<Point3>([&](double t) { return bspline_curve_subs(uneven, t); }, {0, 1}, 1e-3);
  EXPECT_GT(e.parameters.size(), 2U);
}

TEST(ParameterDivision, ReversedOrEmptyRangeGivesBothEnds) {
  const auto c = cubic_on_line({0, 0.2, 2.5, 3});
  const auto f = [&](double t) { return bspline_curve_subs(c, t); };
  for (auto range : {std::pair{0.7, 0.2}, std::pair{0.5, 0.5}}) {
    const auto d = parameter_division<Point3>(f, range, 1e-6);
    EXPECT_EQ(d.parameters, (std::vector<double>{range.first, range.second}));
    ASSERT_EQ(d.points.size(), 2U);
    EXPECT_EQ(d.points[1], f(range.second));
  }
}

TEST(ParameterDivision, DeviationEqualToToleranceSplits) {
  // A curve whose test point is off the chord by exactly 0.5 (a power of
  // two, so D = tol² holds exactly), and straight everywhere else.
  const double r = division_ratio(division_hash(Point2{0.5, 0.0}));
  const auto f = [&](double t) { return t == r ? Point2{t, 0.5} : Point2{t, 0.0}; };
  const auto d = parameter_division<Point2>(f, {0, 1}, 0.5);
  EXPECT_EQ(d.parameters, (std::vector<double>{0, 0.5, 1}));
}

TEST(ParameterDivision, LimitsBoundTheResult) {
  // A curve that never flattens: the split budget ends the refinement.
  const auto rough = [](double t) { return Point3{t, std::sin(1e7 * t), std::cos(3e6 * t)}; };
  const auto d = parameter_division<Point3>(rough, {0, 1}, 1e-6);
  EXPECT_EQ(d.parameters.size(), kCurveSplitBudget + 2);
  EXPECT_EQ(d.parameters.front(), 0.0);
  EXPECT_EQ(d.parameters.back(), 1.0);
  EXPECT_TRUE(strictly_increasing(d.parameters));
  // Non-finite deviations never split; the depth stops a range that cannot
  // be halved any more in doubles.
  const auto nan_curve = [](double t) { return Point3{t, std::nan(""), 0}; };
  EXPECT_EQ(parameter_division<Point3>(nan_curve, {0, 1}, 1e-6).parameters.size(), 2U);
  const double a = 1.0;
  const double b = std::nextafter(1.0, 2.0);
  EXPECT_EQ(parameter_division<Point3>(rough, {a, b}, 1e-6).parameters.size(), 2U);
}

TEST(ParameterDivision, SameInputGivesBitIdenticalOutput) {
  const NurbsCurve circle = nurbs_unit_circle();
  const auto f = [&](double t) { return nurbs_curve_subs(circle, t); };
  const auto a = parameter_division<Point3>(f, {0, 1}, 1e-4);
  const auto b = parameter_division<Point3>(f, {0, 1}, 1e-4);
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.points, b.points);
  // A closed curve (equal ends) is still divided.
  EXPECT_GT(a.parameters.size(), 2U);
}

TEST(ParameterDivision, ToleranceFloor) {
  const auto f = [](double t) { return Point2{t, t * t}; };
  for (double tol : {5e-7, std::nan("")}) {
    EXPECT_EQ(fault_text([&] { (void)parameter_division<Point2>(f, {0, 1}, tol); }),
              "tolerance must be no less than 1e-6");
  }
  EXPECT_NO_THROW((void)parameter_division<Point2>(f, {0, 1}, 1e-6));
}

TEST(ParameterDivision, CancellationUnwindsAtASplit) {
  cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  const auto f = [](double t) { return Point2{t, t * t}; };
  EXPECT_THROW((void)parameter_division<Point2>(f, {0, 1}, 1e-3), core::Cancelled);
  // A division that never splits never reaches the check point.
  EXPECT_NO_THROW((void)parameter_division<Point2>([](double t) { return Point2{t, t}; }, {0, 1}, 1e-3));
}

TEST(ParameterDivision, PlaneMembersFollowTheirCurves) {
  // The unit circle as a NURBS curve in the plane, and a B-spline in the plane.
  const NurbsCurve circle = nurbs_unit_circle();
  NurbsCurve2D flat{circle.knot_vec, {}};
  for (const auto& p : circle.control_points) flat.control_points.push_back({p.x, p.y, p.w});
  const auto d = nurbs_parameter_division(flat, {0.0, 1.0}, 1e-3);
  for (const auto& p : d.points) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
  EXPECT_LE(max_chord_deviation<Point2>([&](double t) { return nurbs_curve_subs(flat, t); }, d.parameters), 1.05e-3);
  EXPECT_EQ(d.parameters.front(), 0.0);
  EXPECT_EQ(d.parameters.back(), 1.0);
  const auto wave = bspline_curve_new_or_panic(
      KnotVec{{0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, std::vector<Point2>{{0, 0}, {1, 2}, {2, -2}, {3, 2}, {4, 0}});
  const auto w = bspline_parameter_division(wave, {0.0, 1.0}, 1e-3);
  EXPECT_LE(max_chord_deviation<Point2>([&](double t) { return bspline_curve_subs(wave, t); }, w.parameters), 1.05e-3);
  EXPECT_TRUE(strictly_increasing(w.parameters));
}

// ---- Curve kinds -------------------------------------------------------------

Curve parameter_curve() {
  return ParameterCurve{Curve2D{Line2D{{0.1, 0.1}, {0.9, 0.7}}}, Box<Surface>(Surface{test::wavy_bspline()})};
}

Curve intersection_led_by(Curve leader) {
  return IntersectionCurve{Box<Surface>(test::plane_surface()), Box<Surface>(test::plane_surface()),
                           Box<Curve>(std::move(leader)), std::nullopt, std::nullopt};
}

TEST(CurveDivision, EveryKindStaysWithinToleranceOfItsChords) {
  struct Case {
    const char* name;
    Curve curve;
    double t0;
    double t1;
  };
  const Case cases[] = {
      {"line", Line{{0, 0, 0}, {1, 2, 3}}, 0.0, 1.0},
      {"bspline", Curve{test::wavy_profile()}, 0.0, 1.0},
      {"nurbs", Curve{test::meridian_half_circle()}, 0.1, 0.9},
      {"parameter curve", parameter_curve(), 0.0, 1.0},
      // The leader lies in the plane, so the curve's points are the leader's.
      {"intersection",
       intersection_led_by(Curve{bspline_curve_new_or_panic(
           KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, std::vector<Point3>{{1, 0, 0}, {1.5, 0.2, 0}, {0.8, 0.9, 0}, {1.2, 1.4, 0}})}),
       0.2, 1.0},
  };
  for (const auto& c : cases) {
    for (double tol : {1e-2, 1e-4}) {
      SCOPED_TRACE(testing::Message() << c.name << " tol=" << tol);
      const auto d = curve_division(c.curve, c.t0, c.t1, tol);
      ASSERT_EQ(d.parameters.size(), d.points.size());
      EXPECT_EQ(d.parameters.front(), c.t0);
      EXPECT_EQ(d.parameters.back(), c.t1);
      EXPECT_TRUE(strictly_increasing(d.parameters));
      for (std::size_t i = 0; i < d.points.size(); ++i) EXPECT_EQ(d.points[i], curve_subs(c.curve, d.parameters[i]));
      // The flatness test looks at one point per span; elsewhere in the
      // span the deviation may exceed it by the small ratio of the sagittas.
      const double dev = max_chord_deviation<Point3>([&](double t) { return curve_subs(c.curve, t); }, d.parameters);
      EXPECT_LE(dev, tol * 1.05);
    }
  }
}

// Divisions are remembered by curve, range and tolerance: asked again in
// any order, each gives what it gave the first time, and never another
// curve's, range's or tolerance's points.
TEST(CurveDivision, RememberedDivisionsAnswerAsFreshOnes) {
  const NurbsCurve quarter = nurbs_circle_arc(0.0, std::numbers::pi / 2);
  NurbsCurve wider = quarter;
  for (auto& c : wider.control_points) c.x *= 2.0;
  struct Case {
    Curve curve;
    double t0;
    double t1;
    double tol;
  };
  const std::vector<Case> cases = {
      {Curve{quarter}, 0.0, 1.0, 1e-3},   {Curve{quarter}, 0.0, 1.0, 1e-4}, {Curve{quarter}, 0.0, 0.5, 1e-3},
      {Curve{quarter}, 0.25, 1.0, 1e-3},  {Curve{wider}, 0.0, 1.0, 1e-3},   {Curve{test::wavy_profile()}, 0.0, 1.0, 1e-3},
      {Curve{test::wavy_profile()}, 0.0, 1.0, 2e-3},
  };
  std::vector<Division<Point3>> fresh;
  for (const Case& c : cases) {
    forget_curve_divisions();
    fresh.push_back(curve_division(c.curve, c.t0, c.t1, c.tol));
  }
  forget_curve_divisions();
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const std::size_t i = round == 0 ? k : cases.size() - 1 - k;
      SCOPED_TRACE(testing::Message() << "round " << round << " case " << i);
      const Case& c = cases[i];
      const auto d = curve_division(c.curve, c.t0, c.t1, c.tol);
      EXPECT_EQ(d.parameters, fresh[i].parameters);
      EXPECT_EQ(d.points, fresh[i].points);
    }
  }
}

TEST(CurveDivision, DegreeOnePolylineShortcut) {
  const Curve poly = bspline_curve_new_or_panic(KnotVec{{0, 0, 0.3, 1, 1}},
                                                std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  const auto whole = curve_division(poly, 0.0, 1.0, 1e-9);  // the shortcut ignores the tolerance
  EXPECT_EQ(whole.parameters, (std::vector<double>{0, 0.3, 1}));
  EXPECT_EQ(whole.points, (std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}));
  const auto part = curve_division(poly, 0.0, 0.5, 1e-3);
  EXPECT_EQ(part.parameters.front(), 0.0);
  EXPECT_EQ(part.parameters.back(), 0.5);
}

// The remembered spline division is the plain adaptive division of its
// curve, whether curve_division or it divided the curve first, and a
// degree-1 B-spline over its whole range is divided, not given its polygon.
TEST(CurveDivision, SplineDivisionAnswersAsTheAdaptiveDivision) {
  const NurbsCurve quarter = nurbs_circle_arc(0.0, std::numbers::pi / 2);
  const BsplineCurve<Point3> wavy = test::wavy_profile();
  const BsplineCurve<Point3> poly =
      bspline_curve_new_or_panic(KnotVec{{0, 0, 0.3, 1, 1}}, std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  struct Case {
    Curve curve;
    double t0;
    double t1;
    double tol;
    Division<Point3> adaptive;
  };
  const std::vector<Case> cases = {
      {Curve{quarter}, 0.0, 1.0, 1e-3, nurbs_parameter_division(quarter, {0.0, 1.0}, 1e-3)},
      {Curve{quarter}, 0.25, 1.0, 1e-4, nurbs_parameter_division(quarter, {0.25, 1.0}, 1e-4)},
      {Curve{wavy}, 0.0, 1.0, 1e-3, bspline_parameter_division(wavy, {0.0, 1.0}, 1e-3)},
      {Curve{poly}, 0.0, 1.0, 1e-3, bspline_parameter_division(poly, {0.0, 1.0}, 1e-3)},
      {Curve{poly}, 0.0, 0.5, 1e-3, bspline_parameter_division(poly, {0.0, 0.5}, 1e-3)},
  };
  for (const bool model_first : {false, true}) {
    forget_curve_divisions();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "case " << i << " model_first=" << model_first);
      const Case& c = cases[i];
      if (model_first) (void)curve_division(c.curve, c.t0, c.t1, c.tol);
      for (int round = 0; round < 2; ++round) {
        const auto d = spline_parameter_division(c.curve, c.t0, c.t1, c.tol);
        EXPECT_EQ(d.parameters, c.adaptive.parameters);
        EXPECT_EQ(d.points, c.adaptive.points);
      }
    }
  }
  EXPECT_EQ(fault_text([&] { (void)spline_parameter_division(Curve{quarter}, 0.0, 1.0, 5e-7); }),
            "tolerance must be no less than 1e-6");
  EXPECT_THROW((void)spline_parameter_division(Curve{Line{{0, 0, 0}, {1, 0, 0}}}, 0.0, 1.0, 1e-3), core::KernelFault);
}

// A fresh division with its tangents is curve_division's, each tangent
// curve_der at its parameter bit for bit, and is remembered with them; a
// division remembered from curve_division, and the kinds not divided
// adaptively, come without tangents.
TEST(CurveDivision, DivisionWithTangentsKeepsThePointsAndGivesTheDerivatives) {
  struct Case {
    const char* name;
    Curve curve;
    double t0;
    double t1;
    bool tangents;
  };
  const Case cases[] = {
      {"bspline", Curve{test::wavy_profile()}, 0.0, 1.0, true},
      {"bspline piece", Curve{test::wavy_profile()}, 0.2, 0.7, true},
      {"nurbs", Curve{test::meridian_half_circle()}, 0.1, 0.9, true},
      {"nurbs arc", Curve{nurbs_circle_arc(0.0, 3.0)}, 0.0, 1.0, true},
      {"parameter curve", parameter_curve(), 0.0, 1.0, true},
      {"line", Line{{0, 0, 0}, {1, 2, 3}}, 0.0, 1.0, false},
      {"degree-1 polygon",
       bspline_curve_new_or_panic(KnotVec{{0, 0, 0.3, 1, 1}}, std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}),
       0.0, 1.0, false},
      {"intersection", intersection_led_by(Curve{test::wavy_profile()}), 0.0, 1.0, false},
  };
  for (const auto& c : cases) {
    for (double tol : {1e-2, 1e-5}) {
      SCOPED_TRACE(testing::Message() << c.name << " tol=" << tol);
      forget_curve_divisions();
      const Division<Point3> plain = curve_division(c.curve, c.t0, c.t1, tol);
      forget_curve_divisions();
      const auto fresh = curve_division_with_tangents(c.curve, c.t0, c.t1, tol);
      EXPECT_EQ(fresh.division.parameters, plain.parameters);
      EXPECT_EQ(fresh.division.points, plain.points);
      if (c.tangents) {
        ASSERT_EQ(fresh.tangents.size(), plain.parameters.size());
        for (std::size_t i = 0; i < plain.parameters.size(); ++i) {
          EXPECT_EQ(fresh.tangents[i], curve_der(c.curve, plain.parameters[i])) << "at " << i;
        }
      } else {
        EXPECT_TRUE(fresh.tangents.empty());
      }
      // Remembered now with the tangents it was made with.
      const auto again = curve_division_with_tangents(c.curve, c.t0, c.t1, tol);
      EXPECT_EQ(again.division.parameters, plain.parameters);
      EXPECT_EQ(again.division.points, plain.points);
      EXPECT_EQ(again.tangents, fresh.tangents);
      EXPECT_EQ(curve_division(c.curve, c.t0, c.t1, tol).points, plain.points);
      // Remembered from curve_division: the same division, the tangents
      // left to the caller.
      forget_curve_divisions();
      (void)curve_division(c.curve, c.t0, c.t1, tol);
      const auto after_plain = curve_division_with_tangents(c.curve, c.t0, c.t1, tol);
      EXPECT_EQ(after_plain.division.parameters, plain.parameters);
      EXPECT_EQ(after_plain.division.points, plain.points);
      EXPECT_TRUE(after_plain.tangents.empty());
    }
  }
  forget_curve_divisions();
  EXPECT_EQ(fault_text([] { (void)curve_division_with_tangents(Curve{test::wavy_profile()}, 0.0, 1.0, 5e-7); }),
            "tolerance must be no less than 0.000001");
}

TEST(CurveDivision, ToleranceFloorPerKind) {
  const Curve line = Line{{0, 0, 0}, {1, 0, 0}};
  const auto d = curve_division(line, 0.0, 1.0, 1e-9);
  EXPECT_EQ(d.parameters, (std::vector<double>{0, 1}));
  const Curve nurbs = test::meridian_half_circle();
  EXPECT_EQ(fault_text([&] { (void)curve_division(nurbs, 0.0, 1.0, 5e-7); }),
            "tolerance must be no less than 0.000001");
  EXPECT_EQ(fault_text([&] { (void)curve_division(intersection_led_by(nurbs), 0.0, 1.0, 5e-7); }),
            "tolerance must be no less than 0.000001");
}

TEST(CurveDivision, ProfileTraceNamesLeaderThenIntersection) {
  ASSERT_EQ(setenv("KN_PROFILE_CURVE_DIVISION", "", 1), 0);
  testing::internal::CaptureStderr();
  const auto d = curve_division(intersection_led_by(Curve{test::wavy_profile()}), 0.0, 1.0, 0.001);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KN_PROFILE_CURVE_DIVISION");
  const std::string points = "points=" + std::to_string(d.parameters.size()) + " tol=0.001 elapsed_ms=";
  EXPECT_THAT(err, testing::MatchesRegex("trace bool model_curve_division kind=BsplineCurve " + points +
                                         "[0-9]+\\.[0-9]{3}\n"
                                         "trace bool model_curve_division kind=IntersectionCurve\\(BsplineCurve\\) " +
                                         points + "[0-9]+\\.[0-9]{3}\n"));
  // Unset, or set to bytes that are not UTF-8: no trace.
  for (const char* value : {static_cast<const char*>(nullptr), "\xff\xfe", "\xc0\xaf"}) {
    if (value != nullptr) {
      ASSERT_EQ(setenv("KN_PROFILE_CURVE_DIVISION", value, 1), 0);
    }
    testing::internal::CaptureStderr();
    (void)curve_division(Curve{test::wavy_profile()}, 0.0, 1.0, 0.001);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  ASSERT_EQ(setenv("KN_PROFILE_CURVE_DIVISION", "gr\xc3\xbcn", 1), 0);
  testing::internal::CaptureStderr();
  (void)curve_division(Curve{Line{{0, 0, 0}, {1, 0, 0}}}, 0.0, 1.0, 1e-9);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::StartsWith("trace bool model_curve_division kind=Line points=2 tol=0.000000001 elapsed_ms="));
  unsetenv("KN_PROFILE_CURVE_DIVISION");
}

}  // namespace
}  // namespace lv::geometry
