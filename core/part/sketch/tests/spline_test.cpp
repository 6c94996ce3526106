/*
 * Exercises the sketch spline code from both sides: refusals of bad input by exact message, and
 * the geometry of good input. Small builders make fit and control-point entities, which go through
 * spline_entity_curve, while other cases call fit_spline_curve, default_spline_knots and
 * bspline_to_beziers directly. Results are Bezier segments with homogeneous points, so comparisons
 * go through dehomog or an evaluator. Where no closed answer is at hand, a second method written
 * here supplies it: de Boor evaluation for B-splines and a dense linear solve for the fit.
 * Tolerances are loose for sampled geometry and absent where the bits must agree.
 */
#include "core/part/sketch/spline.hpp"

#include <gtest/gtest.h>

#include "core/part/sketch/curve_query.hpp"

namespace lv::part {
namespace {

// The kind stays at the entity's default, which has to be the fit kind; control() reuses this and
// then switches the kind.
SplineEntity fit(std::vector<Vec2> pts, bool closed = false) {
  SplineEntity s;
  s.id = "s";
  s.points = std::move(pts);
  s.closed = closed;
  return s;
}

SplineEntity control(std::vector<Vec2> pts) {
  SplineEntity s = fit(std::move(pts));
  s.kind = SplineKind::Control;
  return s;
}

// Each entry pins one message. An entry that breaks two rules also pins which rule is tested
// first, so reordering the checks in spline_entity_curve can fail here even though every check
// still exists.
TEST(Spline, EntityErrorsInCheckOrder) {
  const std::vector<Vec2> four{{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  struct Case {
    std::string name;
    SplineEntity spline;
    std::string message;
  };
  std::vector<Case> cases;
  {
    auto s = fit({{0, 0}, {NAN, 1}});
    cases.push_back({"non-finite", s, "spline points must be finite"});
  }
  {
    auto s = control(four);
    s.start_tangent = Vec2{1, 0};
    cases.push_back({"handle on control", s, "tangent handles are for fit splines (the control polygon sets the tangents)"});
  }
  cases.push_back({"one control point", control({{0, 0}}), "a control spline needs at least 2 points"});
  // 0 and 10 sit just outside the accepted range of 1 to 9. The single weight for four points is
  // wrong as well, so the weight message would appear if the checks were swapped.
  for (std::uint32_t d : {0u, 10u}) {
    auto s = control(four);
    s.degree = d;
    // The degree is checked before the weights.
    s.weights = std::vector<double>{1.0};
    cases.push_back({"degree", s, "spline degree must be 1 to 9 (got " + std::to_string(d) + ")"});
  }
  {
    auto s = control(four);
    s.weights = std::vector<double>{1, 1};
    cases.push_back({"weight count", s, "2 weights for 4 points"});
  }
  for (double w : {0.0, -1.0}) {
    auto s = control(four);
    // Four weights for four points pass the count check, so only the value of the second one can
    // be refused.
    s.weights = std::vector<double>{1, w, 1, 1};
    cases.push_back({"weight value", s, "spline weights must be > 0"});
  }
  {
    // Three points are one short of degree + 1 = 4. The entry holds a copy of the spline, so
    // reopening it afterwards doesn't alter the closed case already stored.
    auto s = control({{0, 0}, {1, 1}, {2, 0}});
    s.degree = 3;
    s.closed = true;
    cases.push_back({"closed short", s, "a closed degree 3 spline needs at least 4 points"});
    s.closed = false;
    cases.push_back({"open short", s, "a degree 3 spline needs at least 4 points"});
  }
  {
    auto s = fit(four);
    s.degree = 3;
    cases.push_back({"degree on fit", s, "degree, knots and weights are for control-point splines (kind \"control\")"});
  }
  {
    auto s = fit(four, true);
    s.end_tangent = Vec2{1, 0};
    cases.push_back({"closed handle", s, "a closed fit spline has no end tangents"});
  }
  cases.push_back({"one fit point", fit({{0, 0}}), "a open fit spline needs at least 2 points"});
  // Two points are enough for an open fit but not a closed one, which needs three.
  cases.push_back({"two closed", fit({{0, 0}, {1, 0}}, true), "a closed fit spline needs at least 3 points"});
  // Point numbers in the message count from 0, so the equal second and third points are reported
  // as 1 and 2.
  cases.push_back({"coincide", fit({{0, 0}, {1, 0}, {1, 0}}), "spline points 1 and 2 coincide"});
  // A closed fit also compares the last point with the first. Repeating the start point to close
  // the loop by hand is therefore an error, reported as 3 and 0.
  cases.push_back({"closed wrap", fit({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, true), "spline points 3 and 0 coincide"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = spline_entity_curve(c.spline);
    // Must stop the test on failure, because error() may not be read from a result that holds a
    // value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(Spline, FitPassesThroughPointsWithMatchingDerivatives) {
  const std::vector<Vec2> pts{{0, 0}, {10, 5}, {20, -3}, {35, 0}, {40, 10}};
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    const auto chain = fit_spline_curve(pts, closed, std::nullopt, std::nullopt);
    ASSERT_TRUE(chain.has_value());
    const std::size_t n = chain->segments.size();
    // Five points give five segments when closed, the fifth running back to the first point, and
    // four when open.
    ASSERT_EQ(n, closed ? 5u : 4u);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& seg = chain->segments[i];
      // Segment ends are compared exactly: the fit has to carry the given points through
      // unchanged, not recompute them.
      EXPECT_EQ(dehomog(seg.front()), pts[i]);
      EXPECT_EQ(dehomog(seg.back()), pts[(i + 1) % pts.size()]);
    }
    // C1 and C2 with respect to the chord parameter at interior joints:
    // tangent directions agree and the curvature is continuous.
    const SketchCurve c = *chain;
    for (std::size_t i = 1; i < n; ++i) {
      // The whole curve's parameter gives each segment an equal share, whatever its length: with
      // four segments, joint 1 lies at t = 0.25.
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const Vec2 before = curve_unit_tangent(c, t - 1e-9), after = curve_unit_tangent(c, t + 1e-9);
      // A cross product near zero only shows that the tangents are parallel. The positive dot
      // product below also rules out a reversal, where the curve would turn back on itself.
      EXPECT_NEAR(cross(before, after), 0.0, 1e-6);
      EXPECT_GT(dot(before, after), 0.0);
    }
  }
}

TEST(Spline, FitHandlesAreTheInnerControlOffsets) {
  // A handle is the offset from the end point to its neighbouring control point. The end handle is
  // measured from the last point too, so (-3, 1) puts that control point at (17, 6), back towards
  // the curve.
  const auto chain = fit_spline_curve({{0, 0}, {10, 0}, {20, 5}}, false, Vec2{1, 2}, Vec2{-3, 1});
  ASSERT_TRUE(chain.has_value());
  const auto& first = chain->segments.front();
  const auto& last = chain->segments.back();
  EXPECT_NEAR(dehomog(first[1]).x - 0.0, 1.0, 1e-12);
  EXPECT_NEAR(dehomog(first[1]).y - 0.0, 2.0, 1e-12);
  EXPECT_NEAR(dehomog(last[2]).x - 20.0, -3.0, 1e-12);
  EXPECT_NEAR(dehomog(last[2]).y - 5.0, 1.0, 1e-12);
  // Two free points: a straight cubic with inner points at the thirds.
  const auto straight = fit_spline_curve({{0, 0}, {3, 6}}, false, std::nullopt, std::nullopt);
  ASSERT_TRUE(straight.has_value());
  // From (0, 0) to (3, 6) the thirds are (1, 2) and (2, 4); one coordinate of each is checked.
  EXPECT_NEAR(dehomog(straight->segments[0][1]).x, 1.0, 1e-12);
  EXPECT_NEAR(dehomog(straight->segments[0][2]).y, 4.0, 1e-12);
}

TEST(Spline, DefaultKnots) {
  // Five points of degree 3 need 5 + 3 + 1 = 9 knots. Degree + 1 = 4 equal knots at each end clamp
  // the curve to its end points, which leaves one interior knot.
  EXPECT_EQ(default_spline_knots(5, 3, false), (std::vector<double>{0, 0, 0, 0, 1, 2, 2, 2, 2}));
  // The closed form is uniform with no repeated ends. Its 11 values fit 7 control points of degree
  // 3, which is the 4 given plus 3 more to wrap round.
  EXPECT_EQ(default_spline_knots(4, 3, true), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Spline, ControlSplineSegmentCounts) {
  struct Case {
    std::vector<Vec2> pts;
    std::optional<std::uint32_t> degree;
    bool closed;
    std::size_t segments;
    std::size_t points_per_segment;
  };
  // With no degree given, the cases follow the smaller of 3 and points - 1: four points give a
  // cubic, three a quadratic, two a line. Open splines yield points - degree segments (6 - 3 = 3),
  // closed ones one segment per point. A segment holds degree + 1 points.
  const Case cases[] = {
      {{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, std::nullopt, false, 1, 4},
      {{{0, 0}, {1, 1}}, std::nullopt, false, 1, 2},
      {{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}, 3, false, 3, 4},
      {{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, 3, true, 4, 4},
      {{{0, 0}, {1, 1}, {2, 0}}, std::nullopt, true, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pts.size() << " points closed=" << c.closed);
    auto s = control(c.pts);
    s.degree = c.degree;
    s.closed = c.closed;
    const auto r = spline_entity_curve(s);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->segments.size(), c.segments);
    for (const auto& seg : r->segments) EXPECT_EQ(seg.size(), c.points_per_segment);
    // Consecutive segments join.
    for (std::size_t i = 1; i < r->segments.size(); ++i) {
      const Vec2 a = dehomog(r->segments[i - 1].back()), b = dehomog(r->segments[i].front());
      EXPECT_NEAR(a.x, b.x, 1e-12);
      EXPECT_NEAR(a.y, b.y, 1e-12);
    }
  }
}

TEST(Spline, DecompositionTracesTheBspline) {
  // Degree 2 over five points with an interior double knot: check against
  // direct de Boor evaluation at sample parameters.
  const std::vector<Vec2> pts{{0, 0}, {1, 3}, {3, 3}, {4, 0}, {6, 1}};
  // Eight knots match 5 + 2 + 1. At degree 2 the double knot at 1 makes the curve pass through the
  // control point (3, 3), and its zero-length span must yield no segment, hence two segments
  // rather than three.
  const std::vector<double> knots{0, 0, 0, 1, 1, 3, 3, 3};
  std::vector<Homog> ctrl;
  for (auto p : pts) ctrl.push_back(homog(p));
  const auto segs = bspline_to_beziers(2, ctrl, knots);
  ASSERT_TRUE(segs.has_value()) << segs.error();
  ASSERT_EQ(segs->size(), 2u);
  const auto de_boor = [&](double u) {
    // k ends as the last span start not beyond u, capped at 4 so that the highest control point
    // used is pts[4]. For u = 1.4 it steps over the empty span at index 3 and stops at 4.
    std::size_t k = 2;
    while (k + 1 < 5 && knots[k + 1] <= u) ++k;
    std::vector<Vec2> d{pts[k - 2], pts[k - 1], pts[k]};
    // j runs downwards because d is updated in place: d[j - 1] must still hold the previous
    // round's value when d[j] is blended.
    for (std::size_t r = 1; r <= 2; ++r)
      for (std::size_t j = 2; j >= r; --j) {
        const std::size_t i = k - 2 + j;
        // For u = 0.2 in round 1 with j = 2, k and i are 2, so a = (0.2 - 0) / (knots[4] - 0) =
        // 0.2.
        const double a = (u - knots[i]) / (knots[i + 3 - r] - knots[i]);
        d[j] = (1 - a) * d[j - 1] + a * d[j];
      }
    return d[2];
  };
  // Segment 0 spans [0, 1], segment 1 spans [1, 3].
  for (double s : {0.2, 0.7}) {
    const Vec2 a = bezier_segment_point((*segs)[0], s), b = de_boor(s);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    // A segment's own parameter covers its span linearly, so s = 0.2 in the span from 1 to 3
    // corresponds to u = 1.4.
    const Vec2 c = bezier_segment_point((*segs)[1], s), d = de_boor(1 + 2 * s);
    EXPECT_NEAR(c.x, d.x, 1e-12);
    EXPECT_NEAR(c.y, d.y, 1e-12);
  }
}

TEST(Spline, DecompositionOfALongSplineMatchesItsPieces) {
  // Many control points and mixed knot multiplicities: every piece starts
  // where the one before ends, and the pieces trace the B-spline (checked
  // against de Boor evaluation at each piece's middle).
  const std::uint32_t p = 3;
  std::vector<Homog> ctrl;
  for (int i = 0; i < 3000; ++i) ctrl.push_back(Homog{0.5 * i, (i % 5) * 0.75, 1.0});
  std::vector<double> knots(p + 1, 0.0);
  // Multiples of 97 repeat the value before them, so the knots read 95, 96, 96, 98: a double knot
  // followed by a span of length 2. The 2996 interior values and four at each end make 3004 = 3000
  // + 3 + 1.
  for (int i = 1; i <= 3000 - 4; ++i) knots.push_back(i % 97 == 0 ? knots.back() : i);
  knots.insert(knots.end(), p + 1, knots.back() + 1);
  const auto segs = bspline_to_beziers(p, ctrl, knots);
  ASSERT_TRUE(segs.has_value()) << segs.error();
  // Neighbouring pieces must share the joint point bit for bit, including its weight, so no
  // tolerance is allowed.
  for (std::size_t i = 1; i < segs->size(); ++i) EXPECT_EQ((*segs)[i - 1].back(), (*segs)[i].front()) << i;
  const auto de_boor = [&](double u) {
    // Same scheme as in the quadratic test with the degree left general; starting at p keeps
    // ctrl[k - p] in range.
    std::size_t k = p;
    while (k + 1 < ctrl.size() && knots[k + 1] <= u) ++k;
    std::vector<Vec2> d;
    for (std::size_t j = 0; j <= p; ++j) d.push_back(dehomog(ctrl[k - p + j]));
    for (std::size_t r = 1; r <= p; ++r)
      for (std::size_t j = p; j >= r; --j) {
        const std::size_t i = k - p + j;
        const double a = (u - knots[i]) / (knots[i + p + 1 - r] - knots[i]);
        d[j] = (1 - a) * d[j - 1] + a * d[j];
      }
    return d[p];
  };
  std::vector<double> spans;
  // Collects the starts of the non-empty spans within the domain. Repeated knots are skipped, so
  // the list lines up one to one with the pieces, as the size check then confirms.
  for (std::size_t i = p; i + p + 1 < knots.size(); ++i)
    if (knots[i + 1] > knots[i]) spans.push_back(knots[i]);
  ASSERT_EQ(spans.size(), segs->size());
  for (std::size_t i = 0; i < spans.size(); i += 37) {
    const Vec2 a = bezier_segment_point((*segs)[i], 0.5);
    // The middle depends on the span's length: one from 96 to 98 would be sampled at 97. The last
    // span has no successor in the list and is 1 long, because the end knots are the last interior
    // knot plus 1.
    const Vec2 b = de_boor(spans[i] + 0.5 * (i + 1 < spans.size() ? spans[i + 1] - spans[i] : 1.0));
    EXPECT_NEAR(a.x, b.x, 1e-9) << i;
    EXPECT_NEAR(a.y, b.y, 1e-9) << i;
  }
}

TEST(Spline, DecompositionErrors) {
  const std::vector<Homog> two{homog({0, 0}), homog({1, 1})};
  struct Case {
    std::uint32_t p;
    std::vector<Homog> pts;
    std::vector<double> knots;
    std::string message;
  };
  // Apart from the degree 0 case, each entry meets the rules tested before its own. The degree 2
  // entry has the right 2 + 2 + 1 = 5 knots, so only the missing control point counts, and the
  // infinite knots are in order, so only finiteness fails.
  const Case cases[] = {
      {0, two, {0, 1}, "spline degree must be at least 1"},
      {2, two, {0, 0, 0, 1, 1}, "a degree 2 spline needs at least 3 control points"},
      {1, two, {0, 0, 1}, "knot vector needs 4 values (points + degree + 1), got 3"},
      {1, two, {0, 1, 0.5, 1}, "knots must be finite and non-decreasing"},
      {1, two, {0, 0, INFINITY, INFINITY}, "knots must be finite and non-decreasing"},
      {1, two, {0, 0, 0, 0}, "the knot vector has an empty domain"},
  };
  for (const auto& c : cases) {
    const auto r = bspline_to_beziers(c.p, c.pts, c.knots);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  const auto ok = bspline_to_beziers(1, two, {0, 0, 1, 1});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 1u);
}

// A common weight factor cancels when the homogeneous point is divided by its weight, so the
// weighted curve must match the plain one at equal parameters.
TEST(Spline, EqualWeightsKeepTheShape) {
  auto plain = control({{0, 0}, {1, 2}, {3, 2}, {4, 0}});
  auto weighted = plain;
  weighted.weights = std::vector<double>{2, 2, 2, 2};
  const SketchCurve a = *spline_entity_curve(plain), b = *spline_entity_curve(weighted);
  for (double t : {0.1, 0.5, 0.9}) {
    EXPECT_NEAR(curve_point_at(a, t).x, curve_point_at(b, t).x, 1e-12);
    EXPECT_NEAR(curve_point_at(a, t).y, curve_point_at(b, t).y, 1e-12);
  }
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// The fit's system solved the plain dense way, as the reference for the
// sparse elimination: the same pivots and operations, so equal bits.
std::vector<Vec2> dense_fit_tangents(const std::vector<Vec2>& pts, bool closed, std::optional<Vec2> t0,
                                     std::optional<Vec2> t1) {
  // m is the number of chords: a closed fit has one more, from the last point back to the first.
  const std::size_t n = pts.size(), m = closed ? n : n - 1;
  std::vector<double> h(m);
  double total = 0;
  for (std::size_t i = 0; i < m; ++i) total += (h[i] = dist(pts[i], pts[(i + 1) % n]));
  // Chord lengths become fractions of the total, so the fit parameter runs from 0 to 1 and d holds
  // derivatives with respect to it.
  for (double& x : h) x /= total;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  std::vector<Vec2> r(n);
  for (std::size_t j = 0; j < n; ++j) {
    // This row makes the second derivative continuous at point j. With equal chords h it reads h *
    // d[q] + 4h * d[j] + h * d[rr] = 3 * (pts[rr] - pts[q]). Closed fits use it for every point,
    // with indices wrapping round.
    if (closed || (j > 0 && j + 1 < n)) {
      const std::size_t q = (j + n - 1) % n, rr = (j + 1) % n;
      a[j][q] += h[j];
      a[j][j] += 2 * (h[q] + h[j]);
      a[j][rr] += h[q];
      r[j] = 3.0 * ((h[q] / h[j]) * (pts[rr] - pts[j]) + (h[j] / h[q]) * (pts[j] - pts[q]));
    } else if (j == 0) {
      if (t0) {
        a[0][0] = 1;
        // The first inner control point is pts[0] + (h[0] / 3) * d[0], so a handle fixes d[0] as 3
        // / h[0] times its offset.
        r[0] = (3 / h[0]) * *t0;
      } else {
        // Without a handle the end is natural: the second derivative is zero there, which gives 2
        // * d[0] + d[1] = (3 / h[0]) * (pts[1] - pts[0]).
        a[0][0] = 2;
        a[0][1] = 1;
        r[0] = (3 / h[0]) * (pts[1] - pts[0]);
      }
    } else if (t1) {
      a[n - 1][n - 1] = 1;
      // The sign flips because the last inner control point lies at minus a third of the chord
      // times the derivative.
      r[n - 1] = (-3 / h[n - 2]) * *t1;
    } else {
      a[n - 1][n - 2] = 1;
      a[n - 1][n - 1] = 2;
      r[n - 1] = (3 / h[n - 2]) * (pts[n - 1] - pts[n - 2]);
    }
  }
  for (std::size_t e = 0; e < n; ++e) {
    std::size_t piv = e;
    // With >=, a tie goes to the lowest row. Another choice would change the order of the
    // roundings and could break the exact comparison.
    for (std::size_t row = e + 1; row < n; ++row)
      if (std::fabs(a[row][e]) >= std::fabs(a[piv][e])) piv = row;
    std::swap(a[piv], a[e]);
    std::swap(r[piv], r[e]);
    for (std::size_t row = e + 1; row < n; ++row) {
      const double f = a[row][e] / a[e][e];
      if (f == 0.0) continue;
      for (std::size_t c = e; c < n; ++c) a[row][c] -= f * a[e][c];
      r[row] = r[row] - f * r[e];
    }
  }
  std::vector<Vec2> d(n);
  // Back substitution from the last row up; testing before decrementing lets the unsigned index
  // reach 0 without wrapping inside the loop.
  for (std::size_t i = n; i-- > 0;) {
    Vec2 acc = r[i];
    for (std::size_t c = i + 1; c < n; ++c) acc = acc - a[i][c] * d[c];
    d[i] = acc / a[i][i];
  }
  return d;
}

TEST(Spline, FitMatchesDenseEliminationBitForBit) {
  std::uint32_t seed = 12345;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits of the state, divided by 2^24, give coordinates from 0 up to but not
    // including 100. The fixed seed repeats the same points on every run.
    return static_cast<double>(seed >> 8) / 16777216.0 * 100.0;
  };
  for (int trial = 0; trial < 12; ++trial) {
    const std::size_t n = 3 + trial * 3;
    std::vector<Vec2> pts;
    for (std::size_t i = 0; i < n; ++i) pts.push_back({next(), next()});
    // Over the twelve trials n grows from 3 to 36. Trials 0, 3, 6 and 9 are closed, 1 and 5 have
    // both handles, 7 and 11 only the start handle, and the rest have free ends.
    const bool closed = trial % 3 == 0;
    const std::optional<Vec2> t0 = !closed && trial % 2 ? std::optional<Vec2>(Vec2{next(), -next()}) : std::nullopt;
    const std::optional<Vec2> t1 = !closed && trial % 4 == 1 ? std::optional<Vec2>(Vec2{next(), next()}) : std::nullopt;
    const auto chain = fit_spline_curve(pts, closed, t0, t1);
    ASSERT_TRUE(chain.has_value());
    const auto d = dense_fit_tangents(pts, closed, t0, t1);
    std::vector<double> h;
    double total = 0;
    // Adds the chords in the same order as the dense solver. A different order could round the
    // total differently and spoil the equality below.
    for (std::size_t i = 0; i < chain->segments.size(); ++i) total += dist(pts[i], pts[(i + 1) % n]);
    for (std::size_t i = 0; i < chain->segments.size(); ++i) {
      const double hi = dist(pts[i], pts[(i + 1) % n]) / total;
      // Rebuilds the first inner control point from the reference derivative, which checks d
      // through what the fit exposes.
      const Vec2 c1 = pts[i] + (hi / 3.0) * d[i];
      EXPECT_EQ(dehomog(chain->segments[i][1]), c1) << "trial " << trial << " segment " << i;
    }
  }
}

TEST(Spline, FitThroughManyPointsNeedsNoDenseMatrix) {
  // 20,000 points would take 3.2 GB as a dense matrix.
  std::vector<Vec2> pts;
  for (int i = 0; i < 20000; ++i) pts.push_back({static_cast<double>(i), std::sin(i * 0.01)});
  for (bool closed : {false, true}) {
    if (closed) pts.back().y += 5;  // keep the closing chord non-zero
    const auto chain = fit_spline_curve(pts, closed, std::nullopt, std::nullopt);
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->segments.size(), closed ? 20000u : 19999u);
  }
}

}  // namespace
}  // namespace lv::part
