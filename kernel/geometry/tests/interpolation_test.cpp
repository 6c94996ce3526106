#include "kernel/geometry/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "kernel/geometry/tests/curve_test_support.hpp"
#include "kernel/geometry/tspline_to_bspline.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector4;
using testing_support::expect_near;

TEST(BsplineCurveInterpolate, ReproducesItsPairsAndRefusesShortKnots) {
  using Pair = std::pair<double, Point3>;
  const std::vector<Pair> four{{0, {0, 0, 0}}, {0.3, {1, 0, 0}}, {0.6, {1, 1, 0}}, {1, {0, 1, 1}}};
  const auto short_knots = bspline_curve_interpolate(KnotVec{{0, 0, 1, 1}}, four);
  ASSERT_FALSE(short_knots);
  EXPECT_EQ(short_knots.error(), (GeometryError{TooShortKnotVector{4, 4}}));

  const std::vector<Pair> ends{{0, {1, 2, 3}}, {1, {4, 6, 8}}};
  const auto segment = bspline_curve_interpolate(KnotVec{{0, 0, 1, 1}}, ends);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->control_points, (std::vector<Point3>{{1, 2, 3}, {4, 6, 8}}));

  const KnotVec k = uniform_knot_vector(3, 4);
  const auto g = greville_abscissae_cubic(k);
  std::vector<Pair> seven;
  for (double t : g) seven.push_back({t, {std::sin(3 * t), t * t, std::cos(t)}});
  const auto cubic = bspline_curve_interpolate(k, seven);
  ASSERT_TRUE(cubic);
  for (const auto& [t, p] : seven) expect_near(bspline_curve_subs(*cubic, t), p, 1e-13);

  // Two equal parameters make the system singular.
  seven[2].first = seven[1].first;
  const auto singular = bspline_curve_interpolate(k, seven);
  ASSERT_FALSE(singular);
  EXPECT_EQ(singular.error(), (GeometryError{GaussianEliminationFailure{}}));
}

// Rows kept from one system serve another at the same knots and
// parameters (other points through them) and no other: the curve is the
// one found afresh, bit for bit.
TEST(BsplineCurveInterpolate, KeptRowsServeOnlyTheSameKnotsAndParameters) {
  using Pair = std::pair<double, Point3>;
  const KnotVec k = uniform_knot_vector(3, 6);
  const auto g = greville_abscissae_cubic(k);
  const auto through = [&](double shift, double scale) {
    std::vector<Pair> out;
    for (const double t : g) out.push_back({scale * t, {std::sin(3 * t + shift), t * t, std::cos(t - shift)}});
    return out;
  };
  const std::vector<Pair> first = through(0.0, 1.0);
  InterpolationRows rows;
  const auto kept = bspline_curve_interpolate(k, first, nullptr, &rows);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->control_points, bspline_curve_interpolate(k, first)->control_points);
  ASSERT_EQ(rows.parameters.size(), first.size());
  EXPECT_EQ(rows.knots, k.knots);

  std::vector<Pair> moved_parameter = through(0.4, 1.0);
  moved_parameter[3].first = std::nextafter(moved_parameter[3].first, 1.0);
  std::vector<double> moved_knot = k.knots;
  moved_knot[5] = std::nextafter(moved_knot[5], 1.0);
  struct Case {
    const char* name;
    KnotVec knots;
    std::vector<Pair> pairs;
  };
  const std::vector<Case> cases{
      {"other points at the same parameters", k, through(0.4, 1.0)},
      {"a parameter a bit off", k, moved_parameter},
      {"a knot a bit off", KnotVec{moved_knot}, through(0.4, 1.0)},
      {"parameters of another range", KnotVec{[&] {
         std::vector<double> half = k.knots;
         for (double& t : half) t *= 0.3;
         return half;
       }()},
       through(0.4, 0.3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reusing = bspline_curve_interpolate(c.knots, c.pairs, &rows, nullptr);
    const auto afresh = bspline_curve_interpolate(c.knots, c.pairs);
    ASSERT_TRUE(reusing && afresh);
    EXPECT_EQ(reusing->control_points, afresh->control_points);
    EXPECT_EQ(reusing->knot_vec.knots, afresh->knot_vec.knots);
  }
  // A system that fails keeps no rows.
  std::vector<Pair> singular = first;
  singular[2].first = singular[1].first;
  EXPECT_FALSE(bspline_curve_interpolate(k, singular, &rows, &rows));
  EXPECT_TRUE(rows.rows.empty() && rows.parameters.empty());
}

TEST(BsplineCurveInterpolate, HomogeneousPointsInterpolateEveryComponent) {
  using Pair = std::pair<double, Vector4>;
  const std::vector<Pair> data{{0.0, {0, 0, 0, 1}},
                               {1.0 / 3.0, {0.5, 1.2, 0, 0.8}},
                               {2.0 / 3.0, {1.6, 1.1, 0.3, 1.3}},
                               {1.0, {2, 0, 1, 1}}};
  const auto bezier = bspline_curve_interpolate(KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, data);
  ASSERT_TRUE(bezier);
  ASSERT_EQ(bezier->control_points.size(), 4u);
  // A Bezier curve starts and ends at its end control points.
  EXPECT_TRUE(core::near(bezier->control_points.front(), data.front().second));
  EXPECT_TRUE(core::near(bezier->control_points.back(), data.back().second));
  for (const auto& [t, h] : data) EXPECT_TRUE(core::near(bspline_curve_subs(*bezier, t), h)) << "t=" << t;

  const auto no_data = bspline_curve_interpolate(KnotVec{{0, 1}}, std::span<const Pair>{});
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error(), GeometryError{EmptyControlPoints{}});
}

TEST(InterpolatePointsChord, DegreeAndKnotsFollowThePointCount) {
  struct Case {
    std::vector<Point3> points;
    std::vector<double> knots;
  };
  const Case cases[] = {
      {{{1, 2, 3}}, {0, 1}},
      {{{0, 0, 0}, {2, 1, 0}}, {0, 0, 1, 1}},
      {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {0, 0, 0, 1, 1, 1}},
      // Five evenly spaced collinear points: parameters 0, 0.25, 0.5, 0.75, 1
      // and the one inner knot (0.25 + 0.5 + 0.75) / 3.
      {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points.size() << " points");
    const auto curve = interpolate_points_chord(c.points);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->knot_vec.knots.size(), c.knots.size());
    for (std::size_t i = 0; i < c.knots.size(); ++i) EXPECT_NEAR(curve->knot_vec[i], c.knots[i], 1e-15);
    for (const Vector4& h : curve->control_points) EXPECT_EQ(h.w, 1.0);
    const auto params = chord_length_parameters(c.points);
    ASSERT_TRUE(params);
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      expect_near(nurbs_curve_subs(*curve, (*params)[i]), c.points[i], 1e-12);
    }
  }
  // Two points: the segment itself.
  const auto segment = interpolate_points_chord(std::vector<Point3>{{0, 0, 0}, {2, 1, 0}});
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->control_points, (std::vector<Vector4>{{0, 0, 0, 1}, {2, 1, 0, 1}}));
}

TEST(InterpolatePointsChord, PointsThatMakeNoCurveGiveNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<Point3>> cases = {
      {},
      {{1, 1, 1}, {1, 1, 1}},
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
      {{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}},
      {{0, 0, 0}, {inf, 0, 0}, {1, 0, 0}},
      // Two equal middle parameters make the collocation system singular.
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_FALSE(interpolate_points_chord(cases[i]));
  }
}

// Points on a helix of radius 2 and pitch 0.5 per radian, at uneven angles:
// its length to angle a is sqrt(4 + 0.25) a.
std::vector<Point3> helix_points(std::size_t n, double step) {
  std::vector<Point3> points;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = step * (static_cast<double>(k) + 0.3 * std::sin(1.7 * static_cast<double>(k)));
    points.push_back({2 * std::cos(a), 2 * std::sin(a), 0.5 * a});
  }
  return points;
}

double helix_length_error(const std::vector<Point3>& points, std::span<const double> lengths, double step) {
  double worst = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double a = step * (static_cast<double>(k) + 0.3 * std::sin(1.7 * static_cast<double>(k)));
    worst = std::max(worst, std::abs(lengths[k] - std::sqrt(4.25) * a));
  }
  return worst;
}

TEST(ArcLengthParameters, LengthsAlongAHelixToTheLocalCurvesOrder) {
  const double step = 0.3;
  const std::vector<Point3> points = helix_points(25, step);
  const auto lengths = arc_length_parameters(points);
  ASSERT_TRUE(lengths);
  ASSERT_EQ(lengths->size(), points.size());
  EXPECT_EQ(lengths->front(), 0.0);
  // The chords fall more than 1e-2 short over the same points.
  double chord_total = 0.0;
  for (std::size_t k = 1; k < points.size(); ++k) chord_total += core::distance(points[k - 1], points[k]);
  EXPECT_GT(std::sqrt(4.25) * step * (24 + 0.3 * std::sin(1.7 * 24)) - chord_total, 1e-2);
  // One pass at chord-spaced nodes: 2.5e-4 off, falling as the fourth
  // power of the step.
  EXPECT_LT(helix_length_error(points, *lengths, step), 1e-4);
  // Half the step: the error falls as the sixth power of the step over the
  // whole length.
  const std::vector<Point3> finer = helix_points(49, 0.5 * step);
  const auto finer_lengths = arc_length_parameters(finer);
  ASSERT_TRUE(finer_lengths);
  EXPECT_GT(helix_length_error(points, *lengths, step) / helix_length_error(finer, *finer_lengths, 0.5 * step), 40.0);
}

// A refinement round's lengths with the memo of the round before are the
// lengths found afresh, bit for bit, wherever the points were inserted; the
// steps whose local curves kept their points take the old lengths.
TEST(ArcLengthParameters, MemoOfTheRoundBeforeGivesTheSameLengths) {
  const std::vector<Point3> fine = helix_points(33, 0.2);
  const auto pick = [&](std::span<const std::size_t> at) {
    std::vector<Point3> out;
    for (const std::size_t k : at) out.push_back(fine[k]);
    return out;
  };
  std::vector<std::size_t> all(33), evens, odd_out, ends_out;
  for (std::size_t k = 0; k < 33; ++k) {
    all[k] = k;
    if (k % 2 == 0) evens.push_back(k);
    if (k != 17) odd_out.push_back(k);
    if (k != 1 && k != 31) ends_out.push_back(k);
  }
  const std::vector<std::size_t> four{0, 1, 2, 3};
  const std::vector<std::size_t> nine{0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<Point3> other = helix_points(20, 0.35);
  struct Case {
    const char* name;
    std::vector<Point3> before, now;
    std::size_t least_reused, most_reused;
  };
  constexpr std::size_t kSteps = 32 * kArcLengthPasses;
  const std::vector<Case> cases{
      {"one point inserted mid-way", pick(odd_out), fine, 20, kSteps - 1},
      {"points inserted in the first and last steps", pick(ends_out), fine, 20, kSteps - 1},
      {"every step halved", pick(evens), fine, 0, 0},
      {"the same points again", fine, fine, kSteps, kSteps},
      {"other points", other, fine, 0, 0},
      {"a shorter stencil before", pick(four), pick(nine), 0, 0},
      // The memo's points must run through the list from its first: none
      // are found past points left out at the start. At the end the last
      // stencils stand elsewhere about their steps than the same steps' did
      // inside the list before.
      {"the first five points left out", fine, std::vector<Point3>(fine.begin() + 5, fine.end()), 0, 0},
      {"the last five points left out", fine, std::vector<Point3>(fine.begin(), fine.end() - 5), 20, 27 * 2 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArcLengthMemo memo;
    ASSERT_TRUE(arc_length_parameters(c.before, memo));
    const auto reusing = arc_length_parameters(c.now, memo);
    const auto afresh = arc_length_parameters(c.now);
    ASSERT_TRUE(reusing && afresh);
    EXPECT_EQ(*reusing, *afresh);
    EXPECT_GE(memo.reused, c.least_reused);
    EXPECT_LE(memo.reused, c.most_reused);
    // The memo now holds this call's lengths: asked again, all are reused.
    const auto again = arc_length_parameters(c.now, memo);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *afresh);
    EXPECT_EQ(memo.reused, (c.now.size() - 1) * kArcLengthPasses);
  }
  // A call that finds no lengths leaves no memo behind.
  ArcLengthMemo memo;
  ASSERT_TRUE(arc_length_parameters(fine, memo));
  const std::vector<Point3> repeated{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_FALSE(arc_length_parameters(repeated, memo));
  EXPECT_TRUE(memo.points.empty());
}

// The first points of a fit along an intersection edge that turns back on
// itself (a torus united with a smaller one): two steps of 1.7 and 0.5,
// then five of 0.02 to 0.03 about the turn, then 0.26 and 0.69. The local
// curves of degree five through them swung off the points, the lengths came
// out near 3.5e15, and no spline could be fitted at them. Each step now
// lies between its chord and a few times it.
TEST(ArcLengthParameters, PointsSpacedVeryUnevenlyKeepTheirSteps) {
  const std::vector<Point3> points{
      {1.0753995903639075, -7.5675460301664881, 1.5643622453550285},
      {2.3690105099416736, -8.6833364951714369, 0.4308252713327379},
      {2.6693051583991623, -9.1125754726130754, 0.26881595880505221},
      {2.6635659888315231, -9.132125731088033, 0.26373490703944341},
      {2.6561843321199037, -9.1348687393120365, 0.26280041605665588},
      {2.6470640552768554, -9.1337219332011177, 0.26276163437875888},
      {2.6208292468834489, -9.1204054483925834, 0.26522198906818822},
      {2.4239256619290481, -8.9494999888699507, 0.31257696286459047},
      {1.8241095097577558, -8.6202548450163103, 0.42028372751315785},
  };
  const auto lengths = arc_length_parameters(points);
  ASSERT_TRUE(lengths);
  ASSERT_EQ(lengths->size(), points.size());
  for (std::size_t k = 1; k < points.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "step " << k);
    const double chord = core::distance(points[k - 1], points[k]);
    const double step = (*lengths)[k] - (*lengths)[k - 1];
    EXPECT_GE(step, chord * (1.0 - 1e-12));
    EXPECT_LE(step, kArcLengthMostStretch * kArcLengthMostStretch * chord);
  }
}

TEST(ArcLengthParameters, FewPointsAndPointsThatMakeNoLengths) {
  // Two points: the chord; three: the parabola through them, here a line.
  const std::vector<Point3> two{{0, 0, 0}, {3, 4, 0}};
  EXPECT_EQ(arc_length_parameters(two), (std::vector<double>{0, 5}));
  const std::vector<Point3> three{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
  const auto line = arc_length_parameters(three);
  ASSERT_TRUE(line);
  EXPECT_NEAR((*line)[1], 1.0, 1e-15);
  EXPECT_NEAR((*line)[2], 3.0, 1e-15);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<Point3>> none = {
      {},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {2, 0, 0}},
  };
  for (std::size_t i = 0; i < none.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_FALSE(arc_length_parameters(none[i]));
  }
}

TEST(AveragedInnerKnots, MeansOfDegreeConsecutiveParameters) {
  const std::vector<double> t{0, 1, 2, 3, 4};
  EXPECT_EQ(averaged_inner_knots(t, 3), (std::vector<double>{2}));
  EXPECT_EQ(averaged_inner_knots(t, 2), (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(averaged_inner_knots(t, 1), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(averaged_inner_knots(t, 0).empty());
  EXPECT_TRUE(averaged_inner_knots(t, 4).empty());
}

}  // namespace
}  // namespace lv::geometry
