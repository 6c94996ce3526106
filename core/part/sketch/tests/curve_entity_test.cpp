/*
 * Checks the way from geometric curves back to stored sketch entities: which curves count as
 * closed, how Bezier pieces are joined into one spline, and which entity a curve becomes. Most
 * conversions are tested by a round trip: the curve is converted, entity_curve turns the stored
 * form back into a curve, and the two are compared as point sets. Direction and parameter speed
 * stay outside that comparison, since an entity may hold its ends in the other order. Field values
 * are asserted separately where the stored form itself matters.
 */
#include "core/part/sketch/curve_entity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using lv::core::kPi;

// The points carry no explicit weight, so pieces built here are polynomial and the splines made
// from them must come out without a weight list.
BezierSegment cubic(Vec2 a, Vec2 b, Vec2 c, Vec2 d) { return {homog(a), homog(b), homog(c), homog(d)}; }

// The curve that the entity stands for must trace the given curve: every
// sample of one lies on the other.
void expect_same_point_set(const SketchCurve& a, const SketchEntity& entity) {
  // The result has two levels: an error, or an optional that is empty for entities that are not a
  // single curve. Both are checked before the double dereference. A failed ASSERT leaves just this
  // helper, so the calling test carries on.
  const auto b = entity_curve(entity);
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_TRUE(b->has_value());
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    // Both directions are needed. The first check alone would accept an entity that covers more
    // than the curve, such as a full circle for a half arc; the second catches the surplus. Equal
    // parameters are not compared, because a reversed arc reaches the same point at 1 - t.
    EXPECT_LT(curve_closest_param(**b, curve_point_at(a, t)).distance, 1e-7) << "t=" << t;
    EXPECT_LT(curve_closest_param(a, curve_point_at(**b, t)).distance, 1e-7) << "t=" << t;
  }
}

TEST(IsClosedCurve, FullTurnsAndMeetingEnds) {
  const BezierChain loop{{cubic({0, 0}, {10, 0}, {10, 10}, {5, 10}), cubic({5, 10}, {0, 10}, {-5, 5}, {0, 0})}};
  const BezierChain open{{cubic({0, 0}, {10, 0}, {10, 10}, {5, 10})}};
  // A gap just inside and just outside (length + 1) * 1e-9.
  const double len = curve_arc_length(loop);
  // The loop starts at the origin, so moving its last control point along x makes the gap equal to
  // that x value. The move changes the length far too little to matter against the 10 percent
  // margin on either side of the limit.
  BezierChain near = loop, far = loop;
  near.segments[1][3] = homog({(len + 1) * 0.9e-9, 0});
  far.segments[1][3] = homog({(len + 1) * 1.1e-9, 0});
  struct Case {
    const char* name;
    SketchCurve curve;
    bool closed;
  };
  // The two arcs just short of a full turn bracket the angular tolerance: 5e-10 missing still
  // counts as closed, 2e-9 does not. A line stays open even when its ends coincide, and a chain
  // without segments must give false although it has no end points to compare.
  const Case cases[] = {
      {"arc 2pi", ArcCurve{5, 1, 2 * kPi, {0, 0}}, true},
      {"arc -2pi", ArcCurve{5, 1, -2 * kPi, {0, 0}}, true},
      {"arc 2pi - 5e-10", ArcCurve{5, 1, 2 * kPi - 5e-10, {0, 0}}, true},
      {"arc 2pi - 2e-9", ArcCurve{5, 1, 2 * kPi - 2e-9, {0, 0}}, false},
      {"half arc", ArcCurve{5, 1, kPi, {0, 0}}, false},
      {"ellipse", EllipseCurve{0, -2 * kPi, {0, 0}, {4, 0}, {0, 2}}, true},
      {"elliptical arc", EllipseCurve{0, 1, {0, 0}, {4, 0}, {0, 2}}, false},
      {"line", LineCurve{{0, 0}, {0, 0}}, false},
      {"chain loop", loop, true},
      {"chain near", near, true},
      {"chain far", far, false},
      {"open chain", open, false},
      {"empty chain", BezierChain{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_closed_curve(c.curve), c.closed);
  }
}

TEST(BezierPiecesToSpline, DegreesKnotsAndWeights) {
  const BezierSegment quad{homog({0, 0}), homog({1, 2}), homog({2, 0})};
  const BezierSegment cub = cubic({2, 0}, {3, -1}, {4, 1}, {5, 0});
  const BezierSegment line{homog({0, 0}), homog({3, 4})};
  struct Case {
    const char* name;
    std::vector<BezierSegment> pieces;
    std::size_t points;
    std::uint32_t degree;
    std::vector<double> knots;
  };
  // Knot values count the pieces; an inner join is repeated degree times and each end degree + 1
  // times. In the second case the quadratic is raised to degree 3 and the shared point merged,
  // giving 4 + 4 - 1 = 7 points and 7 + 3 + 1 = 11 knots: four 0s, three 1s, four 2s.
  const Case cases[] = {
      {"one cubic", {cub}, 4, 3, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"quadratic then cubic", {quad, cub}, 7, 3, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}},
      {"line segment", {line}, 2, 1, {0, 0, 1, 1}},
      {"two lines", {line, BezierSegment{homog({3, 4}), homog({6, 0})}}, 3, 1, {0, 0, 1, 2, 2}},
      {"a single point piece is raised to degree 1", {BezierSegment{homog({1, 1})}}, 2, 1, {0, 0, 1, 1}},
      // Pieces without points carry no geometry and are left out.
      {"empty pieces skipped", {BezierSegment{}, quad, BezierSegment{}}, 3, 2, {0, 0, 0, 1, 1, 1}},
      {"no pieces", {}, 0, 1, {}},
      {"only empty pieces", {BezierSegment{}}, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SplineData s = bezier_pieces_to_spline(c.pieces);
    EXPECT_EQ(s.points.size(), c.points);
    EXPECT_EQ(s.degree, c.degree);
    EXPECT_EQ(s.knots, c.knots);
    EXPECT_FALSE(s.weights.has_value());
  }
  // The shared point of two pieces appears once.
  const SplineData joined = bezier_pieces_to_spline({quad, cub});
  // The join sits at index 3 because the quadratic, raised to a cubic, fills indices 0 to 3.
  EXPECT_EQ(joined.points[3], (Vec2{2, 0}));
  EXPECT_EQ(joined.points.back(), (Vec2{5, 0}));
}

TEST(BezierPiecesToSpline, RationalPiecesKeepTheirShape) {
  // A quarter circle as a rational quadratic, followed by a second quarter
  // written with all weights doubled: the join must rescale the second piece
  // so that the spline still traces both quarters.
  const double w = std::sqrt(0.5);
  const BezierSegment q1{{1, 0, 1}, {w, w, w}, {0, 1, 1}};
  // Scaling x, y and w of a whole piece by one factor leaves its shape unchanged, but a spline
  // holds a single weight for the shared point. q1 ends with weight 1 and q2 starts with 2, so q2
  // is halved and the weights become 1, w, 1, w, 1.
  const BezierSegment q2{{0, 2, 2}, {-2 * w, 2 * w, 2 * w}, {-2, 0, 2}};
  const BezierChain chain{{q1, q2}};
  const SplineData s = bezier_pieces_to_spline(chain.segments);
  ASSERT_TRUE(s.weights.has_value());
  EXPECT_EQ(s.weights->size(), 5u);
  EXPECT_DOUBLE_EQ((*s.weights)[2], 1.0);
  EXPECT_DOUBLE_EQ((*s.weights)[3], w);
  SplineEntity e;
  e.id = "s1";
  e.kind = SplineKind::Control;
  e.degree = s.degree;
  e.points = s.points;
  e.knots = s.knots;
  e.weights = s.weights;
  expect_same_point_set(chain, e);
  // Both quarters lie on the unit circle, so the distance from the origin tests the shape to
  // 1e-12, much tighter than the 1e-7 of the point set check.
  for (int i = 0; i <= 16; ++i) {
    const auto curve = entity_curve(e);
    EXPECT_NEAR(norm(curve_point_at(**curve, i / 16.0)), 1.0, 1e-12);
  }
}

TEST(EntityFromCurve, KindsByCurve) {
  // Line, arcs either way round, full turns.
  {
    const auto e = entity_from_curve(LineCurve{{1, 2}, {3, 4}}, "l7", true, "line");
    EXPECT_EQ(e, SketchEntity(LineEntity{"l7", {1, 2}, {3, 4}, true, {}}));
  }
  {
    const ArcCurve ccw{2, 0, kPi / 2, {1, 1}};
    const auto e = std::get<ArcEntity>(entity_from_curve(ccw, "a1", false, "arc"));
    EXPECT_NEAR(e.start.x, 3, 1e-12);
    EXPECT_NEAR(e.end.y, 3, 1e-12);
    expect_same_point_set(ccw, e);
    // A clockwise arc gives its end as the entity's start.
    const ArcCurve cw{2, kPi / 2, -kPi / 2, {1, 1}};
    const auto f = std::get<ArcEntity>(entity_from_curve(cw, "a2", false, "arc"));
    EXPECT_NEAR(f.start.x, 3, 1e-12);
    EXPECT_NEAR(f.end.y, 3, 1e-12);
    expect_same_point_set(cw, f);
  }
  // A circle entity has no place for the start angle 0.3 or the direction, so these sweeps all
  // give equal entities. An arc 1e-6 short of a full turn must stay an arc.
  for (double sweep : {2 * kPi, -2 * kPi, 2 * kPi + 5e-10}) {
    const auto e = entity_from_curve(ArcCurve{2.5, 0.3, sweep, {1, 1}}, "c", false, "circle");
    EXPECT_EQ(e, SketchEntity(CircleEntity{"c", {1, 1}, 2.5, false, {}}));
  }
  EXPECT_TRUE(std::holds_alternative<ArcEntity>(entity_from_curve(ArcCurve{2.5, 0, 2 * kPi - 1e-6, {}}, "", false, "arc")));
}

TEST(EntityFromCurve, EllipsesTakeTheLongerAxisAsMajor) {
  // The stored minor vector may be the longer one.
  const EllipseCurve full{0, 2 * kPi, {1, 0}, {0, 1}, {-3, 0}};
  // The entity stores the major axis as its end point, not as a vector: centre (1, 0) plus the
  // longer axis (-3, 0) gives (-2, 0). The other axis is kept as a length, 1.
  const auto e = std::get<EllipseEntity>(entity_from_curve(full, "e1", false, "ellipse"));
  EXPECT_EQ(e.major, (Vec2{-2, 0}));
  EXPECT_DOUBLE_EQ(e.minor_radius, 1.0);
  expect_same_point_set(full, e);

  struct Case {
    const char* name;
    EllipseCurve curve;
  };
  // The frame's handedness and the sign of the sweep together decide which way the arc runs: it is
  // clockwise when exactly one of them is reversed. In the last case the axes change roles, which
  // shifts the parametric angles by a quarter turn.
  const Case cases[] = {
      {"ccw frame, positive sweep", {0.2, 1.5, {0, 0}, {4, 0}, {0, 2}}},
      {"ccw frame, negative sweep", {0.2, -1.5, {0, 0}, {4, 0}, {0, 2}}},
      {"cw frame, positive sweep", {0.2, 1.5, {0, 0}, {4, 0}, {0, -2}}},
      {"cw frame, negative sweep", {0.2, -1.5, {0, 0}, {4, 0}, {0, -2}}},
      {"minor longer", {0.2, 1.5, {1, 1}, {0, 1}, {-5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entity = entity_from_curve(c.curve, "ea1", true, "elliptical_arc");
    ASSERT_TRUE(std::holds_alternative<EllipticalArcEntity>(entity));
    EXPECT_TRUE(std::get<EllipticalArcEntity>(entity).construction);
    expect_same_point_set(c.curve, entity);
  }
}

TEST(EntityFromCurve, ChainsBecomeConicsOrControlSplines) {
  // Homogeneous points hold the position multiplied by the weight, so {1.5, 1.5, 1.5} is the point
  // (1, 1) with weight 1.5.
  const BezierChain conic{{{{0, 0, 1}, {1.5, 1.5, 1.5}, {2, 0, 1}}}};
  const auto c = std::get<ConicEntity>(entity_from_curve(conic, "cn1", false, "conic"));
  EXPECT_EQ(c.start, (Vec2{0, 0}));
  EXPECT_EQ(c.control, (Vec2{1, 1}));
  EXPECT_EQ(c.end, (Vec2{2, 0}));
  EXPECT_DOUBLE_EQ(c.rho, 0.6);  // w = 1.5: rho = w / (1 + w)
  expect_same_point_set(conic, c);

  // The same chain under another kind name is a rational spline.
  const auto s = std::get<SplineEntity>(entity_from_curve(conic, "s1", false, "spline"));
  EXPECT_EQ(s.kind, SplineKind::Control);
  EXPECT_EQ(s.degree, 2u);
  EXPECT_TRUE(s.weights.has_value());
  EXPECT_TRUE(s.knots.has_value());  // kept with weights
  expect_same_point_set(conic, s);

  struct Case {
    const char* name;
    BezierChain chain;
    bool knots_written;
  };
  // Knots are written when the clamped uniform default would not reproduce them. Two cubics give 7
  // points of degree 3 with the inner knot 1 three times, where the default has three distinct
  // inner knots. Two lines give 0, 0, 1, 2, 2, which is already uniform.
  const Case cases[] = {
      {"single cubic: default knots", {{cubic({0, 0}, {1, 2}, {3, 2}, {4, 0})}}, false},
      {"two lines: default knots", {{{homog({0, 0}), homog({1, 0})}, {homog({1, 0}), homog({1, 1})}}}, false},
      {"two cubics: inner knot repeated", {{cubic({0, 0}, {1, 2}, {3, 2}, {4, 0}), cubic({4, 0}, {5, -2}, {6, 0}, {7, 1})}}, true},
      {"quadratic and cubic", {{{homog({0, 0}), homog({1, 1}), homog({2, 0})}, cubic({2, 0}, {3, -1}, {4, 1}, {5, 0})}}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto e = std::get<SplineEntity>(entity_from_curve(k.chain, "", false, "spline"));
    EXPECT_EQ(e.knots.has_value(), k.knots_written);
    EXPECT_FALSE(e.weights.has_value());
    EXPECT_FALSE(e.closed);
    EXPECT_FALSE(e.start_tangent || e.end_tangent || e.projected);
    expect_same_point_set(k.chain, e);
  }
}

}  // namespace
}  // namespace lv::part
